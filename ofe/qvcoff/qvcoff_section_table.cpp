//===- qvcoff_section_table.cpp - The section headers of a QV-COFF file ---===//

#include "ofe/qvcoff/qvcoff_section_table.h"

#include "ofe/machine_db/of_machine_db.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/qvcoff/qvcoff_section.h"
#include "ofe/qvcoff/qvcoff_string_table.h"

#include <cstring>

namespace OFE {

namespace {
// Section numbers 0xFFFE and 0xFFFF mark debug and absolute symbols, and a
// section number is its index + 1.
constexpr uint32_t kMaxSections = 65533;
} // namespace

QVCOFF_SECTION_TABLE::QVCOFF_SECTION_TABLE(QVCOFF_FILE *file)
    : OF_SECTION_TABLE(file), qvcoff_(file) {}

QVCOFF_SECTION_TABLE::~QVCOFF_SECTION_TABLE() = default;

uint32_t QVCOFF_SECTION_TABLE::get_entry_size() {
  uint32_t size = qvcoff_section_header_size(qvcoff_->get_format_version());
  if (size == 0)
    qvcoff_->report(OF_STATUS_FORMAT, "Invalid QV-COFF version");
  return size;
}

void QVCOFF_SECTION_TABLE::clear() {
  OF_SECTION_TABLE::clear();
  offset_ = 0;
}

OF_SECTION *QVCOFF_SECTION_TABLE::create_section(uint32_t index) {
  return new QVCOFF_SECTION(qvcoff_, this, index);
}

QVCOFF_SECTION *QVCOFF_SECTION_TABLE::get_qvcoff_section(uint32_t index) {
  return static_cast<QVCOFF_SECTION *>(get_section(index));
}

int QVCOFF_SECTION_TABLE::load_headers(uint32_t offset, uint32_t entry_size, uint32_t count) {
  // Sections decoded from an earlier table are dropped first. With no headers, the table stays
  // empty and its offset stays 0.
  clear();
  if (count == 0 || entry_size == 0)
    return 0;
  offset_ = offset;
  return read_headers(offset, entry_size, count);
}

int QVCOFF_SECTION_TABLE::read_section(uint32_t index) {
  // Returns -1 when there is no file or the index is past the header count. A section already
  // decoded returns 0 and is not read again.
  if (qvcoff_->get_file() == nullptr || index >= num_sections_)
    return -1;
  if (peek_section(index) != nullptr)
    return 0;
  QVCOFF_SECTION *section = static_cast<QVCOFF_SECTION *>(create_section(index));
  // The section is stored before decoding. Every later step fills this same object in place
  // through h.
  store_section(index, section);
  QVCOFF_SCNHDR &h = section->header;

  // A header that runs past the end of the table reads as zeros.
  uint32_t entry_size = get_entry_size();
  // Headers sit entry_size apart: index 3 starts at byte 3 * 48 = 144 in version 2, and at 3 * 40
  // = 120 in versions 0 and 1.
  headers_.set_cursor(uint64_t(index) * entry_size);
  if (entry_size == QVCOFF_SCNHDR_SIZE) {
    headers_.read_bytes(&h, sizeof h);
    if (qvcoff_->needs_swap())
      swap_record(h);
  } else {
    // A 40-byte header is swapped in its own layout and then widened field by field. It has no
    // mwidth, so that field is set to 0, and get_memory_width then uses the machine database's
    // default.
    QVCOFF_SCNHDR_V0 narrow;
    headers_.read_bytes(&narrow, sizeof narrow);
    if (qvcoff_->needs_swap())
      swap_record(narrow);
    memcpy(h.s_name, narrow.s_name, sizeof h.s_name);
    h.s_paddr = narrow.s_paddr;
    h.s_vaddr = narrow.s_vaddr;
    h.s_size = narrow.s_size;
    h.s_scnptr = narrow.s_scnptr;
    h.s_relptr = narrow.s_relptr;
    h.s_lnnoptr = narrow.s_lnnoptr;
    h.s_nreloc = narrow.s_nreloc;
    h.s_nlnno = narrow.s_nlnno;
    h.s_flags = narrow.s_flags;
    h.s_mwidth = 0;
    h.s_reserved = narrow.s_reserved;
    h.s_page = narrow.s_page;
  }

  // An empty section has no data, wherever its header says it lies.
  if (h.s_size == 0)
    h.s_scnptr = 0;
  // Raw data is mapped only when has_file_data holds. Its length, from get_raw_data_bytes, needs
  // the size and memory width already in the header.
  if (section->has_file_data())
    qvcoff_->get_object_data(section->data(), h.s_scnptr, section->get_raw_data_bytes());
  section->data().set_byte_order(
      int(qvcoff_->get_machine_db()->get_section_data_byte_order(section)));

  assign_name(section);

  // Relocation and line-number entries are decoded by their own tables.
  section->relocations().set_byte_order(int(qvcoff_->get_data_byte_order()));
  // Entries are sized by count: 3 relocations take 3 * relocation_size() bytes at s_relptr,
  // computed in 64 bits.
  qvcoff_->get_object_data(section->relocations(), h.s_relptr,
                           uint64_t(h.s_nreloc) * qvcoff_->relocation_size());
  section->line_numbers().set_byte_order(int(qvcoff_->get_data_byte_order()));
  qvcoff_->get_object_data(section->line_numbers(), h.s_lnnoptr,
                           uint64_t(h.s_nlnno) * QVCOFF_LINENO_SIZE);
  return 0;
}

void QVCOFF_SECTION_TABLE::assign_name(QVCOFF_SECTION *section) {
  const QVCOFF_SCNHDR &h = section->header;
  uint32_t first_word;
  uint32_t offset;
  // memcpy reads the two 32-bit halves of the 8-byte name field whatever their alignment.
  memcpy(&first_word, h.s_name, sizeof first_word);
  memcpy(&offset, h.s_name + 4, sizeof offset);
  // Only version 2 can name a section in the string table.
  if (qvcoff_->get_format_version() != OF_VERSION_QVCOFF_2 || first_word != 0) {
    section->take_inline_name(h.s_name);
    return;
  }
  section->take_table_name(qvcoff_->get_string_table()->get_stable_string(offset));
}

void QVCOFF_SECTION_TABLE::rename_sections() {
  // Only sections already made are renamed; the others get their names when read_section decodes
  // them.
  sections_.for_each([this](OF_SECTION *section) {
    assign_name(static_cast<QVCOFF_SECTION *>(section));
  });
}

OF_SECTION *QVCOFF_SECTION_TABLE::add_section(const char *name) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return nullptr;
  // Index 65532, the 65533rd section, is the last allowed. A further call returns null without
  // changing the count.
  if (num_sections_ >= kMaxSections) {
    qvcoff_->report(OF_STATUS_MISUSE, "Attempt to create too many QV COFF sections");
    return nullptr;
  }
  uint32_t index = num_sections_;
  QVCOFF_SECTION *section = static_cast<QVCOFF_SECTION *>(create_section(index));
  store_section(index, section);
  ++num_sections_;
  // The section is counted before the name goes through QVCOFF_SECTION::set_name, so in versions 0
  // and 1 the name is cut to 8 characters. Whatever set_name returns, the section stays added.
  section->set_name(name);
  section->data().set_byte_order(
      int(qvcoff_->get_machine_db()->get_section_data_byte_order(section)));
  return section;
}

} // namespace OFE
