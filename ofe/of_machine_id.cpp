//===- of_machine_id.cpp - The targets the object-file library knows ------===//

#include "ofe/of_machine_id.h"

namespace OFE {

// Translates between the library's machine ids and the two formats' target numbers: QV-COFF target
// ids and ELF e_machine values map to an id, an id maps back to an e_machine, and every value
// without an entry gives 0.
uint32_t machine_from_coff_target(uint32_t target_id) {
  // Indexed by target id minus 0x97.
  static const uint32_t kByTarget[12] = {
      OF_MACHINE_ARM,    OF_MACHINE_CEDAR,   OF_MACHINE_ALDER, OF_MACHINE_GENERIC,
      OF_MACHINE_GENERIC, OF_MACHINE_DAPHNE, OF_MACHINE_BIRCH, OF_MACHINE_GENERIC,
      OF_MACHINE_GENERIC, OF_MACHINE_JUNIPER, OF_MACHINE_ELDER, OF_MACHINE_GORSE,
  };
  // The bounds match the 12-entry table, with 0x97 as index 0 and 0xA2 as index 11; for example,
  // 0x9C reads index 5, DAPHNE.
  if (target_id < 0x97 || target_id > 0xA2)
    return OF_MACHINE_GENERIC;
  return kByTarget[target_id - 0x97];
}

uint32_t machine_from_elf(uint32_t e_machine) {
  switch (e_machine) {
  case EM_ARM:
    return OF_MACHINE_ARM;
  case EM_JUNIPER:
    return OF_MACHINE_JUNIPER;
  case EM_QV_BIRCH:
    return OF_MACHINE_BIRCH;
  case EM_QV_ALDER:
    return OF_MACHINE_ALDER;
  case EM_QV_GORSE:
    return OF_MACHINE_GORSE;
  case EM_QV_HOLLY:
    return OF_MACHINE_HOLLY;
  case EM_QV_FIR:
    return OF_MACHINE_FIR;
  default:
    return OF_MACHINE_GENERIC;
  }
}

uint16_t elf_machine_from_machine(uint32_t machine) {
  // Indexed by machine id minus 1.
  static const uint16_t kByMachine[11] = {
      EM_ARM, EM_JUNIPER, EM_QV_BIRCH, 0, 0, EM_QV_ALDER, 0, 0, EM_QV_GORSE, EM_QV_HOLLY, EM_QV_FIR,
  };
  // Id 0 would index before the table; for example, BIRCH (3) reads slot 2, EM_QV_BIRCH, while IVY
  // (8) reads a 0 slot.
  if (machine < 1 || machine > 11)
    return 0;
  return kByMachine[machine - 1];
}

} // namespace OFE
