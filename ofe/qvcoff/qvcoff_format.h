//===- qvcoff_format.h - QV-COFF records and constants --------------------===//
//
// The on-disk records of QV-COFF, the tool chain's own variant of the Common
// Object File Format, in its three versions:
//
//   format_version  text  first halfword          file hdr  section hdr  reloc
//   1               "0"   target id (no version)  20        40           10
//   2               "1"   0x00C1                  22        40           12
//   3               "2"   0x00C2                  22        48           12
//
// Line-number entries are 6 bytes and symbol-table entries 18 bytes in every
// version. The reader copies a record's bytes as they are and, for a file
// whose byte order is not the host's, swaps each numeric field in place;
// byte fields, name bytes and reserved bytes are never swapped.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace OFE {

// Record sizes in the file.
enum : uint32_t {
  QVCOFF_FILHDR_SIZE_V0 = 20, // version 0: no version word, no target field
  QVCOFF_FILHDR_SIZE = 22,
  QVCOFF_AOUTHDR_SIZE = 28,
  QVCOFF_SCNHDR_SIZE_V0 = 40, // versions 0 and 1
  QVCOFF_SCNHDR_SIZE = 48,    // version 2
  QVCOFF_RELOC_SIZE_V0 = 10,
  QVCOFF_RELOC_SIZE = 12,
  QVCOFF_LINENO_SIZE = 6,
  QVCOFF_SYMENT_SIZE = 18,
  QVCOFF_AUXENT_SIZE = 18,
};

// Version words of versions 1 and 2.
enum : uint16_t { QVCOFF_MAGIC_V1 = 0x00C1, QVCOFF_MAGIC_V2 = 0x00C2 };

// File header flags.
enum : uint16_t {
  F_RELFLG = 0x0001,    // relocation information stripped
  F_EXEC = 0x0002,      // executable file
  F_LNNO = 0x0004,      // line numbers stripped
  F_LSYMS = 0x0008,     // local symbols stripped
  F_VERS1 = 0x0010,     // bits 0x00F0: the CPU generation of JUNIPER files
  F_VERS2 = 0x0020,
  F_VERS3 = 0x0040,
  F_VERS4 = 0x0080,
  F_LITTLE = 0x0100,    // object data little endian
  F_BIG = 0x0200,       // object data big endian
  F_SYMMERGE = 0x1000,  // debug type information merged
  F_ICODE = 0x2000,     // the file has an ".icode" section
};

// Section header flags. Bits 0x0F00 hold the alignment as a power of two.
enum : uint32_t {
  STYP_REG = 0,
  STYP_DSECT = 0x1,
  STYP_NOLOAD = 0x2,
  STYP_GROUP = 0x4,
  STYP_PAD = 0x8,
  STYP_COPY = 0x10,
  STYP_TEXT = 0x20,
  STYP_DATA = 0x40,
  STYP_BSS = 0x80,
  STYP_ALIGN_MASK = 0x0F00,
  STYP_BLOCK = 0x1000,
  STYP_PASS = 0x2000,
  STYP_CLINK = 0x4000,
  STYP_VECTOR = 0x8000,
  STYP_PADDED = 0x10000,
  STYP_ICODE = 0x20000,
  STYP_LGT = 0x40000,
  STYP_IS_GROUP = 0x80000,
  STYP_IN_GROUP = 0x100000,
};

// Special section numbers of a symbol (n_scnum).
enum : uint16_t {
  N_UNDEF = 0,
  N_ABS = 0xFFFF,   // -1
  N_DEBUG = 0xFFFE, // -2
};

// Storage classes (n_sclass).
enum : uint8_t {
  C_NULL = 0,
  C_AUTO = 1,
  C_EXT = 2,
  C_STAT = 3,
  C_REG = 4,
  C_EXTREF = 5,
  C_LABEL = 6,
  C_ULABEL = 7,
  C_MOS = 8,
  C_ARG = 9,
  C_STRTAG = 10,
  C_MOU = 11,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_USTATIC = 14,
  C_ENTAG = 15,
  C_MOE = 16,
  C_REGPARM = 17,
  C_FIELD = 18,
  C_UEXT = 19,
  C_STATLAB = 20,
  C_EXTLAB = 21,
  C_VREG = 22,
  C_SYSTEM = 23,
  C_STATREG = 24,
  C_EXTREG = 25,
  C_EXTREFREG = 26,
  C_VARARG = 27,
  C_EXTDEF = 28,
  C_USTATREG = 29,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_LINE = 104,
  C_ALIAS = 105,
  C_PREF = 106,
  C_GRPTAG = 107,
  C_SMOG = 108,
  C_EMOG = 109,
  C_EOG = 110,
};

// First derived type of a symbol (bits 4..5 of n_type).
enum : uint16_t { DT_FCN = 2, DT_ARY = 3 };

// How an auxiliary entry is laid out; chosen from its symbol (see
// qvcoff_auxiliary_kind). 0: none or not recognised.
enum QVCOFF_AUX_KIND : uint32_t {
  AUX_NONE = 0,
  AUX_TAG = 1,      // structure, union and enumeration tags
  AUX_EOS = 2,      // end of structure
  AUX_FUNCTION = 3, // first derived type function
  AUX_BLOCK = 4,    // C_BLOCK, C_FCN
  AUX_ARRAY = 5,    // first derived type array
  AUX_TYPED = 6,    // C_TPDEF and other symbols with a type
  AUX_FILE = 7,     // C_FILE in versions 0 and 1: 18 name bytes
  AUX_SECTION = 8,  // other symbols of type 0
};

// The file header. Version 0 files end it at offset 20; the reader then
// copies the first halfword (their target id) into f_target.
struct QVCOFF_FILHDR {
  uint16_t f_magic;  // 0: version 0 target id; versions 1 and 2 version word
  uint16_t f_nscns;  // 2: number of section headers
  int32_t f_timdat;  // 4: time stamp, seconds since 1970
  uint32_t f_symptr; // 8: symbol table offset from the object's start; 0: none
  uint32_t f_nsyms;  // 12: symbol-table entries, auxiliary entries included
  uint16_t f_opthdr; // 16: optional header size (0 or 28)
  uint16_t f_flags;  // 18: F_*
  uint16_t f_target; // 20: versions 1 and 2: target id
};
static_assert(offsetof(QVCOFF_FILHDR, f_target) == 20, "QV-COFF file header layout");

// The optional header, present when f_opthdr is 28.
struct QVCOFF_AOUTHDR {
  uint16_t magic;      // 0: 0x0108 when written by the library; not checked
  uint16_t vstamp;     // 2: version stamp of the producing tool
  uint32_t tsize;      // 4: size of .text
  uint32_t dsize;      // 8: size of .data
  uint32_t bsize;      // 12: size of .bss
  uint32_t entry;      // 16: entry point
  uint32_t text_start; // 20: start address of .text
  uint32_t data_start; // 24: start address of .data
};
static_assert(sizeof(QVCOFF_AOUTHDR) == QVCOFF_AOUTHDR_SIZE, "QV-COFF optional header is 28 bytes");

// A section header of versions 0 and 1.
struct QVCOFF_SCNHDR_V0 {
  char s_name[8];      // 0: NUL padded; 8 characters have no terminator
  uint32_t s_paddr;    // 8: physical (load) address
  uint32_t s_vaddr;    // 12: virtual (run) address
  uint32_t s_size;     // 16: size in addressable units
  uint32_t s_scnptr;   // 20: offset of the raw data
  uint32_t s_relptr;   // 24: offset of the relocation entries
  uint32_t s_lnnoptr;  // 28: offset of the line-number entries
  uint16_t s_nreloc;   // 32: relocation entries
  uint16_t s_nlnno;    // 34: line-number entries
  uint16_t s_flags;    // 36: STYP_*
  uint8_t s_reserved;  // 38
  uint8_t s_page;      // 39: memory page
};
static_assert(sizeof(QVCOFF_SCNHDR_V0) == QVCOFF_SCNHDR_SIZE_V0, "QV-COFF 40-byte section header");

// A section header of version 2; sections of the other versions are held
// in this layout too, their narrower fields widened.
struct QVCOFF_SCNHDR {
  char s_name[8];      // 0: as above, or u32 0 and a u32 string-table offset
  uint32_t s_paddr;    // 8
  uint32_t s_vaddr;    // 12
  uint32_t s_size;     // 16
  uint32_t s_scnptr;   // 20
  uint32_t s_relptr;   // 24
  uint32_t s_lnnoptr;  // 28
  uint32_t s_nreloc;   // 32
  uint32_t s_nlnno;    // 36
  uint32_t s_flags;    // 40
  uint8_t s_mwidth;    // 44: memory width in bits; 0: the machine's default
  uint8_t s_reserved;  // 45
  uint16_t s_page;     // 46
};
static_assert(sizeof(QVCOFF_SCNHDR) == QVCOFF_SCNHDR_SIZE, "QV-COFF 48-byte section header");

// A symbol-table entry. Only its first 18 bytes are in the file.
struct QVCOFF_SYMENT {
  union {
    char n_name[8]; // NUL padded; 8 characters have no terminator
    struct {
      uint32_t n_zeroes; // 0: the name is in the string table
      uint32_t n_offset; // its offset there
    } n_n;
  } n;
  uint32_t n_value;  // 8
  uint16_t n_scnum;  // 12: 1-based section; N_UNDEF, N_ABS, N_DEBUG
  uint16_t n_type;   // 14: basic type in bits 0..3, first derived type in 4..5
  uint8_t n_sclass;  // 16: C_*
  uint8_t n_numaux;  // 17: auxiliary entries that follow
};
static_assert(offsetof(QVCOFF_SYMENT, n_numaux) == QVCOFF_SYMENT_SIZE - 1, "QV-COFF symbol layout");

// An auxiliary entry: 18 bytes whose fields depend on its kind. Held with
// the fields of its kind in the host's byte order.
struct QVCOFF_AUXENT {
  uint8_t bytes[QVCOFF_AUXENT_SIZE];

  uint32_t word(size_t offset) const {
    uint32_t value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
  void set_word(size_t offset, uint32_t value) { memcpy(bytes + offset, &value, sizeof value); }
  uint16_t half(size_t offset) const {
    uint16_t value;
    memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
};

// Sizes by format_version (1..3, versions 0 to 2); 0 for any other version.
uint32_t qvcoff_file_header_size(uint32_t format_version);
uint32_t qvcoff_section_header_size(uint32_t format_version);
uint32_t qvcoff_relocation_size(uint32_t format_version);

// "0", "1", "2" for format_version 1..3; "1" for ELF (4); "unknown format
// version" for anything else.
const char *qvcoff_version_text(uint32_t format_version);

// Names of a single file header flag bit ("F_VERS0" for 0, "F_UNKNOWN" for
// other values), a section flag ("STYP_UNKNOWN" for unknown values) and a
// storage class ("C_UNKNOWN" for unknown values).
const char *qvcoff_header_flag_name(uint32_t bit);
const char *qvcoff_section_flag_name(uint32_t flag);
const char *qvcoff_storage_class_name(uint32_t storage_class);

// The layout of the auxiliary entries of a symbol; AUX_NONE when it has
// none.
uint32_t qvcoff_auxiliary_kind(const QVCOFF_SYMENT &symbol, uint32_t format_version);

// Swap every numeric field of a record in place.
void swap_record(QVCOFF_FILHDR &header);
void swap_record(QVCOFF_AOUTHDR &header);
void swap_record(QVCOFF_SCNHDR_V0 &header);
// The offset word of the name is swapped only when the first word is 0.
void swap_record(QVCOFF_SCNHDR &header);
void swap_record(QVCOFF_SYMENT &symbol);
// Swaps the fields that an auxiliary entry of kind has. The size word of an
// array entry keeps the byte order it is stored in, on reading as on
// writing.
void swap_record(QVCOFF_AUXENT &aux, uint32_t kind);

} // namespace OFE
