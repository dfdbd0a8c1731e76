//===- cedar_machine_db.cpp - Machine database of the CEDAR target --------===//

#include "ofe/machine_db/cedar_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

CEDAR_MACHINE_DB::CEDAR_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t CEDAR_MACHINE_DB::get_machine_id() { return OF_MACHINE_CEDAR; }
uint32_t CEDAR_MACHINE_DB::get_coff_target_id() { return 0x98; }
uint32_t CEDAR_MACHINE_DB::get_elf_machine() { return 0; }
uint32_t CEDAR_MACHINE_DB::get_default_memory_width() { return 16; }
const char *CEDAR_MACHINE_DB::get_abi_vendor_name() { return "QV"; }

} // namespace OFE
