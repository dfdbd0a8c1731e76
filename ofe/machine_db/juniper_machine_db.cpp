//===- juniper_machine_db.cpp - Machine database of the JUNIPER target ----===//

#include "ofe/machine_db/juniper_machine_db.h"

#include "ofe/elf/elf_section.h"
#include "ofe/of_machine_id.h"

namespace OFE {

namespace {
// This is a bit of sh_flags itself, so unlike the generic database's library flag the mark is
// stored in the section header.
constexpr uint32_t SHF_JUNIPER_NOINIT = 0x10000000;
} // namespace

JUNIPER_MACHINE_DB::JUNIPER_MACHINE_DB(OBJECT_FILE *file)
    : OF_MACHINE_DB(file, {OF_MACHINE_JUNIPER, 0xA0, 105, 8, "juniperabi", 0}) {}

bool JUNIPER_MACHINE_DB::is_noinit(OF_SECTION *section) {
  ELF_SECTION *elf = elf_section_or_end(file_, section, "JUNIPER_MACHINE_DB::is_noinit");
  return elf != nullptr && (elf->header.sh_flags & SHF_JUNIPER_NOINIT) != 0;
}

void JUNIPER_MACHINE_DB::set_noinit(OF_SECTION *section, bool on) {
  ELF_SECTION *elf = elf_section_or_end(file_, section, "JUNIPER_MACHINE_DB::set_noinit");
  // Only this bit changes, and the other sh_flags bits stay. For a section that is not ELF,
  // elf_section_or_end has already reported and nothing changes.
  if (elf != nullptr)
    elf->header.sh_flags = on ? elf->header.sh_flags | SHF_JUNIPER_NOINIT
                              : elf->header.sh_flags & ~SHF_JUNIPER_NOINIT;
}

} // namespace OFE
