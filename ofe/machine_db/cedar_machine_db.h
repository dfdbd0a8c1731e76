//===- cedar_machine_db.h - Machine database of the CEDAR target -----------===//
//
// The CEDAR target: QV-COFF only, 16-bit addressable units.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class CEDAR_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit CEDAR_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
