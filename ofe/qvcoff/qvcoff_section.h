//===- qvcoff_section.h - One section of a QV-COFF file -------------------===//
//
// A QV-COFF section keeps its header in the 48-byte layout of version 2
// (versions 0 and 1 widen their 40-byte headers into it), in the host's byte
// order, and lazy views of its raw data, relocation entries and line-number
// entries. Sizes are counted in the section's addressable units, whose width
// in bits the header gives in version 2 and the machine database otherwise.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/of_section.h"
#include "ofe/qvcoff/qvcoff_format.h"

namespace OFE {

class QVCOFF_FILE;
class QVCOFF_SECTION_TABLE;

class QVCOFF_SECTION : public OF_SECTION {
public:
  QVCOFF_SECTION(QVCOFF_FILE *file, QVCOFF_SECTION_TABLE *table, uint32_t index);
  ~QVCOFF_SECTION() override;

  // --- OF_SECTION operations -----------------------------------------------
  // Versions 0 and 1 hold at most 8 characters: a longer name is cut to 8
  // with status 6. Requires at most "locked"; -1 otherwise.
  int set_name(const char *name) override;
  // Flags or a raw-data offset are set, and none of STYP_DSECT, STYP_NOLOAD
  // and STYP_BSS.
  bool has_file_data() override;
  // With the contents loaded, their bytes in addressable units; otherwise
  // the header's size.
  uint64_t get_size() override;

  // Bits per addressable unit: the header's mwidth in version 2 when it is
  // not 0, else the machine database's default width.
  uint32_t get_memory_width();
  // Version 2 only (status 5 and -1 otherwise). Requires at most "locked".
  int set_memory_width(uint32_t bits);
  uint32_t get_physical_address() const { return header.s_paddr; }
  int set_physical_address(uint32_t address);
  uint32_t get_virtual_address() const { return header.s_vaddr; }
  int set_virtual_address(uint32_t address);
  uint32_t get_memory_page() const { return header.s_page; }
  int set_memory_page(uint16_t page);
  uint32_t get_flags() const { return header.s_flags; }
  // Versions 0 and 1 hold 16 flag bits; more are cut with status 6.
  int set_flags(uint32_t flags);
  // 2 to the power held in flag bits 0x0F00.
  uint32_t get_alignment() const { return 1u << ((header.s_flags & STYP_ALIGN_MASK) >> 8); }
  // A power of 2 from 1 to 2^15 (the most the 4 flag bits hold); anything
  // else is refused with status 5.
  int set_alignment(uint32_t alignment);
  // index + 1, as symbols name the section.
  uint32_t get_section_number() const { return index_ + 1; }
  uint32_t get_raw_data_offset() const { return header.s_scnptr; }
  // Bytes of raw data in the file: memory width x size / 8.
  uint64_t get_raw_data_bytes();

  QVCOFF_FILE *get_qvcoff_file() const { return qvcoff_; }
  DATA_MAP &relocations() { return relocations_; }
  DATA_MAP &line_numbers() { return line_numbers_; }
  // Names read from the file: inline bytes are copied (at most 8), names
  // from the string table are borrowed from it (see OF_SECTION).
  void take_inline_name(const char *bytes);
  void take_table_name(const char *name) { borrow_name(name); }

  QVCOFF_SCNHDR header;

private:
  QVCOFF_FILE *qvcoff_;
  DATA_MAP relocations_;
  DATA_MAP line_numbers_;
};

} // namespace OFE
