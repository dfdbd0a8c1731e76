//===- fir_machine_db.cpp - Machine database of the FIR target -------------===//

#include "ofe/machine_db/fir_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

FIR_MACHINE_DB::FIR_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_FIR, 0, 145, 8, "firabi", 0}) {}

} // namespace OFE
