//===- elf_file.h - An ELF object file ------------------------------------===//
//
// ELF_FILE reads the ELF header when it is loaded, takes the section header
// table (read section by section on demand) and the program headers, and
// finds the symbol table by the name ".symtab". A file whose class byte says
// 64-bit is read with the 64-bit records, any other with the 32-bit ones;
// either way the records are held in their 32-bit form (elf_format.h).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/elf/elf_format.h"
#include "ofe/object_file.h"

namespace OFE {

class ELF_SECTION_TABLE;
class ELF_SEGMENT_TABLE;

class ELF_FILE : public OBJECT_FILE {
public:
  // A new file has the header of an empty relocatable file of the
  // descriptor's machine.
  explicit ELF_FILE(OF_FILE_DESCRIPTOR descriptor);
  ~ELF_FILE() override;

  // --- OBJECT_FILE operations, in their slot order -------------------------
  uint32_t get_format_version() override;
  uint32_t get_file_type() override;
  int set_file_type(uint32_t type) override;
  uint32_t get_format_specific() override;
  // e_machine as an OF_MACHINE_ID; an unlisted value v gives 0x10000 + v.
  uint32_t get_machine() override;
  uint32_t get_entry() override;
  int set_entry(uint32_t entry) override;
  uint32_t get_byte_order() override;
  int set_byte_order(uint32_t byte_order) override;
  uint32_t get_data_byte_order() override;
  void reset() override;
  OF_SECTION_TABLE *get_section_table() override;
  // The symbol table of the first section named ".symtab"; when the file has
  // none, an empty ".symtab" is added. Null when that section is not a
  // symbol table (type other than SHT_SYMTAB and SHT_DYNSYM).
  OF_SYMBOL_TABLE *get_symbol_table() override;
  // Reads the header, the section header table and the program headers.
  // 0 on success, -1 when the section headers cannot be taken.
  int load(OF_FILE_DESCRIPTOR descriptor) override;

  // The header in the host's byte order.
  Elf32_Ehdr &header() { return header_; }
  ELF_SECTION_TABLE *get_elf_section_table();
  // Set while one of this file's sections makes its attached table: the
  // tables of one file may not be made from inside each other.
  bool in_attached_table = false;
  // The program headers; null until load has run.
  ELF_SEGMENT_TABLE *get_segment_table() { return segments_; }
  // Whether the file's records must be swapped to the host's byte order.
  bool needs_swap() { return get_data_byte_order() != host_byte_order_; }
  // The records the file is written in: 64-bit for ELFCLASS64, else 32-bit.
  ELF_WIDTH get_width() const { return elf_width_of_class(header_.e_ident[EI_CLASS]); }

private:
  void set_default_header();

  Elf32_Ehdr header_;
  ELF_SEGMENT_TABLE *segments_ = nullptr;
  ELF_SECTION_TABLE *sections_ = nullptr;
  uint32_t symbol_table_index_ = 0;
  // Set while get_symbol_table, get_elf_section_table make this file's tables.
  bool in_get_symbol_table_ = false;
  bool in_get_section_table_ = false;
};

// The ELF view of file, or null after status 3 "attempting to get ELF
// interface for non-ELF file" when file is not an ELF file.
ELF_FILE *elf_interface(OBJECT_FILE *file);

} // namespace OFE
