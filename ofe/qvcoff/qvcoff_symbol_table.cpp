//===- qvcoff_symbol_table.cpp - The symbol table of a QV-COFF file -------===//

#include "ofe/qvcoff/qvcoff_symbol_table.h"

#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/qvcoff/qvcoff_string_table.h"
#include "ofe/qvcoff/qvcoff_symbol.h"

#include <cstring>

namespace OFE {

QVCOFF_SYMBOL_TABLE::QVCOFF_SYMBOL_TABLE(QVCOFF_FILE *file, uint32_t offset, uint32_t count)
    : OF_SYMBOL_TABLE(file), qvcoff_(file), offset_(offset) {
  entry_size_ = QVCOFF_SYMENT_SIZE;
  count_ = count;
  hold_entries(file->symbol_bytes(), count_);
}

QVCOFF_SYMBOL_TABLE::~QVCOFF_SYMBOL_TABLE() = default;

uint32_t QVCOFF_SYMBOL_TABLE::get_next_index(uint32_t index) {
  uint32_t next = step_over_uniform_run(index, held_, count_);
  OF_SYMBOL *symbol = index < count_ ? get_symbol(index) : nullptr;
  if (symbol == nullptr || next != index + 1)
    return next;
  // Step over the auxiliary entries, without wrapping past the largest
  // index.
  uint64_t after = uint64_t(index) + 1 + static_cast<QVCOFF_SYMBOL *>(symbol)->get_auxiliary_count();
  return after > UINT32_MAX ? UINT32_MAX : uint32_t(after);
}

int QVCOFF_SYMBOL_TABLE::load_all() {
  OF_SYMBOL_TABLE::load_all();
  DATA_MAP &raw = qvcoff_->symbol_bytes();
  if (!raw.is_modified())
    raw.unload();
  return 0;
}

OF_SYMBOL *QVCOFF_SYMBOL_TABLE::create_symbol(uint32_t index) {
  return new QVCOFF_SYMBOL(this, index);
}

int QVCOFF_SYMBOL_TABLE::load_symbol(uint32_t index) {
  if (qvcoff_->get_file() == nullptr || index >= count_)
    return -1;
  if (peek_symbol(index) != nullptr)
    return 0;
  QVCOFF_SYMBOL *symbol = static_cast<QVCOFF_SYMBOL *>(create_symbol(index));
  // Without memory for the record the symbol is not read, as for an entry
  // the file does not hold.
  if (symbol == nullptr)
    return -1;
  QVCOFF_SYMENT &entry = symbol->entry;

  // An entry past the bytes the file holds reads as zeros.
  DATA_MAP &raw = qvcoff_->symbol_bytes();
  raw.set_cursor(uint64_t(index) * QVCOFF_SYMENT_SIZE);
  raw.read_bytes(&entry, QVCOFF_SYMENT_SIZE);
  if (qvcoff_->needs_swap())
    swap_record(entry);

  if (entry.n.n_n.n_zeroes != 0)
    symbol->take_inline_name(entry.n.n_name);
  else
    symbol->take_table_name(qvcoff_->get_string_table()->get_stable_string(entry.n.n_n.n_offset));

  if (entry.n_numaux != 0) {
    uint32_t kind = qvcoff_auxiliary_kind(entry, qvcoff_->get_format_version());
    if (kind != AUX_NONE) {
      // The first auxiliary entry follows the symbol's own.
      QVCOFF_AUXENT &aux = symbol->first_auxiliary_entry();
      raw.read_bytes(aux.bytes, QVCOFF_AUXENT_SIZE);
      if (qvcoff_->needs_swap())
        swap_record(aux, kind);
    } else if (entry.n_sclass == C_LABEL) {
      // Labels carry no auxiliary entries of their own.
      entry.n_numaux = 0;
    } else {
      qvcoff_->report(OF_STATUS_FORMAT,
                      "unrecognized auxiliary entry for symbol \"%s\" (index = %ld, storage "
                      "class = %s)",
                      symbol->name != nullptr ? symbol->name : "", long(index),
                      qvcoff_storage_class_name(entry.n_sclass));
    }
  }
  store_symbol(index, symbol);
  return 0;
}

} // namespace OFE
