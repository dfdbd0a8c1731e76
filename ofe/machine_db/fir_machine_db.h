//===- fir_machine_db.h - Machine database of the FIR target ---------------===//
//
// The FIR target: ELF only.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class FIR_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit FIR_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
