//===- of_string_table.cpp - String tables --------------------------------===//

#include "ofe/of_string_table.h"

#include "support/data_map.h"

#include <cstring>

namespace OFE {

OF_STRING_TABLE_MANAGER::OF_STRING_TABLE_MANAGER(DATA_MAP *strings) : strings_(strings) {}

OF_STRING_TABLE_MANAGER::~OF_STRING_TABLE_MANAGER() = default;

const char *OF_STRING_TABLE_MANAGER::get_name() { return ""; }

const char *OF_STRING_TABLE_MANAGER::get_string(uint32_t offset) {
  if (offset >= strings_->size())
    return nullptr;
  strings_->set_cursor(offset);
  return strings_->read_string();
}

void OF_STRING_TABLE_MANAGER::release() {
  if (!strings_->is_modified())
    strings_->unload();
}

void OF_STRING_TABLE_MANAGER::clear() {
  strings_->clear();
  if (has_snapshot_) {
    retired_.push_back(std::make_unique<std::vector<char>>(std::move(snapshot_)));
    snapshot_.clear();
    has_snapshot_ = false;
  }
}

const char *OF_STRING_TABLE_MANAGER::get_stable_string(uint32_t offset) {
  if (!has_snapshot_) {
    const uint8_t *bytes = strings_->data();
    uint64_t stored = strings_->stored_length();
    snapshot_.assign(bytes, bytes + stored);
    snapshot_.push_back('\0');
    snapshot_size_ = strings_->size();
    last_nul_ = 0;
    for (uint64_t i = stored; i-- > 0;)
      if (snapshot_[i] == '\0') {
        last_nul_ = i + 1;
        break;
      }
    has_snapshot_ = true;
  }
  uint64_t stored = snapshot_.size() - 1;
  if (offset >= snapshot_size_)
    return nullptr;
  // Past the bytes the file holds the table reads as zeros.
  if (offset >= stored)
    return &snapshot_[stored];
  // A string without a NUL of its own is still ended by the zeros that
  // follow it when the table goes on past the stored bytes; at the very end
  // of the table it reads as "".
  if (offset >= last_nul_ && stored >= snapshot_size_)
    return &snapshot_[stored];
  return &snapshot_[offset];
}

OF_STRING_TABLE::OF_STRING_TABLE(OBJECT_FILE *owner, DATA_MAP *strings)
    : OF_STRING_TABLE_MANAGER(strings), OF_STATE_MACHINE(owner) {}

OF_STRING_TABLE::~OF_STRING_TABLE() = default;

} // namespace OFE
