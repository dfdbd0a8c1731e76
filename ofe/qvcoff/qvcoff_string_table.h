//===- qvcoff_string_table.h - The string table of a QV-COFF file ---------===//
//
// The string table begins with a 32-bit length (the length word included)
// followed by NUL-terminated strings; offsets count from the length word, so
// the first string is at offset 4. The bytes are the file's string-table
// map; an offset at or past the table's length names no string.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_string_table.h"

namespace OFE {

class QVCOFF_FILE;

class QVCOFF_STRING_TABLE : public OF_STRING_TABLE {
public:
  explicit QVCOFF_STRING_TABLE(QVCOFF_FILE *file);
  ~QVCOFF_STRING_TABLE() override;

  // Where the table starts, from the object's start; 0 when the file has
  // none.
  uint32_t get_offset() const;

private:
  QVCOFF_FILE *qvcoff_;
};

} // namespace OFE
