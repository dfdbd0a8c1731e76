//===- elf_known_sections.h - Section names with standard attributes ------===//
//
// A section added by name gets its type, flags and entry size from this
// table, and a section's address unit is taken from it when the row gives
// one (0: the machine's width applies).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

struct ELF_KNOWN_SECTION {
  const char *name;
  uint32_t type;
  uint32_t entry_size;
  uint32_t flags;
  uint32_t unit_bits;
};

// The row for name; null when the name is not a known one (or null).
const ELF_KNOWN_SECTION *find_known_section(const char *name);

} // namespace OFE
