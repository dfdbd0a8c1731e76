//===- elf_symbol.cpp - One ELF symbol ------------------------------------===//

#include "ofe/elf/elf_symbol.h"

#include "ofe/elf/elf_symbol_table.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/object_file.h"

#include <cstring>

namespace OFE {

// Zeroing the record makes a symbol that is never read an SHN_UNDEF entry whose value, size, info
// and name offset are 0. extended_index already starts at 0.
ELF_SYMBOL::ELF_SYMBOL(ELF_SYMBOL_TABLE *table, uint32_t index) : OF_SYMBOL(table, index) {
  memset(&sym, 0, sizeof sym);
}

ELF_SYMBOL::~ELF_SYMBOL() = default;

uint32_t ELF_SYMBOL::get_value() { return sym.st_value; }

// Each setter first asks require_changeable. On a nonzero answer the record is left as it was and
// -1 is returned.
int ELF_SYMBOL::set_value(uint32_t value) {
  if (require_changeable() != 0)
    return -1;
  sym.st_value = value;
  return 0;
}

bool ELF_SYMBOL::has_section() {
  // Reserved indices from SHN_LORESERVE up, such as SHN_ABS, SHN_COMMON and target ones, name no
  // section. The exception is SHN_XINDEX, whose real index is held in extended_index.
  return sym.st_shndx != SHN_UNDEF && (sym.st_shndx == SHN_XINDEX || sym.st_shndx < SHN_LORESERVE);
}

uint32_t ELF_SYMBOL::get_section_id() {
  return sym.st_shndx < SHN_XINDEX ? sym.st_shndx : extended_index;
}

uint32_t ELF_SYMBOL::get_size() { return sym.st_size; }

int ELF_SYMBOL::set_size(uint32_t size) {
  if (require_changeable() != 0)
    return -1;
  sym.st_size = size;
  return 0;
}

uint32_t ELF_SYMBOL::get_kind() {
  if (has_section() || is_forced_defined())
    return OF_KIND_DEFINED;
  uint32_t kind = OF_KIND_OTHER;
  // Example on ALDER, whose near-common index is SHN_LORESERVE: st_shndx 0xFF00 fails has_section,
  // the machine database matches it, and the symbol is common before the switch below is reached.
  OBJECT_FILE *file = table_->get_owner();
  if (file != nullptr && file->get_machine_db()->get_symbol_kind(this, &kind))
    return kind;
  switch (sym.st_shndx) {
  case SHN_ABS:
    return OF_KIND_ABSOLUTE;
  case SHN_UNDEF:
    return OF_KIND_UNDEFINED;
  case SHN_COMMON:
    return OF_KIND_COMMON;
  default:
    return OF_KIND_OTHER;
  }
}

int ELF_SYMBOL::set_kind(uint32_t kind) {
  if (require_changeable() != 0)
    return -1;
  switch (kind) {
  case OF_KIND_UNDEFINED:
    sym.st_shndx = SHN_UNDEF;
    break;
  case OF_KIND_ABSOLUTE:
    sym.st_shndx = SHN_ABS;
    break;
  case OF_KIND_COMMON:
    sym.st_shndx = SHN_COMMON;
    break;
  case OF_KIND_DEFINED:
    report(OF_STATUS_MISUSE, "To mark a symbol as being defined, you must use "
                             "set_section_id() to set its section reference");
    return -1;
  default:
    report(OF_STATUS_MISUSE, "Invalid symbol kind %x", kind);
    return -1;
  }
  // A kind stored in st_shndx names no section, so a stale extended index is dropped. This keeps
  // extended_index at 0 for every entry that is not SHN_XINDEX.
  extended_index = 0;
  return 0;
}

uint32_t ELF_SYMBOL::get_binding() {
  switch (sym.st_info >> 4) {
  case STB_LOCAL:
    return OF_BINDING_LOCAL;
  case STB_GLOBAL:
    return OF_BINDING_GLOBAL;
  case STB_WEAK:
    return OF_BINDING_WEAK;
  case STB_GNU_UNIQUE:
    return OF_BINDING_UNIQUE;
  default:
    return OF_BINDING_OTHER;
  }
}

int ELF_SYMBOL::set_binding(uint32_t binding) {
  if (require_changeable() != 0)
    return -1;
  if (binding < OF_BINDING_LOCAL || binding > OF_BINDING_WEAK) {
    report(OF_STATUS_MISUSE, "Invalid symbol binding value 0x%x", binding);
    return -1;
  }
  // OF_BINDING_LOCAL..WEAK are STB_* plus 1, so global 2 gives 1<<4 = 0x10. The low nibble keeps
  // the symbol type.
  sym.st_info = uint8_t((binding - 1) << 4 | (sym.st_info & 0xF));
  return 0;
}

uint32_t ELF_SYMBOL::get_type() {
  uint32_t type = sym.st_info & 0xF;
  return type >= STT_OBJECT && type <= STT_TLS ? type : OF_TYPE_NONE;
}

bool ELF_SYMBOL::is_label() { return false; }

int ELF_SYMBOL::set_section_id(uint32_t section_id) {
  if (require_changeable() != 0)
    return -1;
  // Example: 70000 does not fit, so st_shndx becomes SHN_XINDEX and extended_index 70000. Section
  // 5 is stored as is and clears any extended index.
  if (section_id < SHN_LORESERVE) {
    sym.st_shndx = uint16_t(section_id);
    extended_index = 0;
  } else {
    sym.st_shndx = SHN_XINDEX;
    extended_index = section_id;
  }
  return 0;
}

} // namespace OFE
