//===- arm_machine_db.cpp - Machine database of the ARM target ------------===//

#include "ofe/machine_db/arm_machine_db.h"

#include "ofe/object_file.h"
#include "ofe/of_machine_id.h"

namespace OFE {

ARM_MACHINE_DB::ARM_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_ARM, 0x97, 40, 8, "aeabi", 0}) {}

void ARM_MACHINE_DB::after_create() {
  if (file_->get_file() == nullptr)
    eabi_version_ = 5;
}

} // namespace OFE
