//===- alder_machine_db.h - Machine database of the ALDER target ----------===//
//
// The ALDER target: "near" common symbols in section SHN_LORESERVE.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

class ALDER_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit ALDER_MACHINE_DB(OBJECT_FILE *file);

  // --- OF_MACHINE_DB operations, in their slot order -----------------------
  uint32_t get_machine_id() override;
  uint32_t get_coff_target_id() override;
  uint32_t get_elf_machine() override;
  uint32_t get_default_memory_width() override;
  uint32_t get_near_common_index() override;
  const char *get_abi_vendor_name() override;
  // Common when the symbol's section index is the near-common index.
  bool get_symbol_kind(OF_SYMBOL *symbol, uint32_t *kind) override;
};

} // namespace OFE
