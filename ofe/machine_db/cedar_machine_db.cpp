//===- cedar_machine_db.cpp - Machine database of the CEDAR target ---------===//

#include "ofe/machine_db/cedar_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

CEDAR_MACHINE_DB::CEDAR_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_CEDAR, 0x98, 0, 16, "QV", 0}) {}

} // namespace OFE
