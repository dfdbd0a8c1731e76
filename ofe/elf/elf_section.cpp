//===- elf_section.cpp - One section of an ELF file -----------------------===//

#include "ofe/elf/elf_section.h"

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section_table.h"
#include "ofe/elf/elf_string_table.h"
#include "ofe/elf/elf_symbol_table.h"

#include <cstring>

namespace OFE {

// Zeroing the header makes a section added by name start as SHT_NULL, with no size, offset or
// flags, until the known-section table or the caller fills them in.
ELF_SECTION::ELF_SECTION(ELF_FILE *file, ELF_SECTION_TABLE *table, uint32_t index)
    : OF_SECTION(file, table, index), elf_(file) {
  memset(&header, 0, sizeof header);
}

ELF_SECTION::~ELF_SECTION() { delete attached_; }

ELF_SECTION_TABLE *ELF_SECTION::get_elf_table() const {
  return static_cast<ELF_SECTION_TABLE *>(table_);
}

bool ELF_SECTION::has_file_data() {
  return header.sh_type != SHT_NULL && header.sh_type != SHT_NOBITS;
}

// A unit of 0 counts as bytes. Otherwise the byte count is converted: 12 bytes at 16-bit units
// gives 12*8/16 = 6, and the 64-bit product keeps the *8 from overflowing.
uint64_t ELF_SECTION::get_size() {
  if (unit_bits == 0 || unit_bits == 8)
    return header.sh_size;
  return uint64_t(header.sh_size) * 8 / unit_bits;
}

ELF_STRING_TABLE *ELF_SECTION::get_string_table() {
  if (header.sh_type != SHT_STRTAB)
    return nullptr;
  // The table is built once and kept. The file's guard returns null instead of starting a second
  // attached table while another one is being built.
  if (attached_ == nullptr) {
    OF_RECURSION_GUARD guard(elf_->in_attached_table, elf_);
    if (!guard.entered())
      return nullptr;
    attached_ = new ELF_STRING_TABLE(this);
    attached_is_symbols_ = false;
  }
  // attached_ holds one kind of table only, so if the type was changed after the table was made,
  // this returns null rather than the other kind.
  return attached_is_symbols_ ? nullptr : static_cast<ELF_STRING_TABLE *>(attached_);
}

ELF_SYMBOL_TABLE *ELF_SECTION::get_symbol_table() {
  if (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM)
    return nullptr;
  if (attached_ == nullptr) {
    OF_RECURSION_GUARD guard(elf_->in_attached_table, elf_);
    if (!guard.entered())
      return nullptr;
    attached_ = new ELF_SYMBOL_TABLE(this);
    attached_is_symbols_ = true;
  }
  return attached_is_symbols_ ? static_cast<ELF_SYMBOL_TABLE *>(attached_) : nullptr;
}

} // namespace OFE
