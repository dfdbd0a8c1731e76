//===- fir_machine_db.cpp - Machine database of the FIR target ------------===//

#include "ofe/machine_db/fir_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

FIR_MACHINE_DB::FIR_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t FIR_MACHINE_DB::get_machine_id() { return OF_MACHINE_FIR; }
uint32_t FIR_MACHINE_DB::get_coff_target_id() { return 0; }
uint32_t FIR_MACHINE_DB::get_elf_machine() { return 145; }
uint32_t FIR_MACHINE_DB::get_default_memory_width() { return 8; }
const char *FIR_MACHINE_DB::get_abi_vendor_name() { return "firabi"; }

} // namespace OFE
