//===- of_machine_id.h - The targets the object-file library knows --------===//
//
// Every object file is mapped to one OF_MACHINE_ID, which chooses its machine
// database. ELF files name their target by e_machine, QV-COFF files by a
// target id; both map here, and a new ELF file gets its e_machine back from
// the id.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

enum OF_MACHINE_ID : uint32_t {
  OF_MACHINE_GENERIC = 0,
  OF_MACHINE_ARM = 1,
  OF_MACHINE_JUNIPER = 2,
  OF_MACHINE_BIRCH = 3,
  OF_MACHINE_CEDAR = 4,
  OF_MACHINE_DAPHNE = 5,
  OF_MACHINE_ALDER = 6,
  OF_MACHINE_ELDER = 7,
  OF_MACHINE_IVY = 8,
  OF_MACHINE_GORSE = 9,
  OF_MACHINE_HOLLY = 10,
  OF_MACHINE_FIR = 11,
};

// ELF machine numbers of the known targets.
enum : uint16_t {
  EM_ARM = 40,
  EM_JUNIPER = 105,
  EM_QV_ALDER = 140,
  EM_QV_BIRCH = 141,
  EM_QV_DAPHNE = 142,
  EM_QV_GORSE = 143,
  EM_QV_HOLLY = 144,
  EM_QV_FIR = 145,
};

// The machine of a QV-COFF target id; ids outside 0x97..0xA2 give 0.
uint32_t machine_from_coff_target(uint32_t target_id);

// The machine of an ELF e_machine; every unlisted value gives 0 (EM_QV_DAPHNE
// included: DAPHNE objects are not written as ELF).
uint32_t machine_from_elf(uint32_t e_machine);

// The e_machine a new ELF file of machine id gets; 0 outside 1..11 and for
// the targets without an ELF number.
uint16_t elf_machine_from_machine(uint32_t machine);

} // namespace OFE
