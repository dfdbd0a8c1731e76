//===- of_section_table.h - The sections of an object file ----------------===//
//
// The section table knows how many sections its file has and reads each one
// when it is first asked for. The format subclass reads the header table and
// decodes the sections.
//
// A header may claim many more sections than the file holds. Sections whose
// headers lie wholly past the end of the file all read as the same zero
// record, so searches look at the first of them only, and nothing is sized
// by the claimed count.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/lazy_slots.h"
#include "ofe/of_state_machine.h"
#include "support/data_map.h"

#include <cstdint>

namespace OFE {

class OF_SECTION;

class OF_SECTION_TABLE : public OF_STATE_MACHINE {
public:
  explicit OF_SECTION_TABLE(OBJECT_FILE *owner);
  // Deletes the sections it made.
  ~OF_SECTION_TABLE() override;

  // --- Virtual operations, in their slot order -----------------------------

  // The section at index, read on first access; null when index is not below
  // get_num_sections.
  virtual OF_SECTION *get_section(uint32_t index);
  // The first section from index first on whose name is name (a section
  // without a name counts as ""); null when none.
  virtual OF_SECTION *find_section(const char *name, uint32_t first = 0);
  // Appends a new empty section named name; null (with a message) when the
  // table cannot take one.
  virtual OF_SECTION *add_section(const char *name) = 0;
  // Reads every section (of the zero records past the end of the file, the
  // first one stands for all). Returns 0.
  virtual int read_all();
  virtual bool is_all_read();
  virtual uint32_t get_num_sections();
  // Size of one section header in the file.
  virtual uint32_t get_entry_size() = 0;
  // Deletes every section and forgets the header table.
  virtual void clear();
  // A new empty section object of the format's class for index.
  virtual OF_SECTION *create_section(uint32_t index) = 0;
  // Takes the header table (count headers of entry_size bytes at offset from
  // the object's start). 0 on success, -1 when the file cannot be read.
  virtual int load_headers(uint32_t offset, uint32_t entry_size, uint32_t count) = 0;
  // Reads the section at index into the table. 0 on success.
  virtual int read_section(uint32_t index) = 0;

  // The section at index if it has been made, without reading it.
  OF_SECTION *peek_section(uint32_t index) const { return sections_.get(index); }
  // The index to look at after index when every section is to be seen once:
  // index + 1, except that in the run of zero records past the end of the
  // file only the first one is visited.
  uint32_t next_distinct(uint32_t index) const;

protected:
  void store_section(uint32_t index, OF_SECTION *section) { sections_.set(index, section); }
  // Sets the run [from, end) of sections that read as identical zero
  // records, and sizes the store for the sections before it.
  void set_uniform_run(uint32_t from, uint32_t end);
  // Reads the header table (count headers of entry_size bytes at offset from
  // the object's start) into headers_, in the file's data byte order, and
  // sizes the store: only the headers that start within the bytes the file
  // holds can differ from a zero record, so the store is sized by them,
  // never by the count. 0 on success, -1 (no sections) when the file cannot
  // be read.
  int read_headers(uint32_t offset, uint32_t entry_size, uint32_t count);

  uint32_t num_sections_ = 0;
  LAZY_SLOTS<OF_SECTION> sections_;
  DATA_MAP headers_;
  bool all_read_ = false;
  uint32_t uniform_from_ = 0;
  uint32_t uniform_end_ = 0;
};

} // namespace OFE
