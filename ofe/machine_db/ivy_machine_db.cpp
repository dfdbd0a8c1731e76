//===- ivy_machine_db.cpp - Machine database of the IVY target ------------===//

#include "ofe/machine_db/ivy_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

IVY_MACHINE_DB::IVY_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t IVY_MACHINE_DB::get_machine_id() { return OF_MACHINE_IVY; }
uint32_t IVY_MACHINE_DB::get_coff_target_id() { return 0xA2; }
uint32_t IVY_MACHINE_DB::get_elf_machine() { return 0; }
uint32_t IVY_MACHINE_DB::get_default_memory_width() { return 8; }
const char *IVY_MACHINE_DB::get_abi_vendor_name() { return "QV"; }

} // namespace OFE
