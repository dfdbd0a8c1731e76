//===- qvcoff_file.h - A QV-COFF object file ------------------------------===//
//
// QVCOFF_FILE reads the file header and the optional header when it is
// loaded, takes the section header table (decoded section by section on
// demand), finds the string table and takes the raw symbol table, whose
// entries are decoded when first asked for. The format version and the byte
// order of every record are those detection found; the reader never derives
// them again from the header.
//
// The string table follows the symbol table. A file without a symbol table
// (offset 0) keeps it after its last block of section data, relocation or
// line-number entries.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/object_file.h"
#include "ofe/qvcoff/qvcoff_format.h"
#include "support/data_map.h"

namespace OFE {

class QVCOFF_SECTION_TABLE;
class QVCOFF_STRING_TABLE;
class QVCOFF_SYMBOL_TABLE;

class QVCOFF_FILE : public OBJECT_FILE {
public:
  // A new file has the header a new file of the descriptor's version and
  // machine gets: the version word (version 0: the target id), the target
  // id, flags F_LITTLE, everything else 0.
  explicit QVCOFF_FILE(OF_FILE_DESCRIPTOR descriptor);
  ~QVCOFF_FILE() override;

  // --- OBJECT_FILE operations, in their slot order -------------------------
  uint32_t get_format_version() override;
  // 2 when F_EXEC is set, else 1 when F_RELFLG is clear, else 0.
  uint32_t get_file_type() override;
  // 1 clears F_EXEC, 2 sets it; shared object and core files, and any other
  // value, are refused with status 5 (-1).
  int set_file_type(uint32_t type) override;
  // The time stamp.
  uint32_t get_format_specific() override;
  // Also turns an executable file type back into relocatable.
  void clear_second_flag() override;
  // The header's target id as an OF_MACHINE_ID.
  uint32_t get_machine() override;
  // Whether the optional header is present.
  bool has_entry() override;
  // The optional header's entry point.
  uint32_t get_entry() override;
  // Stores the entry point in the optional header, which the file then has.
  int set_entry(uint32_t entry) override;
  // From the flags: F_LITTLE 1, F_BIG 2, else 0.
  uint32_t get_byte_order() override;
  // Clears F_LITTLE and F_BIG and sets the one asked for; other values leave
  // both clear and report status 5 "invalid endian setting" (-1).
  int set_byte_order(uint32_t byte_order) override;
  // The byte order detection found, in which every record is read.
  uint32_t get_data_byte_order() override;
  // Clears both headers and deletes every table and the raw string and
  // symbol bytes.
  void reset() override;
  OF_SECTION_TABLE *get_section_table() override;
  // The file's symbol table; a file without one (symbol-table offset 0)
  // answers an empty table.
  OF_SYMBOL_TABLE *get_symbol_table() override;
  // Reads the headers, takes the section headers, the string table and the
  // symbol table. Returns 1 when the symbol-table offset lies past the
  // object (status 3, no symbol read), otherwise 0, also after a string
  // table whose size runs past the object (status 3, no string read).
  int load(OF_FILE_DESCRIPTOR descriptor) override;

  // --- Operations of QV-COFF files -------------------------------------------
  // The name of a single header flag bit ("F_VERS0" for 0, "F_UNKNOWN" for
  // an unknown one).
  virtual const char *get_flag_name(uint32_t bit);
  virtual QVCOFF_SECTION_TABLE *create_section_table();
  virtual QVCOFF_SYMBOL_TABLE *create_symbol_table();
  virtual QVCOFF_STRING_TABLE *create_string_table();

  // The file's string table, made on first use; empty when the file has
  // none.
  QVCOFF_STRING_TABLE *get_string_table();
  QVCOFF_SECTION_TABLE *get_qvcoff_section_table();

  // Requires at most "locked"; -1 otherwise.
  int set_time_stamp(int32_t time_stamp);
  // Whether F_ICODE is set and a section named ".icode" exists.
  bool has_icode();
  // The producing tool's version from the optional header's version stamp:
  // stamps above 999 hold major * 1000 + minor, smaller ones major * 100 +
  // minor. False (nothing set) without an optional header.
  bool get_tool_version(uint32_t *major, uint32_t *minor);
  // Stores minor % 1000 + major * 1000 as the version stamp. Requires at
  // most "locked"; -1 otherwise.
  int set_tool_version(uint32_t major, uint32_t minor);

  QVCOFF_FILHDR &header() { return header_; }
  QVCOFF_AOUTHDR &optional_header() { return optional_header_; }
  // Sizes of this file's records; 0 for a version outside 1..3.
  uint32_t file_header_size() const { return qvcoff_file_header_size(format_version_); }
  uint32_t relocation_size() const { return qvcoff_relocation_size(format_version_); }
  // "0", "1" or "2", as messages name the version.
  const char *version_text() const { return qvcoff_version_text(format_version_); }
  // Whether the file's records must be swapped to the host's byte order.
  bool needs_swap() const { return byte_order_ != host_byte_order_; }
  // The raw string-table and symbol-table bytes.
  DATA_MAP &string_bytes() { return strings_; }
  DATA_MAP &symbol_bytes() { return symbols_; }
  // Where the string table starts, from the object's start (0: none).
  uint32_t get_string_table_offset() const { return string_table_offset_; }

private:
  void set_new_header();
  // Finds and reads the string table; load calls it once the section
  // headers are taken and before the symbols.
  void load_string_table();
  // Where the string table starts when the file has no symbol table: behind
  // the last block of section data, relocation or line-number entries.
  uint64_t end_of_section_blocks();

  QVCOFF_FILHDR header_;
  QVCOFF_AOUTHDR optional_header_;
  QVCOFF_SECTION_TABLE *sections_ = nullptr;
  QVCOFF_SYMBOL_TABLE *symbol_table_ = nullptr;
  QVCOFF_STRING_TABLE *string_table_ = nullptr;
  DATA_MAP strings_;
  DATA_MAP symbols_;
  uint32_t string_table_offset_ = 0;
};

// The QV-COFF view of file, or null after status 3 "attempting to get
// QV-COFF interface for non-QV-COFF file" when file is not a QV-COFF file.
QVCOFF_FILE *qvcoff_interface(OBJECT_FILE *file);

} // namespace OFE
