//===- of_symbol_table.h - The symbols of an object file ------------------===//
//
// A symbol table knows how many entries its file gives it and decodes each
// symbol when get_symbol first reaches it. Walk it as the archiver does:
//
//   for (uint32_t i = 0; i < table->get_num_symbols(); i = table->get_next_index(i))
//     use(table->get_symbol(i));
//
// get_next_index steps over entries that are not symbols of their own (the
// QV-COFF auxiliary entries) and over the run of zero entries that a table
// claiming more entries than its file holds ends with: of those only the
// first is visited, since all of them read the same (an unnamed local
// undefined symbol).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/lazy_slots.h"
#include "ofe/of_state_machine.h"
#include "support/data_map.h"

#include <cstdint>

namespace OFE {

class OF_SECTION_TABLE;
class OF_SYMBOL;

class OF_SYMBOL_TABLE : public OF_STATE_MACHINE {
public:
  explicit OF_SYMBOL_TABLE(OBJECT_FILE *owner);
  // Deletes the symbols it made.
  ~OF_SYMBOL_TABLE() override;

  // --- Virtual operations, in their slot order -----------------------------
  // (progress_step and revert_step come from OF_STATE_MACHINE.)

  // The name of the table's section; "" when none.
  virtual const char *get_name();
  // The symbol at index, decoded on first access; null when index is not
  // below get_num_symbols.
  virtual OF_SYMBOL *get_symbol(uint32_t index);
  // The first symbol from index start on, stepping with get_next_index,
  // whose name is name (a symbol without a name counts as ""); null when
  // none.
  virtual OF_SYMBOL *find_symbol(const char *name, uint32_t start = 0);
  // The index of the next symbol after index; always greater than index
  // (up to the largest index).
  virtual uint32_t get_next_index(uint32_t index);
  // Appends a new symbol named name (a copy) at index get_num_symbols.
  // Requires at most "locked"; null (with a message) when the table cannot
  // take one, null alone when the memory for it cannot be had.
  virtual OF_SYMBOL *add_symbol(const char *name);
  // Sets the mark bit of a symbol. -1 (status 5) when index is not below
  // get_num_symbols.
  virtual int mark_symbol(uint32_t index);
  virtual uint32_t get_num_symbols();
  // Bytes of one entry in the file.
  virtual uint32_t get_entry_size();
  // Decodes every symbol a walk visits, then lets the raw bytes go. Returns
  // 0.
  virtual int load_all();
  // A new empty symbol of the format's class for index (name none, fields 0);
  // null when the memory for it cannot be had.
  virtual OF_SYMBOL *create_symbol(uint32_t index) = 0;
  // Decodes the symbol at index into the table. 0 on success; otherwise the
  // symbol stays absent (get_symbol gives null).
  virtual int load_symbol(uint32_t index) = 0;
  // The owner file's section table.
  virtual OF_SECTION_TABLE *get_section_table();

  bool is_marked(uint32_t index);
  // The symbol at index if it has been made, without decoding it.
  OF_SYMBOL *peek_symbol(uint32_t index) const { return symbols_.get(index); }

protected:
  void store_symbol(uint32_t index, OF_SYMBOL *symbol) { symbols_.set(index, symbol); }
  // index + 1, except inside the run [from, end) of identical zero entries,
  // where the first one stands for all: from there the walk goes on at end
  // (or at a symbol made in the run since).
  uint32_t step_over_uniform_run(uint32_t index, uint32_t from, uint32_t end) const;
  // Counts the entries (at most claimed) that start within the bytes the
  // file holds of the table, raw, into held_, and sizes the store by them:
  // reading the table costs only what the file holds of it.
  void hold_entries(DATA_MAP &raw, uint32_t claimed);

  LAZY_SLOTS<OF_SYMBOL> symbols_;
  DATA_MAP marks_;
  uint32_t count_ = 0;
  uint32_t entry_size_ = 16;
  // Entries from held_ on lie wholly past the end of the file.
  uint32_t held_ = 0;
};

} // namespace OFE
