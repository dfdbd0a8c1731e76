//===- elf_format.h - ELF records and constants ---------------------------===//
//
// The on-disk records of 32-bit and 64-bit ELF as the System V ABI defines
// them. The library holds every record as its 32-bit form in the host's byte
// order, whatever the file's class: read_record decodes a record of either
// class and either byte order into it, field by field, from one description
// per record family that names where each field lies in the two classes.
// Single-byte fields (e_ident, st_info, st_other) are taken as they are.
//
// A 64-bit field whose value does not fit the 32-bit field it is read into
// is narrowed so that it can never point at the wrong bytes: addresses,
// offsets, sizes and values become 0xFFFFFFFF, which lies past the end of
// any object (objects and archives stay below 4 GiB), so a section there
// reads as nothing and a size that large is cut to the object's end by the
// views; flag words keep their low 32 bits, where every flag the ABI
// defines lies.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

class DATA_MAP;

namespace OFE {

// e_ident bytes.
enum : unsigned {
  EI_MAG0 = 0,
  EI_CLASS = 4,
  EI_DATA = 5,
  EI_VERSION = 6,
  EI_NIDENT = 16,
};
enum : uint8_t { ELFCLASS32 = 1, ELFCLASS64 = 2 };
enum : uint8_t { ELFDATA2LSB = 1, ELFDATA2MSB = 2, EV_CURRENT = 1 };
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
enum : uint8_t { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2, STB_GNU_UNIQUE = 10 };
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

// The 64-bit records: the same fields, addresses, offsets and sizes widened
// to 64 bits, and the symbol and program header reordered to keep them
// aligned.

struct Elf64_Ehdr {
  uint8_t e_ident[EI_NIDENT]; // magic, class, data, version, padding
  uint16_t e_type;            // ET_REL, ...
  uint16_t e_machine;         // target
  uint32_t e_version;         // 1
  uint64_t e_entry;           // entry address
  uint64_t e_phoff;           // program header table offset
  uint64_t e_shoff;           // section header table offset
  uint32_t e_flags;           // target flags
  uint16_t e_ehsize;          // 64
  uint16_t e_phentsize;       // bytes per program header
  uint16_t e_phnum;           // program headers
  uint16_t e_shentsize;       // bytes per section header
  uint16_t e_shnum;           // sections; 0 with e_shoff set: sh_size of section 0
  uint16_t e_shstrndx;        // section-name table; SHN_XINDEX: sh_link of section 0
};
static_assert(sizeof(Elf64_Ehdr) == 64, "Elf64_Ehdr is 64 bytes");

struct Elf64_Shdr {
  uint32_t sh_name;      // offset in the section-name table
  uint32_t sh_type;      // SHT_*
  uint64_t sh_flags;     // SHF_*
  uint64_t sh_addr;      // address in memory
  uint64_t sh_offset;    // offset of the contents from the object's start
  uint64_t sh_size;      // bytes of contents
  uint32_t sh_link;      // a related section (string table of a symbol table)
  uint32_t sh_info;      // extra information
  uint64_t sh_addralign; // alignment
  uint64_t sh_entsize;   // bytes per entry of a table section
};
static_assert(sizeof(Elf64_Shdr) == 64, "Elf64_Shdr is 64 bytes");

struct Elf64_Sym {
  uint32_t st_name;  // offset in the string table
  uint8_t st_info;   // binding << 4 | type
  uint8_t st_other;  // visibility in the low 2 bits
  uint16_t st_shndx; // section index or SHN_*
  uint64_t st_value; // value
  uint64_t st_size;  // size
};
static_assert(sizeof(Elf64_Sym) == 24, "Elf64_Sym is 24 bytes");

struct Elf64_Phdr {
  uint32_t p_type;   // segment type
  uint32_t p_flags;  // permissions
  uint64_t p_offset; // offset of the contents
  uint64_t p_vaddr;  // virtual address
  uint64_t p_paddr;  // physical address
  uint64_t p_filesz; // bytes in the file
  uint64_t p_memsz;  // bytes in memory
  uint64_t p_align;  // alignment
};
static_assert(sizeof(Elf64_Phdr) == 56, "Elf64_Phdr is 56 bytes");

// The word size a file's records are written in (EI_CLASS): ELFCLASS64
// reads the 64-bit records, any other class the 32-bit ones.
enum ELF_WIDTH : unsigned { ELF_WIDTH_32 = 0, ELF_WIDTH_64 = 1 };

inline ELF_WIDTH elf_width_of_class(uint8_t elf_class) {
  return elf_class == ELFCLASS64 ? ELF_WIDTH_64 : ELF_WIDTH_32;
}

// The record families, each with its 64-bit form.
template <class Record> struct ELF_WIDE_RECORD;
template <> struct ELF_WIDE_RECORD<Elf32_Ehdr> { using type = Elf64_Ehdr; };
template <> struct ELF_WIDE_RECORD<Elf32_Shdr> { using type = Elf64_Shdr; };
template <> struct ELF_WIDE_RECORD<Elf32_Sym> { using type = Elf64_Sym; };
template <> struct ELF_WIDE_RECORD<Elf32_Phdr> { using type = Elf64_Phdr; };

// Bytes of one record of the family Record in a file of the given width.
template <class Record> constexpr uint32_t record_size(ELF_WIDTH width) {
  return width == ELF_WIDTH_64 ? uint32_t(sizeof(typename ELF_WIDE_RECORD<Record>::type))
                               : uint32_t(sizeof(Record));
}

// Decodes the record_size<Record>(width) bytes at bytes, written in a file
// of the given width and byte order, into record (host byte order; 64-bit
// values narrowed as this file's banner says).
void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Ehdr &record);
void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Shdr &record);
void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Sym &record);
void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Phdr &record);

// Reads one record at the map's cursor (moving it past the record) and
// decodes it. A record that runs past the bytes the map holds reads as
// zeros, as DATA_MAP::read_bytes gives them.
template <class Record>
void read_record(DATA_MAP &map, ELF_WIDTH width, bool big_endian, Record &record);

} // namespace OFE
