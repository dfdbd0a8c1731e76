//===- of_section.h - One section of an object file -----------------------===//
//
// A section has a name, an index in its file's section table and raw data,
// which stays a lazy view of the file until it is read. The format subclass
// adds the header record and the one table (string or symbol table) that the
// section's type gives it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_state_machine.h"
#include "support/data_map.h"

#include <cstdint>

namespace OFE {

class OF_SECTION_TABLE;

class OF_SECTION : public OF_STATE_MACHINE {
public:
  OF_SECTION(OBJECT_FILE *owner, OF_SECTION_TABLE *table, uint32_t index);
  ~OF_SECTION() override;

  // The section's name; "" when it has none.
  virtual const char *get_name();
  // Gives the section a copy of name (null: no name). Requires at most
  // "locked"; -1 otherwise.
  virtual int set_name(const char *name);
  virtual uint32_t get_index();
  // Whether the section occupies bytes in the file.
  virtual bool has_file_data() = 0;
  // Size in the section's address units.
  virtual uint64_t get_size() = 0;

  // The name as stored: null when the section has none.
  const char *get_name_or_null() const { return name_; }
  OF_SECTION_TABLE *get_table() const { return table_; }
  // The raw contents: a lazy view of the file for a section read from one.
  DATA_MAP &data() { return data_; }

protected:
  // Names read from a file point into their string table's snapshot, which
  // lives as long as the file: a name read from a file costs no copy, so a
  // table of names cannot be multiplied by the number of sections or
  // symbols that refer to it.
  void borrow_name(const char *name);
  void drop_name();

  OF_SECTION_TABLE *table_;
  char *name_ = nullptr;
  bool owns_name_ = false;
  DATA_MAP data_;
  uint32_t index_;
};

} // namespace OFE
