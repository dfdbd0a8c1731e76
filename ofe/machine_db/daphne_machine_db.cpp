//===- daphne_machine_db.cpp - Machine database of the DAPHNE target -------===//

#include "ofe/machine_db/daphne_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

DAPHNE_MACHINE_DB::DAPHNE_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_DAPHNE, 0x9C, 0, 8, "QV", 0}) {}

} // namespace OFE
