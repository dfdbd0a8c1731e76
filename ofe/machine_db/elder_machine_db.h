//===- elder_machine_db.h - Machine database of the ELDER target -----------===//
//
// The ELDER target: QV-COFF only, with a settable default memory width.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class ELDER_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit ELDER_MACHINE_DB(OBJECT_FILE *file);
  // The default memory width answered from now on (8 until changed).
  void set_default_memory_width(uint32_t bits) { identity_.default_memory_width = bits; }
};

} // namespace OFE
