//===- birch_machine_db.cpp - Machine database of the BIRCH target --------===//

#include "ofe/machine_db/birch_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

BIRCH_MACHINE_DB::BIRCH_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t BIRCH_MACHINE_DB::get_machine_id() { return OF_MACHINE_BIRCH; }
uint32_t BIRCH_MACHINE_DB::get_coff_target_id() { return 0x9D; }
uint32_t BIRCH_MACHINE_DB::get_elf_machine() { return 141; }
uint32_t BIRCH_MACHINE_DB::get_default_memory_width() { return 16; }
const char *BIRCH_MACHINE_DB::get_abi_vendor_name() { return "birchxabi"; }

} // namespace OFE
