//===- elf_segment_table.cpp - The program headers of an ELF file ---------===//

#include "ofe/elf/elf_segment_table.h"

#include "ofe/elf/elf_file.h"
#include "support/data_map.h"

#include <cstring>

namespace OFE {

ELF_SEGMENT_TABLE::ELF_SEGMENT_TABLE(ELF_FILE *file) : file_(file) {}

// The old headers go first; a count of 0 leaves the table empty without touching the file.
int ELF_SEGMENT_TABLE::load(uint32_t offset, uint32_t entry_size, uint32_t count) {
  held_.clear();
  offset_ = entry_size_ = count_ = 0;
  if (count == 0)
    return 0;
  offset_ = offset;
  entry_size_ = entry_size;
  count_ = count;
  DATA_MAP map;
  map.set_byte_order(int(file_->get_data_byte_order()));
  if (file_->get_object_data(map, offset, uint64_t(count) * entry_size) != 0)
    return -1;
  map.data();
  // Rounded up, so a header that only starts within the stored bytes is still decoded, with its
  // tail as zeros: 100 bytes at 56 per entry keeps 2. An entry size of 0 keeps none.
  uint64_t held = entry_size == 0 ? 0 : (map.stored_length() + entry_size - 1) / entry_size;
  if (held > count)
    held = count;
  held_.resize(size_t(held));
  for (uint64_t i = 0; i < held; ++i) {
    // Stepping by entry_size skips any bytes past the decoded record.
    map.set_cursor(i * entry_size);
    read_record(map, file_->get_width(), file_->needs_swap(), held_[i]);
  }
  return 0;
}

Elf32_Phdr ELF_SEGMENT_TABLE::get_segment(uint32_t index) const {
  Elf32_Phdr header;
  if (index < held_.size())
    return held_[index];
  memset(&header, 0, sizeof header);
  return header;
}

} // namespace OFE
