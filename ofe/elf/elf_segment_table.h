//===- elf_segment_table.h - The program headers of an ELF file -----------===//
//
// Relocatable objects have none; for other files load keeps the program
// headers, decoded, for the rest of the library. Only the headers that start
// within the bytes the file holds are kept: the others read as zero records.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/elf/elf_format.h"

#include <cstdint>
#include <vector>

namespace OFE {

class ELF_FILE;

class ELF_SEGMENT_TABLE {
public:
  explicit ELF_SEGMENT_TABLE(ELF_FILE *file);

  // Empties the table, then takes count headers of entry_size bytes at offset
  // from the object's start. 0 on success, -1 when the file cannot be read.
  int load(uint32_t offset, uint32_t entry_size, uint32_t count);

  uint32_t get_num_segments() const { return count_; }
  // Header index in the host's byte order; a zero record past the headers
  // the file holds or the count.
  Elf32_Phdr get_segment(uint32_t index) const;

private:
  ELF_FILE *file_;
  uint32_t offset_ = 0;
  uint32_t entry_size_ = 0;
  uint32_t count_ = 0;
  std::vector<Elf32_Phdr> held_;
};

} // namespace OFE
