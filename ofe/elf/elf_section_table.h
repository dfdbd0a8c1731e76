//===- elf_section_table.h - The section header table of an ELF file ------===//
//
// load_headers only takes note of where the header table lies; a section is
// decoded when it is first asked for, and named from the section-name string
// table (e_shstrndx, or sh_link of section 0 when that is SHN_XINDEX).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/elf/elf_format.h"
#include "ofe/of_section_table.h"

namespace OFE {

class ELF_FILE;
class ELF_SECTION;
class ELF_STRING_TABLE;

class ELF_SECTION_TABLE : public OF_SECTION_TABLE {
public:
  explicit ELF_SECTION_TABLE(ELF_FILE *file);
  ~ELF_SECTION_TABLE() override;

  // --- OF_SECTION_TABLE operations, in their slot order --------------------
  // Looks at the headers without making section objects for them.
  OF_SECTION *find_section(const char *name, uint32_t first = 0) override;
  // Appends a section named name, typed from the known-section table; adds
  // an empty section 0 first when the table is empty. Requires at most
  // "locked". Null when the table already holds the most sections an index
  // can name (status 5).
  OF_SECTION *add_section(const char *name) override;
  uint32_t get_entry_size() override;
  void clear() override;
  OF_SECTION *create_section(uint32_t index) override;
  int load_headers(uint32_t offset, uint32_t entry_size, uint32_t count) override;
  int read_section(uint32_t index) override;

  ELF_SECTION *get_elf_section(uint32_t index);
  // The header of section index: the section's own when it has been made,
  // else decoded from the header table. False when index is not below the
  // count.
  bool peek_header(uint32_t index, Elf32_Shdr *header);
  // The section-name string table; when the file names none, a new
  // ".shstrtab" is added and made the section-name table. Null when there is
  // none to be had.
  ELF_STRING_TABLE *get_name_table();
  // The address-unit size in bits of a section of this type and name.
  uint32_t unit_bits_for(uint32_t type, const char *name);

private:
  // Decodes header index from the header table (zeros where it holds none).
  void decode_header(uint32_t index, Elf32_Shdr *header);
  // The name the section-name table gives sh_name; null when none.
  const char *name_at(uint32_t sh_name);

  ELF_FILE *elf_;
  uint32_t entry_size_ = sizeof(Elf32_Shdr);
  uint32_t offset_ = 0;
};

} // namespace OFE
