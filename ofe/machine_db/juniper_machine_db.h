//===- juniper_machine_db.h - Machine database of the JUNIPER target ------===//
//
// The JUNIPER target, the tool chain's own: its noinit sections carry an
// ELF section flag.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

class JUNIPER_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit JUNIPER_MACHINE_DB(OBJECT_FILE *file);

  // --- OF_MACHINE_DB operations, in their slot order -----------------------
  // ELF section flag SHF_JUNIPER_NOINIT.
  bool is_noinit(OF_SECTION *section) override;
  void set_noinit(OF_SECTION *section, bool on) override;
};

} // namespace OFE
