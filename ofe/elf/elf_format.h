//===- elf_format.h - ELF32 records and constants -------------------------===//
//
// The on-disk records of 32-bit ELF as the System V ABI defines them. The
// reader copies a record's bytes as they are and, for a file whose byte
// order is not the host's, swaps each multi-byte field in place; single-byte
// fields (e_ident, st_info, st_other) are never swapped.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace OFE {

// e_ident bytes.
enum : unsigned {
  EI_MAG0 = 0,
  EI_CLASS = 4,
  EI_DATA = 5,
  EI_VERSION = 6,
  EI_NIDENT = 16,
};
enum : uint8_t { ELFCLASS32 = 1, ELFDATA2LSB = 1, ELFDATA2MSB = 2, EV_CURRENT = 1 };
enum : uint16_t { ET_NONE = 0, ET_REL = 1 };

// Special section indices.
enum : uint32_t {
  SHN_UNDEF = 0,
  SHN_LORESERVE = 0xFF00,
  SHN_ABS = 0xFFF1,
  SHN_COMMON = 0xFFF2,
  SHN_XINDEX = 0xFFFF,
};

// Section types.
enum : uint32_t {
  SHT_NULL = 0,
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_NOBITS = 8,
  SHT_DYNSYM = 11,
  SHT_GROUP = 17,
  SHT_SYMTAB_SHNDX = 18,
};

// Symbol bindings (st_info >> 4) and types (st_info & 0xF).
enum : uint8_t { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2 };
enum : uint8_t { STT_NOTYPE = 0, STT_OBJECT = 1, STT_TLS = 6 };

struct Elf32_Ehdr {
  uint8_t e_ident[EI_NIDENT]; // magic, class, data, version, padding
  uint16_t e_type;            // ET_REL, ...
  uint16_t e_machine;         // target
  uint32_t e_version;         // 1
  uint32_t e_entry;           // entry address
  uint32_t e_phoff;           // program header table offset
  uint32_t e_shoff;           // section header table offset
  uint32_t e_flags;           // target flags
  uint16_t e_ehsize;          // 52
  uint16_t e_phentsize;       // bytes per program header
  uint16_t e_phnum;           // program headers
  uint16_t e_shentsize;       // bytes per section header
  uint16_t e_shnum;           // sections; 0 with e_shoff set: sh_size of section 0
  uint16_t e_shstrndx;        // section-name table; SHN_XINDEX: sh_link of section 0
};
static_assert(sizeof(Elf32_Ehdr) == 52, "Elf32_Ehdr is 52 bytes");

struct Elf32_Shdr {
  uint32_t sh_name;      // offset in the section-name table
  uint32_t sh_type;      // SHT_*
  uint32_t sh_flags;     // SHF_*
  uint32_t sh_addr;      // address in memory
  uint32_t sh_offset;    // offset of the contents from the object's start
  uint32_t sh_size;      // bytes of contents
  uint32_t sh_link;      // a related section (string table of a symbol table)
  uint32_t sh_info;      // extra information
  uint32_t sh_addralign; // alignment
  uint32_t sh_entsize;   // bytes per entry of a table section
};
static_assert(sizeof(Elf32_Shdr) == 40, "Elf32_Shdr is 40 bytes");

struct Elf32_Sym {
  uint32_t st_name;  // offset in the string table
  uint32_t st_value; // value
  uint32_t st_size;  // size
  uint8_t st_info;   // binding << 4 | type
  uint8_t st_other;  // visibility in the low 2 bits
  uint16_t st_shndx; // section index or SHN_*
};
static_assert(sizeof(Elf32_Sym) == 16, "Elf32_Sym is 16 bytes");

struct Elf32_Phdr {
  uint32_t p_type;   // segment type
  uint32_t p_offset; // offset of the contents
  uint32_t p_vaddr;  // virtual address
  uint32_t p_paddr;  // physical address
  uint32_t p_filesz; // bytes in the file
  uint32_t p_memsz;  // bytes in memory
  uint32_t p_flags;  // permissions
  uint32_t p_align;  // alignment
};
static_assert(sizeof(Elf32_Phdr) == 32, "Elf32_Phdr is 32 bytes");

// Swap every multi-byte field of a record in place.
void swap_record(Elf32_Ehdr &header);
void swap_record(Elf32_Shdr &header);
void swap_record(Elf32_Sym &symbol);
void swap_record(Elf32_Phdr &header);

} // namespace OFE
