//===- ivy_machine_db.h - Machine database of the IVY target ---------------===//
//
// The IVY target: shares QV-COFF target id 0xA2 with GORSE, which reading
// chooses.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class IVY_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit IVY_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
