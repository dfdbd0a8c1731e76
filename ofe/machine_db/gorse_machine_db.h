//===- gorse_machine_db.h - Machine database of the GORSE target -----------===//
//
// The GORSE target: "near" common symbols in section SHN_LORESERVE.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/machine_db/of_machine_db.h"

namespace OFE {

// Its identity answers are data; it changes no behaviour of the base.
class GORSE_MACHINE_DB : public OF_MACHINE_DB {
public:
  explicit GORSE_MACHINE_DB(OBJECT_FILE *file);
};

} // namespace OFE
