//===- of_symbol_table.cpp - The symbols of an object file ----------------===//

#include "ofe/of_symbol_table.h"

#include "ofe/object_file.h"
#include "ofe/of_symbol.h"

#include <cstring>

namespace OFE {

OF_SYMBOL_TABLE::OF_SYMBOL_TABLE(OBJECT_FILE *owner) : OF_STATE_MACHINE(owner) {}

OF_SYMBOL_TABLE::~OF_SYMBOL_TABLE() {
  symbols_.for_each([](OF_SYMBOL *symbol) { delete symbol; });
}

const char *OF_SYMBOL_TABLE::get_name() { return ""; }

OF_SYMBOL *OF_SYMBOL_TABLE::get_symbol(uint32_t index) {
  if (index >= get_num_symbols())
    return nullptr;
  // load_symbol is expected to store the symbol; on failure the slot stays null, null is returned
  // and a later call tries again.
  if (symbols_.get(index) == nullptr)
    load_symbol(index);
  return symbols_.get(index);
}

OF_SYMBOL *OF_SYMBOL_TABLE::find_symbol(const char *name, uint32_t start) {
  // get_next_index is virtual, so the search also honours a subclass that skips auxiliary entries
  // or a zero run.
  for (uint32_t i = start; i < get_num_symbols(); i = get_next_index(i)) {
    OF_SYMBOL *symbol = get_symbol(i);
    if (symbol != nullptr && strcmp(symbol->name != nullptr ? symbol->name : "", name) == 0)
      return symbol;
  }
  return nullptr;
}

uint32_t OF_SYMBOL_TABLE::get_next_index(uint32_t index) {
  // Saturates instead of wrapping to 0, so a walk with i < get_num_symbols() ends even at the
  // largest index.
  return index == UINT32_MAX ? index : index + 1;
}

OF_SYMBOL *OF_SYMBOL_TABLE::add_symbol(const char *name) {
  if (require_at_most(OF_STATE_LOCKED) != 0)
    return nullptr;
  // At UINT32_MAX entries no index is left for a new symbol, and count_ would wrap.
  if (count_ == UINT32_MAX) {
    if (owner_ != nullptr)
      owner_->report(OF_STATUS_MISUSE, "symbol table \"%s\" cannot hold another symbol",
                     get_name());
    return nullptr;
  }
  OF_SYMBOL *symbol = create_symbol(count_);
  // Without memory for the record the table is left as it was.
  if (symbol == nullptr)
    return nullptr;
  symbol->set_name_copy(name);
  // Stored under the old count_ before it grows, so the new symbol's index equals
  // get_num_symbols() as it was on entry.
  store_symbol(count_, symbol);
  ++count_;
  return symbol;
}

int OF_SYMBOL_TABLE::mark_symbol(uint32_t index) {
  if (index >= get_num_symbols()) {
    if (owner_ != nullptr)
      owner_->report(OF_STATUS_MISUSE, "symbol index %u is out of range for symbol table \"%s\"",
                     index, get_name());
    return -1;
  }
  // One bit per symbol: index 13 is byte 1, bit 5, mask 0x20.
  uint64_t byte = index / 8;
  if (marks_.size() <= byte) {
    // Grow the bit map with zero bytes up to the one needed.
    marks_.set_cursor(marks_.size());
    while (marks_.size() <= byte)
      marks_.write_u8(0);
  }
  // A read-modify-write of one byte: the cursor is set again so the write lands on the byte just
  // read, which keeps the other seven marks.
  marks_.set_cursor(byte);
  uint8_t bits = marks_.read_u8();
  marks_.set_cursor(byte);
  marks_.write_u8(uint8_t(bits | (1u << (index % 8))));
  return 0;
}

bool OF_SYMBOL_TABLE::is_marked(uint32_t index) {
  uint64_t byte = index / 8;
  // Bytes that mark_symbol never grew read as unmarked.
  if (byte >= marks_.size())
    return false;
  marks_.set_cursor(byte);
  return (marks_.read_u8() >> (index % 8)) & 1;
}

uint32_t OF_SYMBOL_TABLE::get_num_symbols() { return count_; }

uint32_t OF_SYMBOL_TABLE::get_entry_size() { return entry_size_; }

int OF_SYMBOL_TABLE::load_all() {
  for (uint32_t i = 0; i < get_num_symbols(); i = get_next_index(i))
    get_symbol(i);
  return 0;
}

OF_SECTION_TABLE *OF_SYMBOL_TABLE::get_section_table() {
  return owner_ != nullptr ? owner_->get_section_table() : nullptr;
}

void OF_SYMBOL_TABLE::hold_entries(DATA_MAP &raw, uint32_t claimed) {
  raw.data();
  // Rounded up so that a partly held entry counts: 40 bytes with 16-byte entries give (40 + 15) /
  // 16 = 3 entries, at 0, 16 and 32.
  uint64_t held = (raw.stored_length() + entry_size_ - 1) / entry_size_;
  // Never more than the claimed count, however many bytes the file holds.
  held_ = held < claimed ? uint32_t(held) : claimed;
  // Symbols of the entries the file holds are kept in a vector, any others
  // in a map.
  symbols_.reset(held_);
}

uint32_t OF_SYMBOL_TABLE::step_over_uniform_run(uint32_t index, uint32_t from,
                                                uint32_t end) const {
  uint64_t next = uint64_t(index) + 1;
  // The same stepping as OF_SECTION_TABLE::next_distinct, with the run passed in. For the run [3,
  // 10), index 3 goes to the first symbol made between them or else to 10, and the last index is
  // clamped to UINT32_MAX.
  if (index >= from && next < end)
    return symbols_.next_sparse_after(index, end);
  return next > UINT32_MAX ? UINT32_MAX : uint32_t(next);
}

} // namespace OFE
