//===- of_string_table.h - String tables ----------------------------------===//
//
// A string table is a run of NUL-terminated strings addressed by byte
// offset. OF_STRING_TABLE_MANAGER reads them from a DATA_MAP that its owner
// keeps (an ELF section's contents, the QV-COFF file's string table);
// OF_STRING_TABLE adds the state machine shared by the library's tables.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_state_machine.h"

#include <cstdint>
#include <memory>
#include <vector>

class DATA_MAP;

namespace OFE {

class OF_STRING_TABLE_MANAGER {
public:
  // strings is the owner's map of the table's bytes; it must outlive this.
  explicit OF_STRING_TABLE_MANAGER(DATA_MAP *strings);
  virtual ~OF_STRING_TABLE_MANAGER();

  // --- Virtual operations, in their slot order -----------------------------

  // The table's name: "" here, the section's name for a section's table.
  virtual const char *get_name();
  // The NUL-terminated string at offset: null when offset is not below the
  // size of the table's bytes; "" when the string runs past the end of the
  // table. Valid until the table's bytes change.
  virtual const char *get_string(uint32_t offset);
  // Drops the bytes unless they were written to; they are read again when
  // next needed.
  virtual void release();
  // Empties the table.
  virtual void clear();

  // The same answer as get_string, but from a copy of the table's bytes
  // taken on first use and kept as long as this table: names read from a
  // file point here instead of being copied one by one.
  const char *get_stable_string(uint32_t offset);

protected:
  DATA_MAP *strings_;

private:
  // The copy of the bytes (plus a NUL) and where its last NUL lies.
  std::vector<char> snapshot_;
  bool has_snapshot_ = false;
  uint64_t snapshot_size_ = 0;  // the table's size when the copy was taken
  uint64_t last_nul_ = 0;       // index of the last NUL in the copy + 1; 0 when none
  // Copies taken before a clear, kept because names may still point there.
  std::vector<std::unique_ptr<std::vector<char>>> retired_;
};

class OF_STRING_TABLE : public OF_STRING_TABLE_MANAGER, public OF_STATE_MACHINE {
public:
  OF_STRING_TABLE(OBJECT_FILE *owner, DATA_MAP *strings);
  ~OF_STRING_TABLE() override;
};

} // namespace OFE
