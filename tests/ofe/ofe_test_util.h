//===- ofe_test_util.h - ELF objects written field by field, and loading --===//
//
// No tool writes the damaged or unusual ELF files the reader must survive,
// so the tests write them here: build_elf lays out a header, the section
// contents and the section header table, in either class (32- or 64-bit) and
// either byte order, and lets a test override any header field. open_member opens bytes the way the
// archiver does (a MANAGED_FILE with the member's start and size given).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "ofe/object_file.h"
#include "ofe/of_symbol.h"
#include "ofe/of_symbol_table.h"
#include "support/managed_file.h"
#include "tests/common/kvtest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ofetest {

// Appends integers in one byte order.
class Bytes {
public:
  explicit Bytes(bool big_endian) : big_(big_endian) {}
  Bytes &u8(uint32_t v) {
    text.push_back(char(v & 0xFF));
    return *this;
  }
  Bytes &u16(uint32_t v) {
    return big_ ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8);
  }
  Bytes &u32(uint32_t v) {
    return big_ ? u16(v >> 16).u16(v) : u16(v).u16(v >> 16);
  }
  Bytes &u64(uint64_t v) {
    return big_ ? u32(uint32_t(v >> 32)).u32(uint32_t(v)) : u32(uint32_t(v)).u32(uint32_t(v >> 32));
  }
  // An address, offset or size: 4 bytes in a 32-bit file, 8 in a 64-bit one.
  Bytes &word(uint64_t v, bool wide) { return wide ? u64(v) : u32(uint32_t(v)); }
  Bytes &raw(const std::string &bytes) {
    text += bytes;
    return *this;
  }
  std::string text;

private:
  bool big_;
};

// A string table: offset 0 holds the empty string.
struct StringTable {
  std::string bytes = std::string(1, '\0');
  uint32_t add(const std::string &s) {
    uint32_t offset = uint32_t(bytes.size());
    bytes += s;
    bytes.push_back('\0');
    return offset;
  }
};

struct Sym {
  uint32_t name;    // offset in the string table
  uint8_t info;     // binding << 4 | type
  uint16_t shndx;   // section index or SHN_*
  uint64_t value = 0; // 32-bit files take the low half
  uint64_t size = 0;
  uint8_t other = 0;
};

// The bytes of a symbol table: 16 bytes an entry, or 24 in a 64-bit file
// (Elf64_Sym puts st_info, st_other and st_shndx before the value).
inline std::string symbol_bytes(const std::vector<Sym> &symbols, bool big_endian,
                                bool wide = false) {
  Bytes b(big_endian);
  for (const Sym &s : symbols) {
    if (wide)
      b.u32(s.name).u8(s.info).u8(s.other).u16(s.shndx).u64(s.value).u64(s.size);
    else
      b.u32(s.name).u32(uint32_t(s.value)).u32(uint32_t(s.size)).u8(s.info).u8(s.other).u16(s.shndx);
  }
  return b.text;
}

struct Section {
  std::string name;
  uint32_t type;
  std::string contents;
  uint32_t link = 0;
  uint32_t entsize = 0;
  uint64_t flags = 0;
  std::optional<uint64_t> size = std::nullopt;   // sh_size when it must differ from the contents
  std::optional<uint64_t> offset = std::nullopt; // sh_offset when it must differ from the layout
  std::optional<uint32_t> name_offset = std::nullopt; // sh_name when it must differ
  uint64_t offset_bias = 0; // added to sh_offset: a claim that points elsewhere
};

struct ElfLayout {
  bool big_endian = false;
  bool wide = false;             // ELFCLASS64: the 64-bit records
  uint16_t machine = 3;          // e_machine
  std::optional<uint8_t> data_byte; // EI_DATA when it must differ from big_endian
  std::optional<uint8_t> class_byte; // EI_CLASS when it must differ from wide
  std::vector<Section> sections; // indices 1..n; ".shstrtab" follows as n + 1
  // Header fields that replace the computed ones.
  std::optional<uint16_t> shnum, shstrndx, shentsize, phnum, phentsize;
  std::optional<uint64_t> shoff, phoff;
  uint64_t shoff_bias = 0; // added to e_shoff
  // Fields of section 0, used by the extended count and name-table index.
  uint64_t section0_size = 0;
  uint32_t section0_link = 0;
};

// Index of the section-name table build_elf appends.
inline uint32_t shstrtab_index(const ElfLayout &layout) { return uint32_t(layout.sections.size()) + 1; }

// Header (52 bytes, 64 in a 64-bit file), then every section's contents in
// order (4-aligned, 8 in a 64-bit file), then the section header table.
inline std::string build_elf(ElfLayout layout) {
  const bool big = layout.big_endian;
  const bool wide = layout.wide;
  const uint32_t ehsize = wide ? 64 : 52, align = wide ? 8 : 4;
  StringTable names;
  std::vector<uint32_t> name_offsets;
  for (const Section &s : layout.sections)
    name_offsets.push_back(s.name_offset ? *s.name_offset : names.add(s.name));
  uint32_t shstrtab_name = names.add(".shstrtab");
  layout.sections.push_back({".shstrtab", 3, names.bytes});
  name_offsets.push_back(shstrtab_name);

  std::string body;
  std::vector<uint32_t> offsets;
  for (const Section &s : layout.sections) {
    while ((ehsize + body.size()) % align != 0)
      body.push_back('\0');
    offsets.push_back(uint32_t(ehsize + body.size()));
    body += s.contents;
  }
  while ((ehsize + body.size()) % align != 0)
    body.push_back('\0');
  uint32_t shoff = uint32_t(ehsize + body.size());

  Bytes h(big);
  h.raw(std::string("\x7F" "ELF", 4))          // e_ident: magic
      .u8(layout.class_byte.value_or(wide ? 2 : 1)) // EI_CLASS: 32- or 64-bit
      .u8(layout.data_byte.value_or(big ? 2 : 1)) // EI_DATA
      .u8(1)                                   // EI_VERSION
      .raw(std::string(9, '\0'))               // padding
      .u16(1)                                  // e_type: relocatable
      .u16(layout.machine)                       // e_machine
      .u32(1)                                  // e_version
      .word(0, wide)                           // e_entry
      .word(layout.phoff.value_or(0), wide)      // e_phoff
      .word(layout.shoff.value_or(shoff) + layout.shoff_bias, wide) // e_shoff
      .u32(0)                                  // e_flags
      .u16(ehsize)                             // e_ehsize
      .u16(layout.phentsize.value_or(wide ? 56 : 32)) // e_phentsize
      .u16(layout.phnum.value_or(0))             // e_phnum
      .u16(layout.shentsize.value_or(wide ? 64 : 40)) // e_shentsize
      .u16(layout.shnum.value_or(uint16_t(layout.sections.size() + 1))) // e_shnum
      .u16(layout.shstrndx.value_or(uint16_t(layout.sections.size()))); // e_shstrndx

  Bytes t(big);
  auto section_header = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t offset,
                            uint64_t size, uint32_t link, uint64_t addralign, uint64_t entsize) {
    t.u32(name)                    // sh_name
        .u32(type)                 // sh_type
        .word(flags, wide)         // sh_flags
        .word(0, wide)             // sh_addr
        .word(offset, wide)        // sh_offset
        .word(size, wide)          // sh_size
        .u32(link)                 // sh_link
        .u32(0)                    // sh_info
        .word(addralign, wide)     // sh_addralign
        .word(entsize, wide);      // sh_entsize
  };
  // Section 0: the null section, carrying the extended count and index.
  section_header(0, 0, 0, 0, layout.section0_size, layout.section0_link, 0, 0);
  for (size_t i = 0; i < layout.sections.size(); ++i) {
    const Section &s = layout.sections[i];
    section_header(name_offsets[i], s.type, s.flags, s.offset.value_or(offsets[i]) + s.offset_bias,
                   s.size.value_or(s.contents.size()), s.link, 1, s.entsize);
  }
  return h.text + body + t.text;
}

// An object file opened from bytes through a temporary file, as the archiver
// opens a member: at its first byte, with its size.
struct Opened {
  kvtest::TempDir dir;
  MANAGED_FILE *file = nullptr;
  OFE::OBJECT_FILE *object = nullptr;
  ~Opened() {
    delete object;
    if (file != nullptr)
      managed_close(file);
  }
};

// Writes prefix + member + suffix to a file and creates the object at the
// member (size = the member's length, or 0 when whole_file is set). The
// file's stream is left at the member too, where the tests check that the
// factory never moves it.
inline std::unique_ptr<Opened> open_member(const std::string &member,
                                           const std::string &prefix = "",
                                           const std::string &suffix = "",
                                           bool whole_file = false) {
  auto opened = std::make_unique<Opened>();
  std::string path = opened->dir.file("member.o");
  kvtest::write_file(path, prefix + member + suffix);
  opened->file = managed_open(path.c_str(), "rb");
  if (opened->file != nullptr) {
    fseek(managed_stream(opened->file), long(prefix.size()), SEEK_SET);
    opened->object = OFE::OBJECT_FILE::create(
        opened->file, prefix.size(), whole_file ? 0 : uint32_t(member.size()), 0, nullptr);
  }
  return opened;
}

// What the archive's symbol index takes from an object: the names of the
// global, weak and unique symbols that are defined, absolute or common, in
// table order, walked exactly as the archiver walks.
struct WalkResult {
  std::vector<std::string> names;
  uint32_t steps = 0;
  bool has_table = false;
};

inline WalkResult walk_symbols(OFE::OBJECT_FILE *object) {
  WalkResult result;
  OFE::OF_SYMBOL_TABLE *table = object->get_symbol_table();
  if (table == nullptr)
    return result;
  result.has_table = true;
  for (uint32_t i = 0; i < table->get_num_symbols(); i = table->get_next_index(i)) {
    ++result.steps;
    OFE::OF_SYMBOL *symbol = table->get_symbol(i);
    uint32_t binding = symbol->get_binding();
    uint32_t kind = symbol->get_kind();
    if ((binding == 2 || binding == 3 || binding == 4) && (kind == 2 || kind == 3 || kind == 4))
      result.names.push_back(symbol->name != nullptr ? symbol->name : "");
  }
  return result;
}

} // namespace ofetest
