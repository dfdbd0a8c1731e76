//===- ivy_machine_db.cpp - Machine database of the IVY target -------------===//

#include "ofe/machine_db/ivy_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

IVY_MACHINE_DB::IVY_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_IVY, 0xA2, 0, 8, "QV", 0}) {}

} // namespace OFE
