//===- gorse_machine_db.cpp - Machine database of the GORSE target ---------===//

#include "ofe/machine_db/gorse_machine_db.h"

#include "ofe/elf/elf_format.h"
#include "ofe/of_machine_id.h"

namespace OFE {

GORSE_MACHINE_DB::GORSE_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_GORSE, 0xA2, 143, 8, "QV", SHN_LORESERVE}) {}

} // namespace OFE
