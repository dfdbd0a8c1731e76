//===- elf_symbol_table.cpp - An ELF symbol table section -----------------===//

#include "ofe/elf/elf_symbol_table.h"

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section.h"
#include "ofe/elf/elf_section_table.h"
#include "ofe/elf/elf_string_table.h"
#include "ofe/elf/elf_symbol.h"

#include <string>

namespace OFE {

ELF_SYMBOL_TABLE::ELF_SYMBOL_TABLE(ELF_SECTION *section)
    : OF_SYMBOL_TABLE(section->get_elf_file()), section_(section), elf_(section->get_elf_file()) {
  entry_size_ = section->header.sh_entsize != 0 ? section->header.sh_entsize
                                                : record_size<Elf32_Sym>(elf_->get_width());
  // Example: a 100-byte section with sh_entsize 16 holds 6 entries, and the 4 trailing bytes are
  // ignored. The 64-bit quotient is clamped so a huge size cannot wrap the count.
  uint64_t count = section->get_size() / entry_size_;
  count_ = count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
  claimed_ = count_;
  hold_entries(section->data(), claimed_);
}

ELF_SYMBOL_TABLE::~ELF_SYMBOL_TABLE() = default;

const char *ELF_SYMBOL_TABLE::get_name() { return section_->get_name(); }

uint32_t ELF_SYMBOL_TABLE::get_next_index(uint32_t index) {
  return step_over_uniform_run(index, held_, claimed_);
}

OF_SYMBOL *ELF_SYMBOL_TABLE::add_symbol(const char *name) {
  // Entry 0 of an ELF symbol table is the null symbol, so an empty table gets an unnamed one first
  // and the requested name does not take index 0. If that first add fails, nothing is added.
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return nullptr;
  if (count_ == 0 && OF_SYMBOL_TABLE::add_symbol(nullptr) == nullptr)
    return nullptr;
  return OF_SYMBOL_TABLE::add_symbol(name);
}

int ELF_SYMBOL_TABLE::load_all() {
  // Once every symbol is decoded, the raw bytes are kept only when modified, so edits are not
  // dropped. The base result is not passed on.
  OF_SYMBOL_TABLE::load_all();
  if (!section_->data().is_modified())
    section_->data().unload();
  return 0;
}

OF_SYMBOL *ELF_SYMBOL_TABLE::create_symbol(uint32_t index) { return new ELF_SYMBOL(this, index); }

int ELF_SYMBOL_TABLE::load_symbol(uint32_t index) {
  // Without an input file there are no bytes to decode. An index past the counted entries is
  // refused the same way.
  if (elf_->get_file() == nullptr || index >= count_)
    return -1;
  if (peek_symbol(index) != nullptr)
    return 0;
  ELF_SYMBOL *symbol = static_cast<ELF_SYMBOL *>(create_symbol(index));
  // Without memory for the record the symbol is not read, as for an entry
  // the file does not hold.
  if (symbol == nullptr)
    return -1;

  DATA_MAP &raw = section_->data();
  // The offset is widened first, because index 200,000,000 times 24 bytes exceeds 32 bits.
  raw.set_cursor(uint64_t(index) * entry_size_);
  read_record(raw, elf_->get_width(), elf_->needs_swap(), symbol->sym);

  if (symbol->sym.st_shndx == SHN_XINDEX) {
    uint32_t extended = get_extended_index_section();
    ELF_SECTION *indices = extended != 0 ? elf_->get_elf_section_table()->get_elf_section(extended)
                                         : nullptr;
    if (indices != nullptr) {
      // SHT_SYMTAB_SHNDX holds one 4-byte word per symbol, in symbol order. Without that section
      // extended_index stays 0, and looking for it may add one to the file.
      indices->data().set_cursor(uint64_t(index) * 4);
      symbol->extended_index = indices->data().read_u32();
    }
  }

  // st_name is an offset into the linked string table. Without a table the symbol keeps no name.
  if (ELF_STRING_TABLE *strings = get_string_table())
    symbol->take_name(strings->get_stable_string(symbol->sym.st_name));
  store_symbol(index, symbol);
  return 0;
}

ELF_STRING_TABLE *ELF_SYMBOL_TABLE::get_string_table() {
  if (strings_resolved_)
    return strings_;
  // This is set before the lookup, so a failed search reports once and later calls return the
  // remembered null.
  strings_resolved_ = true;
  ELF_SECTION_TABLE *sections = elf_->get_elf_section_table();
  if (sections == nullptr)
    return nullptr;
  uint32_t link = section_->header.sh_link;
  // An explicit link is followed as is, and nothing is created when it names no string table.
  if (link != 0) {
    ELF_SECTION *linked = sections->get_elf_section(link);
    strings_ = linked != nullptr ? linked->get_string_table() : nullptr;
    return strings_;
  }
  const char *wanted = section_->header.sh_type == SHT_DYNSYM  ? ".dynstr"
                       : section_->header.sh_type == SHT_SYMTAB ? ".strtab"
                                                                 : nullptr;
  OF_SECTION *found = nullptr;
  if (wanted != nullptr) {
    found = sections->find_section(wanted, 0);
    if (found == nullptr)
      found = sections->add_section(wanted);
  }
  if (found == nullptr) {
    elf_->report(OF_STATUS_INTERNAL, "string table for symbol table \"%s\" not found",
                 section_->get_name());
    return nullptr;
  }
  // The link is written back so that later calls and the written file name the table directly.
  section_->header.sh_link = found->get_index();
  strings_ = static_cast<ELF_SECTION *>(found)->get_string_table();
  return strings_;
}

uint32_t ELF_SYMBOL_TABLE::get_extended_index_section() {
  ELF_SECTION_TABLE *sections = elf_->get_elf_section_table();
  // With fewer than SHN_LORESERVE sections every index fits st_shndx, so there is nothing to find.
  if (sections == nullptr || sections->get_num_sections() < SHN_LORESERVE)
    return 0;
  if (extended_index_section_ != 0)
    return extended_index_section_;
  uint32_t own = section_->get_index();
  for (uint32_t i = 0; i < sections->get_num_sections(); i = sections->next_distinct(i)) {
    Elf32_Shdr header;
    if (sections->peek_header(i, &header) && header.sh_type == SHT_SYMTAB_SHNDX &&
        header.sh_link == own) {
      extended_index_section_ = i;
      return i;
    }
  }
  // When no section links to this table, one named after it, such as ".symtab_shndx", is added and
  // linked to it. The result is 0 when adding fails.
  std::string name = std::string(section_->get_name()) + "_shndx";
  ELF_SECTION *added = static_cast<ELF_SECTION *>(sections->add_section(name.c_str()));
  if (added == nullptr)
    return 0;
  added->header.sh_link = own;
  extended_index_section_ = added->get_index();
  return extended_index_section_;
}

} // namespace OFE
