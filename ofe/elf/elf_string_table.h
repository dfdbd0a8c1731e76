//===- elf_string_table.h - An ELF string table section -------------------===//
//
// The strings of an SHT_STRTAB section, read from the section's contents.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_string_table.h"

namespace OFE {

class ELF_SECTION;

class ELF_STRING_TABLE : public OF_STRING_TABLE {
public:
  explicit ELF_STRING_TABLE(ELF_SECTION *section);
  ~ELF_STRING_TABLE() override;
  // The section's name.
  const char *get_name() override;
  ELF_SECTION *get_section() const { return section_; }

private:
  ELF_SECTION *section_;
};

} // namespace OFE
