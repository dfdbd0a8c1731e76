//===- gorse_machine_db.cpp - Machine database of the GORSE target --------===//

#include "ofe/machine_db/gorse_machine_db.h"

#include "ofe/elf/elf_format.h"
#include "ofe/of_symbol.h"
#include "ofe/of_machine_id.h"

namespace OFE {

GORSE_MACHINE_DB::GORSE_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t GORSE_MACHINE_DB::get_machine_id() { return OF_MACHINE_GORSE; }
uint32_t GORSE_MACHINE_DB::get_coff_target_id() { return 0xA2; }
uint32_t GORSE_MACHINE_DB::get_elf_machine() { return 143; }
uint32_t GORSE_MACHINE_DB::get_default_memory_width() { return 8; }
const char *GORSE_MACHINE_DB::get_abi_vendor_name() { return "QV"; }

uint32_t GORSE_MACHINE_DB::get_near_common_index() { return SHN_LORESERVE; }

bool GORSE_MACHINE_DB::get_symbol_kind(OF_SYMBOL *symbol, uint32_t *kind) {
  if (symbol->get_section_id() != SHN_LORESERVE)
    return false;
  *kind = OF_KIND_COMMON;
  return true;
}

} // namespace OFE
