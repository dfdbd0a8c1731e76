//===- elf_section.h - One section of an ELF file -------------------------===//
//
// An ELF section keeps its header in the host's byte order and owns the one
// table its type gives it, made on first request: a string table for
// SHT_STRTAB, a symbol table for SHT_SYMTAB and SHT_DYNSYM.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/elf/elf_format.h"
#include "ofe/of_section.h"

namespace OFE {

class ELF_FILE;
class ELF_SECTION_TABLE;
class ELF_STRING_TABLE;
class ELF_SYMBOL_TABLE;

class ELF_SECTION : public OF_SECTION {
public:
  ELF_SECTION(ELF_FILE *file, ELF_SECTION_TABLE *table, uint32_t index);
  // Deletes the attached table.
  ~ELF_SECTION() override;

  // Every type but SHT_NULL and SHT_NOBITS has contents in the file.
  bool has_file_data() override;
  // sh_size in the section's address units.
  uint64_t get_size() override;

  // The section's string table; null unless its type is SHT_STRTAB.
  ELF_STRING_TABLE *get_string_table();
  // The section's symbol table; null unless its type is SHT_SYMTAB or
  // SHT_DYNSYM.
  ELF_SYMBOL_TABLE *get_symbol_table();
  ELF_FILE *get_elf_file() const { return elf_; }
  ELF_SECTION_TABLE *get_elf_table() const;
  // Takes a name from the section-name table (not copied; see OF_SECTION).
  void take_name(const char *name) { borrow_name(name); }

  Elf32_Shdr header;
  // Bits per address unit: 8 for the standard tables, else the machine's.
  uint32_t unit_bits = 8;
  // The library's own per-section flags; 0x10 marks a section that is not
  // to be initialised.
  uint32_t library_flags = 0;

private:
  ELF_FILE *elf_;
  OF_STATE_MACHINE *attached_ = nullptr;
  bool attached_is_symbols_ = false;
};

} // namespace OFE
