//===- elf_known_sections.cpp - Section names with standard attributes ----===//

#include "ofe/elf/elf_known_sections.h"

#include <cstring>

namespace OFE {

namespace {

// The columns are name, sh_type, sh_entsize, sh_flags and bits per address unit. A unit of 0
// leaves the unit to the machine's default width.
const ELF_KNOWN_SECTION kKnownSections[] = {
    {".bss", 8, 0, 0x3, 0},
    {".comment", 1, 0, 0, 8},
    {".data", 1, 0, 0x3, 0},
    {".data1", 1, 0, 0x3, 0},
    {".debug", 1, 0, 0, 8},
    {".dynamic", 6, 8, 0x2, 8},
    {".dynstr", 3, 1, 0x22, 8},
    {".dynsym", 11, 16, 0x2, 8},
    {".fini", 1, 0, 0x6, 0},
    {".init", 1, 0, 0x6, 0},
    {".fini_array", 15, 0, 0x3, 0},
    {".got", 1, 4, 0x3, 0},
    {".hash", 5, 0, 0x2, 8},
    {".init_array", 14, 0, 0x3, 0},
    {".interp", 1, 0, 0, 8},
    {".line", 1, 0, 0, 8},
    {".plt", 1, 0, 0, 8},
    {".note", 7, 0, 0, 8},
    {".preinit_array", 16, 0, 0x3, 0},
    {".rel", 9, 8, 0, 8},
    {".rela", 4, 12, 0, 8},
    {".rodata", 1, 0, 0x2, 0},
    {".rodata1", 1, 0, 0x2, 0},
    {".shstrtab", 3, 1, 0x20, 8},
    {".strtab", 3, 1, 0x20, 8},
    {".symtab", 2, 16, 0, 8},
    {".symtab_shndx", 18, 4, 0, 8},
    {".tbss", 8, 0, 0x403, 0},
    {".tdata", 1, 0, 0x403, 0},
    {".tdata1", 1, 0, 0x403, 0},
    {".text", 1, 0, 0x6, 0},
    {"__QV_build_attributes", 0x70000003, 0, 0, 8},
    {".QV.section.flags", 0x7F000005, 0, 0, 8},
    {".QV.symbol.alias", 0x7F000006, 0, 0, 8},
    {".QV.section.page", 0x7F000007, 0, 0, 8},
};
// A row added or dropped fails the build until this count is changed to match.
static_assert(sizeof kKnownSections / sizeof kKnownSections[0] == 35);

} // namespace

// A linear, case-sensitive strcmp scan in which the first exact match wins, so a name such as
// .rela.text finds no row.
const ELF_KNOWN_SECTION *find_known_section(const char *name) {
  if (name == nullptr)
    return nullptr;
  for (const ELF_KNOWN_SECTION &row : kKnownSections)
    if (strcmp(row.name, name) == 0)
      return &row;
  return nullptr;
}

} // namespace OFE
