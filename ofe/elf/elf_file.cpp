//===- elf_file.cpp - An ELF object file ----------------------------------===//

#include "ofe/elf/elf_file.h"

#include "ofe/elf/elf_section.h"
#include "ofe/elf/elf_section_table.h"
#include "ofe/elf/elf_segment_table.h"
#include "ofe/elf/elf_symbol_table.h"
#include "ofe/of_machine_id.h"
#include "support/data_map.h"

#include <cstring>

namespace OFE {

// Starts as the header of an empty 32-bit, little-endian relocatable file. e_machine comes from
// machine_, which the OBJECT_FILE base holds.
ELF_FILE::ELF_FILE(OF_FILE_DESCRIPTOR descriptor) : OBJECT_FILE(descriptor) {
  memset(&header_, 0, sizeof header_);
  memcpy(header_.e_ident, "\x7F" "ELF", 4);
  header_.e_ident[EI_CLASS] = ELFCLASS32;
  header_.e_ident[EI_DATA] = ELFDATA2LSB;
  header_.e_ident[EI_VERSION] = EV_CURRENT;
  header_.e_type = ET_REL;
  header_.e_machine = elf_machine_from_machine(machine_);
  header_.e_version = EV_CURRENT;
  header_.e_ehsize = sizeof(Elf32_Ehdr);
}

ELF_FILE::~ELF_FILE() { reset(); }

// Leaves class, byte order, type and machine at zero and sets only the magic, the version and the
// three record sizes.
void ELF_FILE::set_default_header() {
  memset(&header_, 0, sizeof header_);
  memcpy(header_.e_ident, "\x7F" "ELF", 4);
  header_.e_ident[EI_VERSION] = EV_CURRENT;
  header_.e_version = EV_CURRENT;
  header_.e_ehsize = sizeof(Elf32_Ehdr);
  header_.e_phentsize = sizeof(Elf32_Phdr);
  header_.e_shentsize = sizeof(Elf32_Shdr);
}

// Frees both tables and sets symbol_table_index_ back to 0. The next get_symbol_table then
// searches for ".symtab" by name again, instead of using an index into tables that no longer
// exist.
void ELF_FILE::reset() {
  set_default_header();
  delete segments_;
  segments_ = nullptr;
  delete sections_;
  sections_ = nullptr;
  symbol_table_index_ = 0;
  clear_status();
}

uint32_t ELF_FILE::get_format_version() {
  return header_.e_version == EV_CURRENT ? OF_VERSION_ELF_CURRENT : OF_VERSION_UNKNOWN;
}

uint32_t ELF_FILE::get_file_type() {
  // Values 1 to 4 (ET_REL, ET_EXEC, ET_DYN, ET_CORE) pass through, and anything else reads as 0.
  return header_.e_type >= 1 && header_.e_type <= 4 ? header_.e_type : 0;
}

int ELF_FILE::set_file_type(uint32_t type) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  if (type >= 1 && type <= 4) {
    header_.e_type = uint16_t(type);
    return 0;
  }
  // An invalid type does not keep the old value: e_type is cleared to 0 and the misuse is
  // reported.
  header_.e_type = 0;
  report(OF_STATUS_MISUSE, "invalid file type");
  return -1;
}

uint32_t ELF_FILE::get_format_specific() { return 0; }

uint32_t ELF_FILE::get_machine() {
  uint32_t machine = machine_from_elf(header_.e_machine);
  // For example, an e_machine of 0x1234 that machine_from_elf does not know gives 0x11234.
  return machine != 0 ? machine : 0x10000 + header_.e_machine;
}

uint32_t ELF_FILE::get_entry() { return header_.e_entry; }

int ELF_FILE::set_entry(uint32_t entry) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  header_.e_entry = entry;
  return 0;
}

uint32_t ELF_FILE::get_byte_order() {
  uint8_t data = header_.e_ident[EI_DATA];
  return data == ELFDATA2LSB || data == ELFDATA2MSB ? data : 0;
}

int ELF_FILE::set_byte_order(uint32_t byte_order) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  if (byte_order == OF_LITTLE_ENDIAN || byte_order == OF_BIG_ENDIAN) {
    header_.e_ident[EI_DATA] = uint8_t(byte_order);
    return 0;
  }
  // As with set_file_type, a rejected value clears EI_DATA instead of leaving the previous byte
  // order in place.
  header_.e_ident[EI_DATA] = 0;
  report(OF_STATUS_MISUSE, "invalid endian setting");
  return -1;
}

uint32_t ELF_FILE::get_data_byte_order() { return get_byte_order(); }

OF_SECTION_TABLE *ELF_FILE::get_section_table() { return get_elf_section_table(); }

ELF_SECTION_TABLE *ELF_FILE::get_elf_section_table() {
  // Built once on first use. The guard returns null if building the table leads back here for the
  // same file.
  if (sections_ == nullptr) {
    OF_RECURSION_GUARD guard(in_get_section_table_, this);
    if (!guard.entered())
      return nullptr;
    sections_ = new ELF_SECTION_TABLE(this);
  }
  return sections_;
}

OF_SYMBOL_TABLE *ELF_FILE::get_symbol_table() {
  OF_RECURSION_GUARD guard(in_get_symbol_table_, this);
  if (!guard.entered())
    return nullptr;
  ELF_SECTION_TABLE *sections = get_elf_section_table();
  if (sections == nullptr)
    return nullptr;
  ELF_SECTION *section = nullptr;
  // An index of 0 means not yet found. After the first lookup by name, the section is found by its
  // cached index until reset.
  if (symbol_table_index_ == 0) {
    section = static_cast<ELF_SECTION *>(sections->find_section(".symtab", 0));
    // A file without symbols still answers with a table, an empty one.
    if (section == nullptr)
      section = static_cast<ELF_SECTION *>(sections->add_section(".symtab"));
    if (section == nullptr)
      return nullptr;
    symbol_table_index_ = section->get_index();
  } else {
    section = sections->get_elf_section(symbol_table_index_);
    if (section == nullptr)
      return nullptr;
  }
  // Can be null when the section found or added is not of a symbol-table type.
  return section->get_symbol_table();
}

int ELF_FILE::load(OF_FILE_DESCRIPTOR descriptor) {
  set_descriptor(descriptor);

  // The class byte says which records the file is written in. The view
  // covers the larger header; a 32-bit file's is decoded from its first 52
  // bytes.
  DATA_MAP map;
  map.set_byte_order(int(byte_order_));
  // If the first 64 bytes (the 64-bit header's size) cannot be had, load fails before anything is
  // decoded.
  if (get_file_data(map, 0, sizeof(Elf64_Ehdr)) != 0)
    return -1;
  map.set_cursor(EI_CLASS);
  ELF_WIDTH width = elf_width_of_class(map.read_u8());
  map.set_cursor(0);
  // Decodes either record width into the 32-bit form of header_. Bytes are swapped when the file's
  // byte order differs from the host's.
  read_record(map, width, byte_order_ != host_byte_order_, header_);

  // More sections than e_shnum can hold: the count is sh_size of section 0.
  uint32_t count = header_.e_shnum;
  // This is extended section numbering. If e_shoff is 0, count stays 0 and no section headers are
  // read.
  if (count == 0 && header_.e_shoff != 0) {
    // A header entry shorter than the record is read as far as it goes.
    uint8_t bytes[sizeof(Elf64_Shdr)] = {};
    DATA_MAP entry;
    if (get_file_data(entry, header_.e_shoff, header_.e_shentsize) == 0) {
      uint32_t size = record_size<Elf32_Shdr>(width);
      entry.read_bytes(bytes, header_.e_shentsize < size ? header_.e_shentsize : size);
    }
    Elf32_Shdr first;
    decode_record(bytes, width, needs_swap(), first);
    count = first.sh_size;
  }

  // The program headers are read only after the section headers load. An existing segment table is
  // reused, and either failure makes load return -1.
  int result = get_elf_section_table() != nullptr
                   ? sections_->load_headers(header_.e_shoff, header_.e_shentsize, count)
                   : -1;
  if (result >= 0) {
    if (segments_ == nullptr)
      segments_ = new ELF_SEGMENT_TABLE(this);
    if (segments_->load(header_.e_phoff, header_.e_phentsize, header_.e_phnum) < 0)
      result = -1;
  }
  return result < 0 ? -1 : 0;
}

ELF_FILE *elf_interface(OBJECT_FILE *file) {
  ELF_FILE *elf = dynamic_cast<ELF_FILE *>(file);
  // A null file gives null without a report. Only a file that is not ELF gets the OF_STATUS_FORMAT
  // status.
  if (elf == nullptr && file != nullptr)
    file->report(OF_STATUS_FORMAT, "attempting to get ELF interface for non-ELF file");
  return elf;
}

} // namespace OFE
