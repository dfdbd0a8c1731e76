//===- birch_machine_db.h - Machine database of the BIRCH target -----------===//
//
// The BIRCH target: 16-bit addressable units.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class BIRCH_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit BIRCH_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
