//===- qvcoff_symbol_table.h - The symbol table of a QV-COFF file ---------===//
//
// count 18-byte entries at the header's symbol-table offset. A symbol entry
// is followed by its auxiliary entries, which count as entries but are no
// symbols of their own: get_next_index steps over them. Symbols are decoded
// one by one on first request; names come inline or from the file's string
// table.
//
// A header may claim more entries than its file holds. The entries wholly
// past the end of the file all read as the same zero entry (an unnamed
// C_NULL symbol of section 0, which no index takes), and a walk visits only
// the first of them.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_symbol_table.h"

namespace OFE {

class QVCOFF_FILE;

class QVCOFF_SYMBOL_TABLE : public OF_SYMBOL_TABLE {
public:
  // count entries at offset (from the object's start) in the file's symbol
  // bytes.
  QVCOFF_SYMBOL_TABLE(QVCOFF_FILE *file, uint32_t offset, uint32_t count);
  ~QVCOFF_SYMBOL_TABLE() override;

  // --- OF_SYMBOL_TABLE operations, in their slot order ---------------------
  // index + 1 + the auxiliary count of the symbol at index; in the run of
  // zero entries past the end of the file, the end of the table. Never
  // below index + 1, never past the largest index.
  uint32_t get_next_index(uint32_t index) override;
  // Also lets the raw bytes go; they are read again when needed.
  int load_all() override;
  OF_SYMBOL *create_symbol(uint32_t index) override;
  int load_symbol(uint32_t index) override;

  QVCOFF_FILE *get_qvcoff_file() const { return qvcoff_; }
  // Where the table lies, from the object's start.
  uint32_t get_offset() const { return offset_; }

private:
  QVCOFF_FILE *qvcoff_;
  uint32_t offset_;
};

} // namespace OFE
