//===- elf_symbol_table.h - An ELF symbol table section -------------------===//
//
// The symbols of an SHT_SYMTAB or SHT_DYNSYM section. The entry count is the
// section's size over its entry size (when sh_entsize is 0, the size of the
// file's symbol record: 16 bytes, or 24 in a 64-bit file), a partial last
// entry not counted. Symbols are decoded one by one on first request;
// names come from the string table that sh_link names (or, without a link,
// from ".strtab" / ".dynstr"); section indices beyond SHN_LORESERVE come from
// the table's SHT_SYMTAB_SHNDX section.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_symbol_table.h"

namespace OFE {

class ELF_FILE;
class ELF_SECTION;
class ELF_STRING_TABLE;

class ELF_SYMBOL_TABLE : public OF_SYMBOL_TABLE {
public:
  explicit ELF_SYMBOL_TABLE(ELF_SECTION *section);
  ~ELF_SYMBOL_TABLE() override;

  // --- OF_SYMBOL_TABLE operations, in their slot order ---------------------
  const char *get_name() override;
  // index + 1; entries that lie wholly past the end of the file read as
  // zero entries, and of those only the first is visited.
  uint32_t get_next_index(uint32_t index) override;
  // Makes sure the null symbol 0 exists first.
  OF_SYMBOL *add_symbol(const char *name) override;
  // Also lets the section's raw bytes go; they are read again when needed.
  int load_all() override;
  OF_SYMBOL *create_symbol(uint32_t index) override;
  int load_symbol(uint32_t index) override;

  ELF_SECTION *get_section() const { return section_; }
  // The string table of the symbol names; null (with status 7 when none can
  // be found or made) when there is none.
  ELF_STRING_TABLE *get_string_table();
  // Index of the SHT_SYMTAB_SHNDX section of this table, found or added on
  // first need; 0 when the file has fewer than SHN_LORESERVE sections.
  uint32_t get_extended_index_section();

private:
  ELF_SECTION *section_;
  ELF_FILE *elf_;
  uint32_t extended_index_section_ = 0;
  bool strings_resolved_ = false;
  ELF_STRING_TABLE *strings_ = nullptr;
  // The run [held_, claimed_) of entries past the end of the file.
  uint32_t claimed_ = 0;
};

} // namespace OFE
