//===- elf_section_table.cpp - The section header table of an ELF file ----===//

#include "ofe/elf/elf_section_table.h"

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_known_sections.h"
#include "ofe/elf/elf_section.h"
#include "ofe/elf/elf_string_table.h"
#include "ofe/machine_db/of_machine_db.h"

#include <cstring>

namespace OFE {

ELF_SECTION_TABLE::ELF_SECTION_TABLE(ELF_FILE *file) : OF_SECTION_TABLE(file), elf_(file) {}

ELF_SECTION_TABLE::~ELF_SECTION_TABLE() = default;

uint32_t ELF_SECTION_TABLE::get_entry_size() { return entry_size_; }

// Returns to the 32-bit entry size and a zero offset, the state of a table with no headers.
void ELF_SECTION_TABLE::clear() {
  OF_SECTION_TABLE::clear();
  entry_size_ = sizeof(Elf32_Shdr);
  offset_ = 0;
}

OF_SECTION *ELF_SECTION_TABLE::create_section(uint32_t index) {
  return new ELF_SECTION(elf_, this, index);
}

ELF_SECTION *ELF_SECTION_TABLE::get_elf_section(uint32_t index) {
  return static_cast<ELF_SECTION *>(get_section(index));
}

// The old sections go first; a count of 0 leaves the table empty and reads nothing.
int ELF_SECTION_TABLE::load_headers(uint32_t offset, uint32_t entry_size, uint32_t count) {
  clear();
  if (count == 0)
    return 0;
  entry_size_ = entry_size;
  offset_ = offset;
  return read_headers(offset, entry_size, count);
}

// The cursor steps by the file's entry size, not the record size. Header 3 with 64-byte entries
// starts at byte 192, and any bytes past the record are skipped.
void ELF_SECTION_TABLE::decode_header(uint32_t index, Elf32_Shdr *header) {
  // A header that runs past the end of the table reads as zeros.
  headers_.set_cursor(uint64_t(index) * entry_size_);
  read_record(headers_, elf_->get_width(), elf_->needs_swap(), *header);
}

// A made section's header is preferred because it may have been changed in memory since it was
// decoded.
bool ELF_SECTION_TABLE::peek_header(uint32_t index, Elf32_Shdr *header) {
  if (index >= num_sections_)
    return false;
  if (ELF_SECTION *section = static_cast<ELF_SECTION *>(peek_section(index))) {
    *header = section->header;
    return true;
  }
  decode_header(index, header);
  return true;
}

// Sections not yet made are named from their decoded header, and a missing name compares as the
// empty string. Only a match is fetched through get_section.
OF_SECTION *ELF_SECTION_TABLE::find_section(const char *name, uint32_t first) {
  for (uint32_t i = first; i < num_sections_; i = next_distinct(i)) {
    const char *candidate;
    if (OF_SECTION *section = peek_section(i)) {
      candidate = section->get_name();
    } else {
      Elf32_Shdr header;
      decode_header(i, &header);
      candidate = name_at(header.sh_name);
      if (candidate == nullptr)
        candidate = "";
    }
    if (strcmp(candidate, name) == 0)
      return get_section(i);
  }
  return nullptr;
}

// Returns -1 when there is no file behind the object or the index is at or past the count, and 0
// when the section was already made.
int ELF_SECTION_TABLE::read_section(uint32_t index) {
  if (elf_->get_file() == nullptr || index >= num_sections_)
    return -1;
  if (peek_section(index) != nullptr)
    return 0;
  // Stored before it is named: naming may ask for this very section (the
  // section-name table names itself).
  ELF_SECTION *section = static_cast<ELF_SECTION *>(create_section(index));
  store_section(index, section);
  decode_header(index, &section->header);

  // Contents are fetched only for types with file data, using the offset and size as decoded. A
  // saturated value therefore reaches get_object_data as 0xFFFFFFFF.
  if (section->has_file_data())
    elf_->get_object_data(section->data(), section->header.sh_offset, section->header.sh_size);
  section->data().set_byte_order(int(elf_->get_machine_db()->get_section_data_byte_order(section)));

  section->take_name(name_at(section->header.sh_name));
  // This is set after naming because the known-section lookup goes by name.
  section->unit_bits = unit_bits_for(section->header.sh_type, section->get_name_or_null());
  return 0;
}

const char *ELF_SECTION_TABLE::name_at(uint32_t sh_name) {
  ELF_STRING_TABLE *names = get_name_table();
  return names != nullptr ? names->get_stable_string(sh_name) : nullptr;
}

ELF_STRING_TABLE *ELF_SECTION_TABLE::get_name_table() {
  // Section 0 may hold the name table's index, and reading a section names
  // it, which comes back here. Reading section 0 first lets that inner call
  // settle the name table (adding one when the file has none) exactly once.
  ELF_SECTION *first = get_elf_section(0);
  Elf32_Ehdr &header = elf_->header();
  uint32_t index = header.e_shstrndx;
  // SHN_XINDEX moves the index into section 0's sh_link. With no section 0, the table counts as
  // missing.
  if (index == SHN_XINDEX)
    index = first != nullptr ? first->header.sh_link : 0;
  // With no name table, a .shstrtab is added and its index is recorded in the header.
  if (index == 0) {
    bool extended = header.e_shstrndx == SHN_XINDEX;
    ELF_SECTION *names = static_cast<ELF_SECTION *>(add_section(".shstrtab"));
    if (names == nullptr)
      return nullptr;
    // add_section made section 0 if the table had none.
    first = get_elf_section(0);
    index = names->get_index();
    // Indices from SHN_LORESERVE up cannot go in e_shstrndx. For example, index 0x10000 stores
    // SHN_XINDEX there and 0x10000 in section 0's sh_link.
    if (index < SHN_LORESERVE) {
      header.e_shstrndx = uint16_t(index);
      if (extended && first != nullptr)
        first->header.sh_link = 0;
    } else {
      header.e_shstrndx = SHN_XINDEX;
      if (first != nullptr)
        first->header.sh_link = index;
    }
  }
  ELF_SECTION *names = get_elf_section(index);
  // Null when the chosen section is missing or its type is not SHT_STRTAB.
  return names != nullptr ? names->get_string_table() : nullptr;
}

// Group sections are always counted in bytes. Otherwise a known row's nonzero unit is used, or
// else the low 8 bits of the machine's default memory width.
uint32_t ELF_SECTION_TABLE::unit_bits_for(uint32_t type, const char *name) {
  if (type == SHT_GROUP)
    return 8;
  const ELF_KNOWN_SECTION *row = find_known_section(name);
  if (row != nullptr && row->unit_bits != 0)
    return row->unit_bits;
  return elf_->get_machine_db()->get_default_memory_width() & 0xFF;
}

OF_SECTION *ELF_SECTION_TABLE::add_section(const char *name) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return nullptr;
  // ELF reserves index 0 for a null entry, so an empty table gets one before the first named
  // section.
  if (num_sections_ == 0) {
    store_section(0, create_section(0));
    num_sections_ = 1;
  }
  // At UINT32_MAX every index is taken, so the count cannot grow.
  if (num_sections_ == UINT32_MAX) {
    elf_->report(OF_STATUS_MISUSE, "cannot add section \"%s\": the section table is full",
                 name != nullptr ? name : "");
    return nullptr;
  }
  uint32_t index = num_sections_;
  ELF_SECTION *section = static_cast<ELF_SECTION *>(create_section(index));
  store_section(index, section);
  ++num_sections_;
  section->set_name(name);
  // An unknown name leaves the zeroed header, with type SHT_NULL.
  if (const ELF_KNOWN_SECTION *row = find_known_section(name)) {
    section->header.sh_type = row->type;
    section->header.sh_entsize = row->entry_size;
    section->header.sh_flags = row->flags;
  }
  section->unit_bits = unit_bits_for(section->header.sh_type, name);
  // The byte order is asked for only after the type and flags are set, because the machine
  // database is handed the section itself.
  section->data().set_byte_order(int(elf_->get_machine_db()->get_section_data_byte_order(section)));
  return section;
}

} // namespace OFE
