//===- qvcoff_section_table.h - The section headers of a QV-COFF file -----===//
//
// The section headers follow the file header and the optional header: 40
// bytes each in versions 0 and 1, 48 in version 2. load_headers takes them
// as a lazy view of the file; a section is decoded when first asked for.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_section_table.h"
#include "ofe/qvcoff/qvcoff_format.h"

namespace OFE {

class QVCOFF_FILE;
class QVCOFF_SECTION;

class QVCOFF_SECTION_TABLE : public OF_SECTION_TABLE {
public:
  explicit QVCOFF_SECTION_TABLE(QVCOFF_FILE *file);
  ~QVCOFF_SECTION_TABLE() override;

  // --- OF_SECTION_TABLE operations, in their slot order --------------------
  // Appends an empty section named name (cut to 8 characters in versions 0
  // and 1). Requires at most "locked". Null (status 5) once the table holds
  // 65533 sections, the most a symbol's section number can name.
  OF_SECTION *add_section(const char *name) override;
  // 40, 40 or 48 by version; 0 after status 3 "Invalid QV-COFF version" for
  // any other version.
  uint32_t get_entry_size() override;
  void clear() override;
  OF_SECTION *create_section(uint32_t index) override;
  // Takes count headers of entry_size bytes at offset from the object's
  // start. 0; -1 when the file cannot be read.
  int load_headers(uint32_t offset, uint32_t entry_size, uint32_t count) override;
  int read_section(uint32_t index) override;

  QVCOFF_SECTION *get_qvcoff_section(uint32_t index);
  // Names every section made so far again (the string table may have
  // arrived since they were read).
  void rename_sections();
  // Where the first section header lies, from the object's start.
  uint32_t get_offset() const { return offset_; }

private:
  // The name the header gives: inline bytes, or (version 2) a string-table
  // offset. Null when the string table has no string there.
  void assign_name(QVCOFF_SECTION *section);

  QVCOFF_FILE *qvcoff_;
  uint32_t offset_ = 0;
};

} // namespace OFE
