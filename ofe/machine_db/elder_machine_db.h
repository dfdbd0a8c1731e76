//===- elder_machine_db.h - Machine database of the ELDER target ----------===//
//
// The ELDER target: QV-COFF only, with a settable default memory width.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

class ELDER_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit ELDER_MACHINE_DB(OBJECT_FILE *file);

  // --- OF_MACHINE_DB operations, in their slot order -----------------------
  uint32_t get_machine_id() override;
  uint32_t get_coff_target_id() override;
  uint32_t get_elf_machine() override;
  uint32_t get_default_memory_width() override;
  // The width answered until it is changed.
  void set_default_memory_width(uint32_t bits) { default_memory_width_ = bits; }
  const char *get_abi_vendor_name() override;

private:
  uint32_t default_memory_width_ = 8;
};

} // namespace OFE
