//===- holly_machine_db.cpp - Machine database of the HOLLY target ---------===//

#include "ofe/machine_db/holly_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

HOLLY_MACHINE_DB::HOLLY_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_HOLLY, 0, 144, 8, "hollyabi", 0}) {}

} // namespace OFE
