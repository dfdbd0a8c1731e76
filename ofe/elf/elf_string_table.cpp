//===- elf_string_table.cpp - An ELF string table section -----------------===//

#include "ofe/elf/elf_string_table.h"

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section.h"

namespace OFE {

// The strings come from the section's own data map, and get_name reports the section's name.
ELF_STRING_TABLE::ELF_STRING_TABLE(ELF_SECTION *section)
    : OF_STRING_TABLE(section->get_elf_file(), &section->data()), section_(section) {}

ELF_STRING_TABLE::~ELF_STRING_TABLE() = default;

const char *ELF_STRING_TABLE::get_name() { return section_->get_name(); }

} // namespace OFE
