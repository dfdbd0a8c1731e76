//===- elder_machine_db.cpp - Machine database of the ELDER target ---------===//

#include "ofe/machine_db/elder_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

ELDER_MACHINE_DB::ELDER_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_ELDER, 0xA1, 0, 8, "QV", 0}) {}

} // namespace OFE
