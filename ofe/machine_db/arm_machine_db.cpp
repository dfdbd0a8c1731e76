//===- arm_machine_db.cpp - Machine database of the ARM target ------------===//

#include "ofe/machine_db/arm_machine_db.h"

#include "ofe/object_file.h"
#include "ofe/of_machine_id.h"

namespace OFE {

ARM_MACHINE_DB::ARM_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t ARM_MACHINE_DB::get_machine_id() { return OF_MACHINE_ARM; }
uint32_t ARM_MACHINE_DB::get_coff_target_id() { return 0x97; }
uint32_t ARM_MACHINE_DB::get_elf_machine() { return 40; }
uint32_t ARM_MACHINE_DB::get_default_memory_width() { return 8; }
const char *ARM_MACHINE_DB::get_abi_vendor_name() { return "aeabi"; }

void ARM_MACHINE_DB::after_create() {
  if (file_->get_file() == nullptr)
    eabi_version_ = 5;
}

} // namespace OFE
