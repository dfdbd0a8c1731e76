//===- birch_machine_db.cpp - Machine database of the BIRCH target ---------===//

#include "ofe/machine_db/birch_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

BIRCH_MACHINE_DB::BIRCH_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_BIRCH, 0x9D, 141, 16, "birchxabi", 0}) {}

} // namespace OFE
