//===- fir_machine_db.h - Machine database of the FIR target --------------===//
//
// The FIR target: ELF only.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

class FIR_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit FIR_MACHINE_DB(OBJECT_FILE *file);

  // --- OF_MACHINE_DB operations, in their slot order -----------------------
  uint32_t get_machine_id() override;
  uint32_t get_coff_target_id() override;
  uint32_t get_elf_machine() override;
  uint32_t get_default_memory_width() override;
  const char *get_abi_vendor_name() override;
};

} // namespace OFE
