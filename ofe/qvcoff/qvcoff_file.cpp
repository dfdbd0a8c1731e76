//===- qvcoff_file.cpp - A QV-COFF object file ----------------------------===//

#include "ofe/qvcoff/qvcoff_file.h"

#include "ofe/machine_db/of_machine_db.h"
#include "ofe/of_machine_id.h"
#include "ofe/qvcoff/qvcoff_section.h"
#include "ofe/qvcoff/qvcoff_section_table.h"
#include "ofe/qvcoff/qvcoff_string_table.h"
#include "ofe/qvcoff/qvcoff_symbol_table.h"

#include <cstring>

namespace OFE {

// set_new_header reads machine_db_ and format_version_, so it runs in the constructor body, after
// the OBJECT_FILE part is built; a file made here has f_opthdr 0 and no tables until one is asked
// for.
QVCOFF_FILE::QVCOFF_FILE(OF_FILE_DESCRIPTOR descriptor) : OBJECT_FILE(descriptor) {
  set_new_header();
}

QVCOFF_FILE::~QVCOFF_FILE() { reset(); }

// Both headers are zeroed first, so only the target id, the version word and F_LITTLE end up
// nonzero; a version 2 file starts with 0x00C2 followed by zero counts and offsets.
void QVCOFF_FILE::set_new_header() {
  memset(&header_, 0, sizeof header_);
  memset(&optional_header_, 0, sizeof optional_header_);
  header_.f_target = uint16_t(machine_db_->get_coff_target_id());
  switch (format_version_) {
  case OF_VERSION_QVCOFF_2:
    header_.f_magic = QVCOFF_MAGIC_V2;
    break;
  case OF_VERSION_QVCOFF_1:
    header_.f_magic = QVCOFF_MAGIC_V1;
    break;
  default:
    // Version 0 has no version word: its first halfword holds the target id, the same value load
    // copies back into f_target.
    header_.f_magic = header_.f_target;
    break;
  }
  header_.f_flags = F_LITTLE;
}

void QVCOFF_FILE::reset() {
  memset(&header_, 0, sizeof header_);
  memset(&optional_header_, 0, sizeof optional_header_);
  // The symbols may borrow names from the string table: they go first.
  delete symbol_table_;
  symbol_table_ = nullptr;
  delete sections_;
  sections_ = nullptr;
  delete string_table_;
  string_table_ = nullptr;
  strings_.clear();
  symbols_.clear();
  // An offset of 0 means no string table, as get_string_table_offset reports it.
  string_table_offset_ = 0;
  clear_status();
}

uint32_t QVCOFF_FILE::get_format_version() { return format_version_; }

// F_EXEC is tested first, so it wins over F_RELFLG: flags 0x0103 give 2, 0x0101 give 0, 0x0100
// give 1.
uint32_t QVCOFF_FILE::get_file_type() {
  if (header_.f_flags & F_EXEC)
    return 2;
  return (header_.f_flags & F_RELFLG) == 0 ? 1 : 0;
}

// Type 1 only clears F_EXEC and leaves F_RELFLG as it is, so a file with F_RELFLG set then reads
// back as type 0, not 1.
int QVCOFF_FILE::set_file_type(uint32_t type) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  switch (type) {
  case 1:
    header_.f_flags &= uint16_t(~F_EXEC);
    return 0;
  case 2:
    header_.f_flags |= F_EXEC;
    return 0;
  case 3:
    report(OF_STATUS_MISUSE, "file type \"%s\" is not valid for QV-COFF", "shared object file");
    return -1;
  case 4:
    report(OF_STATUS_MISUSE, "file type \"%s\" is not valid for QV-COFF", "core file");
    return -1;
  default:
    report(OF_STATUS_MISUSE, "invalid file type (0x%x)", type);
    return -1;
  }
}

uint32_t QVCOFF_FILE::get_format_specific() { return uint32_t(header_.f_timdat); }

int QVCOFF_FILE::set_time_stamp(int32_t time_stamp) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  header_.f_timdat = time_stamp;
  return 0;
}

// The same change as set_file_type(1), without its state check.
void QVCOFF_FILE::clear_second_flag() {
  header_.f_flags &= uint16_t(~F_EXEC);
}

uint32_t QVCOFF_FILE::get_machine() { return machine_from_coff_target(header_.f_target); }

// Only a size of exactly 28 counts; any other nonzero f_opthdr reads as no optional header, though
// load still skips that many bytes before the section headers.
bool QVCOFF_FILE::has_entry() { return header_.f_opthdr == QVCOFF_AOUTHDR_SIZE; }

uint32_t QVCOFF_FILE::get_entry() { return optional_header_.entry; }

int QVCOFF_FILE::set_entry(uint32_t entry) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  optional_header_.entry = entry;
  // Marking the optional header present is what lets has_entry and get_tool_version see it; its
  // other fields keep their values, zero for a new file.
  header_.f_opthdr = QVCOFF_AOUTHDR_SIZE;
  return 0;
}

// Both bits set (0x0300) match neither case and give unknown.
uint32_t QVCOFF_FILE::get_byte_order() {
  switch (header_.f_flags & (F_LITTLE | F_BIG)) {
  case F_LITTLE:
    return OF_LITTLE_ENDIAN;
  case F_BIG:
    return OF_BIG_ENDIAN;
  default:
    return OF_BYTE_ORDER_UNKNOWN;
  }
}

int QVCOFF_FILE::set_byte_order(uint32_t byte_order) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  // Both bits are cleared before the switch, so an invalid value leaves neither set.
  header_.f_flags &= uint16_t(~(F_LITTLE | F_BIG));
  switch (byte_order) {
  case OF_LITTLE_ENDIAN:
    header_.f_flags |= F_LITTLE;
    return 0;
  case OF_BIG_ENDIAN:
    header_.f_flags |= F_BIG;
    return 0;
  default:
    report(OF_STATUS_MISUSE, "invalid endian setting");
    return -1;
  }
}

// Unlike get_byte_order this ignores the flags; needs_swap compares this value with the host's to
// decide whether records are swapped.
uint32_t QVCOFF_FILE::get_data_byte_order() { return byte_order_; }

bool QVCOFF_FILE::get_tool_version(uint32_t *major, uint32_t *minor) {
  if (header_.f_opthdr != QVCOFF_AOUTHDR_SIZE)
    return false;
  uint32_t stamp = optional_header_.vstamp;
  // Stamp 3012 takes scale 1000 and gives 3.12; stamp 503 takes scale 100 and gives 5.3.
  uint32_t scale = stamp > 999 ? 1000 : 100;
  *major = stamp / scale;
  *minor = stamp % scale;
  return true;
}

int QVCOFF_FILE::set_tool_version(uint32_t major, uint32_t minor) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return -1;
  // The sum is cut to 16 bits; major 3, minor 12 stores 3012, which get_tool_version reads back as
  // 3.12.
  optional_header_.vstamp = uint16_t(minor % 1000 + major * 1000);
  return 0;
}

bool QVCOFF_FILE::has_icode() {
  if ((header_.f_flags & F_ICODE) == 0)
    return false;
  // This builds the section table on first use if load has not done so.
  OF_SECTION_TABLE *sections = get_section_table();
  return sections != nullptr && sections->find_section(".icode") != nullptr;
}

const char *QVCOFF_FILE::get_flag_name(uint32_t bit) { return qvcoff_header_flag_name(bit); }

QVCOFF_SECTION_TABLE *QVCOFF_FILE::create_section_table() { return new QVCOFF_SECTION_TABLE(this); }

QVCOFF_SYMBOL_TABLE *QVCOFF_FILE::create_symbol_table() {
  // Without a symbol table (offset 0) the count means nothing: the bytes at
  // offset 0 are the file header.
  uint32_t count = header_.f_symptr != 0 ? header_.f_nsyms : 0;
  return new QVCOFF_SYMBOL_TABLE(this, header_.f_symptr, count);
}

QVCOFF_STRING_TABLE *QVCOFF_FILE::create_string_table() { return new QVCOFF_STRING_TABLE(this); }

OF_SECTION_TABLE *QVCOFF_FILE::get_section_table() { return get_qvcoff_section_table(); }

// Made on the first call and kept until reset deletes it; load clears it instead of deleting it,
// so a pointer taken before a reload still points to the live table.
QVCOFF_SECTION_TABLE *QVCOFF_FILE::get_qvcoff_section_table() {
  if (sections_ == nullptr)
    sections_ = create_section_table();
  return sections_;
}

OF_SYMBOL_TABLE *QVCOFF_FILE::get_symbol_table() {
  if (symbol_table_ == nullptr)
    symbol_table_ = create_symbol_table();
  return symbol_table_;
}

QVCOFF_STRING_TABLE *QVCOFF_FILE::get_string_table() {
  if (string_table_ == nullptr)
    string_table_ = create_string_table();
  return string_table_;
}

// Clearing comes first, then the file header, optional header, section headers, string table and
// symbol bytes in that order, because each step reads offsets and counts that the earlier ones
// stored.
int QVCOFF_FILE::load(OF_FILE_DESCRIPTOR descriptor) {
  set_descriptor(descriptor);
  // Tables of an earlier load describe other bytes.
  delete symbol_table_;
  symbol_table_ = nullptr;
  if (sections_ != nullptr)
    sections_->clear();
  if (string_table_ != nullptr)
    string_table_->clear();
  strings_.clear();
  symbols_.clear();
  string_table_offset_ = 0;

  uint32_t header_size = file_header_size();
  if (header_size == 0) {
    report(OF_STATUS_FORMAT, "invalid file format version \"%s\"", version_text());
    // An unknown version is reported but still answers 0; header_ keeps whatever it held before.
    return 0;
  }
  DATA_MAP map;
  if (get_file_data(map, 0, 24) != 0)
    return 0;
  // The record is zeroed so the two bytes a 20-byte version 0 header does not cover stay 0 until
  // f_target is overwritten.
  QVCOFF_FILHDR header;
  memset(&header, 0, sizeof header);
  map.read_bytes(&header, header_size);
  // Swapping comes before the version 0 copy, so f_target receives the host-order value.
  if (needs_swap())
    swap_record(header);
  // Version 0 names its target in the first halfword.
  if (format_version_ == OF_VERSION_QVCOFF_0)
    header.f_target = header.f_magic;
  header_ = header;

  memset(&optional_header_, 0, sizeof optional_header_);
  // A failed read of the optional header is not reported; it simply stays zeroed.
  if (header_.f_opthdr == QVCOFF_AOUTHDR_SIZE) {
    DATA_MAP optional;
    if (get_file_data(optional, header_size, QVCOFF_AOUTHDR_SIZE) == 0) {
      optional.read_bytes(&optional_header_, QVCOFF_AOUTHDR_SIZE);
      if (needs_swap())
        swap_record(optional_header_);
    }
  }

  QVCOFF_SECTION_TABLE *sections = get_qvcoff_section_table();
  // Section headers follow the declared optional header size, whatever it is: version 1 with a
  // 28-byte optional header puts them at 22 + 28 = 50.
  sections->load_headers(header_size + header_.f_opthdr, sections->get_entry_size(),
                         header_.f_nscns);

  // The string table is found before the symbols are taken; without symbols its start depends on
  // the section headers just loaded.
  load_string_table();

  // A file without a symbol table has offset 0 there, whatever the count
  // says: the bytes at 0 are the file header, not symbols.
  if (header_.f_symptr == 0)
    return 0;
  // An offset equal to the object size passes and yields an empty symbol view.
  if (header_.f_symptr > size_) {
    report(OF_STATUS_FORMAT, "invalid symbol table offset 0x%08x", header_.f_symptr);
    return 1;
  }
  // The view holds only what the file has of the claimed entries.
  symbols_.set_byte_order(int(byte_order_));
  // The 64-bit product keeps a large f_nsyms from wrapping the length.
  get_object_data(symbols_, header_.f_symptr, uint64_t(header_.f_nsyms) * QVCOFF_SYMENT_SIZE);
  return 0;
}

// The block that starts last decides the end, plus its own length: data at 0x100 of 0x40 units
// with width 16 and relocations at 0x200 with 3 entries of 12 bytes give 0x200 + 36 = 0x224.
// Starting from the end of the headers, a file whose blocks all start at or before it answers that
// end.
uint64_t QVCOFF_FILE::end_of_section_blocks() {
  uint64_t end = uint64_t(file_header_size()) + header_.f_opthdr;
  uint64_t length = 0;
  QVCOFF_SECTION_TABLE *sections = get_qvcoff_section_table();
  // Sections past the end of the file are zero records, which end nothing.
  for (uint32_t i = 0; i < sections->get_num_sections(); i = sections->next_distinct(i)) {
    QVCOFF_SECTION *section = sections->get_qvcoff_section(i);
    if (section == nullptr)
      continue;
    const QVCOFF_SCNHDR &h = section->header;
    // Only a strictly greater start replaces end, so of two blocks at the same offset the first
    // one seen sets the length.
    if (h.s_scnptr > end) {
      end = h.s_scnptr;
      // The width counts in whole bytes here.
      length = uint64_t(h.s_size) * (section->get_memory_width() / 8);
    }
    if (h.s_relptr > end) {
      end = h.s_relptr;
      length = uint64_t(h.s_nreloc) * relocation_size();
    }
    if (h.s_lnnoptr > end) {
      end = h.s_lnnoptr;
      length = uint64_t(h.s_nlnno) * QVCOFF_LINENO_SIZE;
    }
  }
  return end + length;
}

// With symbols at 0x400 and 10 entries the table starts at 0x400 + 10 * 18 = 0x4B4.
void QVCOFF_FILE::load_string_table() {
  // Sums are taken in 64 bits: a start that a 32-bit sum would wrap back
  // into the object lies past its end.
  uint64_t start = header_.f_symptr != 0
                       ? uint64_t(header_.f_symptr) + uint64_t(header_.f_nsyms) * QVCOFF_SYMENT_SIZE
                       : end_of_section_blocks();
  // A start at or past the end means no string table: nothing is reported and the offset stays 0.
  if (start >= size_)
    return;

  DATA_MAP length_word;
  length_word.set_byte_order(int(byte_order_));
  if (get_file_data(length_word, uint32_t(start), 4) != 0)
    return;
  // The length counts from start and includes this word itself, since strings_ below covers start
  // to start + length.
  uint32_t length = length_word.read_u32();
  if (start + length > size_) {
    report(OF_STATUS_FORMAT, "invalid string table size %ld", long(length));
    return;
  }
  // The offset is recorded only once the size is known to fit in the object.
  string_table_offset_ = uint32_t(start);
  // A string table made while the sections were read above holds a copy of
  // the empty bytes; clearing it lets it copy the real ones.
  if (string_table_ != nullptr)
    string_table_->clear();
  strings_.set_byte_order(int(byte_order_));
  get_file_data(strings_, uint32_t(start), length);

  // Without a symbol table the sections were read above, before their
  // names could be looked up.
  if (header_.f_symptr == 0 && sections_ != nullptr)
    sections_->rename_sections();
}

// A null file gives null without any report.
QVCOFF_FILE *qvcoff_interface(OBJECT_FILE *file) {
  QVCOFF_FILE *qvcoff = dynamic_cast<QVCOFF_FILE *>(file);
  if (qvcoff == nullptr && file != nullptr)
    file->report(OF_STATUS_FORMAT, "attempting to get QV-COFF interface for non-QV-COFF file");
  return qvcoff;
}

} // namespace OFE
