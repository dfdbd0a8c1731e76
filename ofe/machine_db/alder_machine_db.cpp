//===- alder_machine_db.cpp - Machine database of the ALDER target ---------===//

#include "ofe/machine_db/alder_machine_db.h"

#include "ofe/elf/elf_format.h"
#include "ofe/of_machine_id.h"

namespace OFE {

ALDER_MACHINE_DB::ALDER_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_ALDER, 0x99, 140, 8, "alderabi", SHN_LORESERVE}) {}

} // namespace OFE
