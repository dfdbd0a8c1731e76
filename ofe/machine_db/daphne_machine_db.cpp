//===- daphne_machine_db.cpp - Machine database of the DAPHNE target ------===//

#include "ofe/machine_db/daphne_machine_db.h"

#include "ofe/of_machine_id.h"

namespace OFE {

DAPHNE_MACHINE_DB::DAPHNE_MACHINE_DB(OBJECT_FILE *file) : OF_MACHINE_DB(file) {}

uint32_t DAPHNE_MACHINE_DB::get_machine_id() { return OF_MACHINE_DAPHNE; }
uint32_t DAPHNE_MACHINE_DB::get_coff_target_id() { return 0x9C; }
uint32_t DAPHNE_MACHINE_DB::get_elf_machine() { return 0; }
uint32_t DAPHNE_MACHINE_DB::get_default_memory_width() { return default_memory_width_; }
const char *DAPHNE_MACHINE_DB::get_abi_vendor_name() { return "QV"; }

} // namespace OFE
