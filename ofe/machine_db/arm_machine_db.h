//===- arm_machine_db.h - Machine database of the ARM target --------------===//
//
// The ARM target: EABI objects; a new in-memory file gets EABI version 5.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

class ARM_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit ARM_MACHINE_DB(OBJECT_FILE *file);

  // --- OF_MACHINE_DB operations, in their slot order -----------------------
  // A file built in memory (not read from an input) gets EABI version 5.
  void after_create() override;

  // The EABI version new files of this database are written with; 0 when
  // none was set.
  uint32_t get_eabi_version() const { return eabi_version_; }

private:
  uint32_t eabi_version_ = 0;
};

} // namespace OFE
