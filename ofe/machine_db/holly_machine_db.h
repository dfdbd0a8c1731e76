//===- holly_machine_db.h - Machine database of the HOLLY target -----------===//
//
// The HOLLY target: ELF only.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class HOLLY_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit HOLLY_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
