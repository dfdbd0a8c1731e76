//===- elf_symbol.h - One ELF symbol --------------------------------------===//
//
// An Elf32_Sym in the host's byte order (a 64-bit file's symbol narrowed into
// it, see elf_format.h), with the extended section index that an SHN_XINDEX
// entry takes from the SHT_SYMTAB_SHNDX section.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/elf/elf_format.h"
#include "ofe/oalloc.h"
#include "ofe/of_symbol.h"

namespace OFE {

class ELF_SYMBOL_TABLE;

class ELF_SYMBOL : public OF_SYMBOL, public OALLOC<ELF_SYMBOL> {
public:
  ELF_SYMBOL(ELF_SYMBOL_TABLE *table, uint32_t index);
  ~ELF_SYMBOL() override;

  // --- OF_SYMBOL operations, in their slot order ---------------------------
  uint32_t get_value() override;
  int set_value(uint32_t value) override;
  // st_shndx is neither SHN_UNDEF nor a reserved index, or is SHN_XINDEX.
  bool has_section() override;
  // st_shndx below SHN_XINDEX, else the extended index.
  uint32_t get_section_id() override;
  uint32_t get_size() override;
  int set_size(uint32_t size) override;
  // Defined when has_section or forced; then the machine's own rule; then
  // SHN_ABS absolute, SHN_UNDEF undefined, SHN_COMMON common, else other.
  uint32_t get_kind() override;
  // 1 undefined, 3 absolute and 4 common are stored in st_shndx; 2 must be
  // given through set_section_id; others are invalid (status 5, -1).
  int set_kind(uint32_t kind) override;
  // STB_LOCAL 1, STB_GLOBAL 2, STB_WEAK 3, STB_GNU_UNIQUE 4, anything else 0.
  uint32_t get_binding() override;
  int set_binding(uint32_t binding) override;
  // STT_OBJECT..STT_TLS give 1..6, anything else 0.
  uint32_t get_type() override;
  bool is_label() override;
  // Below SHN_LORESERVE in st_shndx, else SHN_XINDEX and the extended index.
  int set_section_id(uint32_t section_id) override;

  // STV_* in the low 2 bits of st_other.
  uint32_t get_visibility() const { return sym.st_other & 3; }
  void take_name(const char *text) { borrow_name(text); }

  // The section index of an SHN_XINDEX entry; 0 otherwise.
  uint32_t extended_index = 0;
  Elf32_Sym sym;
};

} // namespace OFE
