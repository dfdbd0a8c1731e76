//===- holly_machine_db.cpp - Machine database of the HOLLY target --------===//

#include "ofe/machine_db/holly_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

HOLLY_MACHINE_DB::HOLLY_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t HOLLY_MACHINE_DB::get_machine_id() { return OF_MACHINE_HOLLY; }
uint32_t HOLLY_MACHINE_DB::get_coff_target_id() { return 0; }
uint32_t HOLLY_MACHINE_DB::get_elf_machine() { return 144; }
uint32_t HOLLY_MACHINE_DB::get_default_memory_width() { return 8; }
const char *HOLLY_MACHINE_DB::get_abi_vendor_name() { return "hollyabi"; }

} // namespace OFE
