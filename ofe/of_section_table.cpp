//===- of_section_table.cpp - The sections of an object file --------------===//

#include "ofe/of_section_table.h"

#include "ofe/object_file.h"
#include "ofe/of_section.h"

#include <cstring>

namespace OFE {

OF_SECTION_TABLE::OF_SECTION_TABLE(OBJECT_FILE *owner) : OF_STATE_MACHINE(owner) {}

OF_SECTION_TABLE::~OF_SECTION_TABLE() {
  // The table owns the sections in its store and deletes each one here.
  sections_.for_each([](OF_SECTION *section) { delete section; });
}

OF_SECTION *OF_SECTION_TABLE::get_section(uint32_t index) {
  if (index >= num_sections_)
    return nullptr;
  // Only an empty slot triggers a read; when read_section stores nothing the slot stays null, so
  // null is returned and the next call tries again.
  if (sections_.get(index) == nullptr)
    read_section(index);
  return sections_.get(index);
}

OF_SECTION *OF_SECTION_TABLE::find_section(const char *name, uint32_t first) {
  // Stepping with next_distinct compares only the first of the zero records past the end of the
  // file, so a search costs what the file holds rather than the claimed count.
  for (uint32_t i = first; i < num_sections_; i = next_distinct(i)) {
    OF_SECTION *section = get_section(i);
    if (section != nullptr && strcmp(section->get_name(), name) == 0)
      return section;
  }
  return nullptr;
}

int OF_SECTION_TABLE::read_all() {
  for (uint32_t i = 0; i < num_sections_; i = next_distinct(i))
    get_section(i);
  // Set even when some sections could not be read.
  all_read_ = true;
  return 0;
}

bool OF_SECTION_TABLE::is_all_read() { return all_read_; }

uint32_t OF_SECTION_TABLE::get_num_sections() { return num_sections_; }

void OF_SECTION_TABLE::clear() {
  sections_.for_each([](OF_SECTION *section) { delete section; });
  // The store is emptied after the deletes so that no slot keeps a pointer to a freed section.
  sections_.reset(0);
  headers_.clear();
  num_sections_ = 0;
  all_read_ = false;
  uniform_from_ = uniform_end_ = 0;
}

void OF_SECTION_TABLE::set_uniform_run(uint32_t from, uint32_t end) {
  uniform_from_ = from;
  uniform_end_ = end;
  sections_.reset(from);
}

int OF_SECTION_TABLE::read_headers(uint32_t offset, uint32_t entry_size, uint32_t count) {
  num_sections_ = count;
  headers_.set_byte_order(int(owner_->get_data_byte_order()));
  // The product is taken in 64 bits: a count of 0x10000 with 0x10000-byte entries would wrap to 0
  // in 32 bits. On failure the table claims no sections.
  if (owner_->get_object_data(headers_, offset, uint64_t(count) * entry_size) != 0) {
    num_sections_ = 0;
    return -1;
  }
  headers_.data();
  uint64_t held = headers_.stored_length();
  // Headers that begin inside the held bytes may differ. With 100 bytes held and 40-byte entries,
  // (100 + 39) / 40 = 3 headers start at 0, 40 and 80, so a count of 10 gives the zero run [3,
  // 10). An entry size of 0 starts the run at 0.
  uint64_t distinct = entry_size == 0 ? 0 : (held + entry_size - 1) / entry_size;
  set_uniform_run(distinct < count ? uint32_t(distinct) : count, count);
  return 0;
}

uint32_t OF_SECTION_TABLE::next_distinct(uint32_t index) const {
  uint64_t next = uint64_t(index) + 1;
  if (index >= uniform_from_ && next < uniform_end_) {
    // Skip the identical zero records, but not a section that was made in
    // their place since.
    return sections_.next_sparse_after(index, uniform_end_);
  }
  // Clamped so that index UINT32_MAX does not wrap to 0 and restart a walk bounded by i <
  // num_sections_.
  return next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
}

} // namespace OFE
