//===- qvcoff_writer.h - QV-COFF objects laid out byte by byte ------------===//
//
// No compiler on this machine writes QV-COFF, so the tests and the fixture
// generator write their objects here, field by field, in either byte order:
//
//   file header      20 bytes (version 0) or 22 (versions 1 and 2)
//   optional header  28 bytes, when present
//   section headers  40 bytes each (versions 0 and 1) or 48 (version 2)
//   per section      raw data, relocation entries, line-number entries
//   symbol table     18 bytes per entry, auxiliary entries after their symbol
//   string table     a 32-bit length (itself included), then the strings
//
// The writer knows the format only from its record tables and shares
// nothing with the reader. It needs nothing but the standard library, so the
// fixture generator can use it outside the tests.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvwriter {

// Format versions as detection numbers them: 1 has no version word, 2 has
// 0x00C1, 3 has 0x00C2.
enum : int { kVersion0 = 1, kVersion1 = 2, kVersion2 = 3 };

// Special section numbers and the storage classes the tests use.
enum : uint16_t { kUndefined = 0, kAbsolute = 0xFFFF, kDebug = 0xFFFE };
enum : uint8_t {
  kNull = 0,
  kExt = 2,
  kStat = 3,
  kLabel = 6,
  kTypedef = 13,
  kStatLab = 20,
  kExtLab = 21,
  kFcn = 101,
  kFile = 103,
  kEmog = 109,
};
// Header flags: little- or big-endian data, executable, relocations stripped.
enum : uint16_t { kRelocStripped = 0x0001, kExec = 0x0002, kLittle = 0x0100, kBig = 0x0200 };

// Appends integers in one byte order.
class Out {
public:
  explicit Out(bool big_endian) : big_(big_endian) {}
  Out &u8(uint32_t v) {
    text.push_back(char(v & 0xFF));
    return *this;
  }
  Out &u16(uint32_t v) { return big_ ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
  Out &u32(uint32_t v) { return big_ ? u16(v >> 16).u16(v) : u16(v).u16(v >> 16); }
  Out &raw(const std::string &bytes) {
    text += bytes;
    return *this;
  }
  // A name field of n bytes: the text cut or NUL padded to n.
  Out &name(const std::string &s, size_t n) {
    std::string field = s.substr(0, n);
    field.resize(n, '\0');
    return raw(field);
  }
  std::string text;

private:
  bool big_;
};

// An auxiliary entry: 18 bytes made of fields at fixed offsets.
struct Aux {
  struct Field {
    Field(uint32_t offset, uint32_t width, uint32_t value, bool little_always = false)
        : offset(offset), width(width), value(value), little_always(little_always) {}
    uint32_t offset;
    uint32_t width;     // 1, 2 or 4
    uint32_t value;
    bool little_always; // stored little endian whatever the file's order
  };
  std::vector<Field> fields;
  std::string bytes; // leading raw bytes (a file name)

  // A section's entry: length, relocation count, line-number count.
  static Aux section(uint32_t length, uint16_t relocs = 0, uint16_t lines = 0) {
    return {{{0, 4, length}, {4, 2, relocs}, {6, 2, lines}}, ""};
  }
  // A function's entry: tag index, size, line-number pointer, next entry.
  static Aux function(uint32_t tag, uint32_t size, uint32_t lines, uint32_t next) {
    return {{{0, 4, tag}, {4, 4, size}, {8, 4, lines}, {12, 4, next}}, ""};
  }
  // An array's entry: tag index, size (kept as the host stores it, little
  // endian), four dimensions.
  static Aux array(uint32_t tag, uint32_t size, uint16_t d0, uint16_t d1 = 0) {
    return {{{0, 4, tag}, {4, 4, size, true}, {8, 2, d0}, {10, 2, d1}}, ""};
  }
  // A typed symbol's entry: tag index and size.
  static Aux typed(uint32_t tag, uint32_t size) { return {{{0, 4, tag}, {4, 4, size}}, ""}; }
  // A file name, 18 bytes.
  static Aux file(const std::string &name) { return {{}, name}; }
};

struct Symbol {
  Symbol(std::string name, uint32_t value, uint16_t section, uint16_t type,
         uint8_t storage_class, std::vector<Aux> aux = {})
      : name(std::move(name)), value(value), section(section), type(type),
        storage_class(storage_class), aux(std::move(aux)) {}
  // The name goes to the string table even when it is short.
  Symbol &in_table() {
    name_in_table = true;
    return *this;
  }
  // The name field holds string-table offset offset (the name is unused).
  Symbol &at_offset(uint32_t offset) {
    name_offset = offset;
    return *this;
  }

  std::string name;
  uint32_t value;
  uint16_t section;              // n_scnum as stored
  uint16_t type;
  uint8_t storage_class;
  std::vector<Aux> aux;
  std::optional<uint8_t> numaux; // stored count when it must differ from aux.size()
  // Names of more than 8 characters go to the string table; a short name
  // goes there only when asked.
  bool name_in_table = false;
  std::optional<uint32_t> name_offset;
};

struct Section {
  explicit Section(std::string name, std::string data = "", uint32_t flags = 0)
      : name(std::move(name)), data(std::move(data)), flags(flags) {}

  std::string name;
  bool name_in_table = false; // version 2: offset into the string table
  uint32_t paddr = 0;
  uint32_t vaddr = 0;
  std::string data;                  // raw data bytes
  std::optional<uint32_t> size;      // in addressable units; default data bytes
  uint32_t flags;
  uint8_t mwidth = 0;                // version 2
  uint16_t page = 0;
  uint32_t relocations = 0;          // entries written (0xEE bytes)
  uint32_t line_numbers = 0;         // entries written (0xDD bytes)
};

struct OptionalHeader {
  uint16_t magic = 0x0108;
  uint16_t version_stamp = 0;
  uint32_t text_size = 0, data_size = 0, bss_size = 0;
  uint32_t entry = 0;
  uint32_t text_start = 0, data_start = 0;
};

struct Object {
  int version = kVersion2;
  bool big_endian = false;
  uint16_t target = 0xA0; // JUNIPER
  int32_t time_stamp = 0;
  std::optional<uint16_t> flags; // default: kLittle or kBig by byte order
  std::optional<OptionalHeader> optional_header;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;
  std::vector<std::string> extra_strings; // more strings at the table's end

  // Layout choices and header fields that replace the computed ones.
  bool no_symbol_table = false;          // symbol-table offset 0, no entries
  bool empty_string_table = false;       // write a length word even without strings
  std::string gap_before_symbols;        // bytes between the sections and the symbols
  std::string trailing;                  // bytes after the string table
  std::optional<uint32_t> symbol_offset;
  std::optional<uint32_t> symbol_count;
  std::optional<uint32_t> string_table_length;
  std::optional<uint16_t> optional_header_size;
  std::optional<uint16_t> section_count;
};

inline int file_header_size(int version) { return version == kVersion0 ? 20 : 22; }
inline int section_header_size(int version) { return version == kVersion2 ? 48 : 40; }
inline int relocation_size(int version) { return version == kVersion0 ? 10 : 12; }

// The bytes of an auxiliary entry in the given order.
inline std::string aux_bytes(const Aux &aux, bool big) {
  std::string bytes = aux.bytes.substr(0, 18);
  bytes.resize(18, '\0');
  for (const Aux::Field &f : aux.fields) {
    bool field_big = big && !f.little_always;
    for (uint32_t i = 0; i < f.width; ++i) {
      uint32_t shift = 8 * (field_big ? f.width - 1 - i : i);
      bytes[f.offset + i] = char((f.value >> shift) & 0xFF);
    }
  }
  return bytes;
}

// The whole object file.
inline std::string build(const Object &o) {
  const bool big = o.big_endian;
  const int version = o.version;

  // The string table: strings in order of first use.
  std::string strings;
  auto add_string = [&](const std::string &s) {
    uint32_t offset = uint32_t(4 + strings.size());
    strings += s;
    strings.push_back('\0');
    return offset;
  };
  std::vector<uint32_t> section_name_offsets;
  for (const Section &s : o.sections)
    section_name_offsets.push_back(s.name_in_table ? add_string(s.name) : 0);
  std::vector<uint32_t> symbol_name_offsets;
  for (const Symbol &s : o.symbols) {
    bool in_table = (s.name_in_table || s.name.size() > 8) && !s.name_offset;
    symbol_name_offsets.push_back(in_table ? add_string(s.name) : s.name_offset.value_or(0));
  }
  for (const std::string &s : o.extra_strings)
    add_string(s);

  uint32_t optional_size = o.optional_header ? 28 : 0;
  uint32_t headers_end = uint32_t(file_header_size(version)) + optional_size +
                         uint32_t(o.sections.size()) * uint32_t(section_header_size(version));

  // Section contents after the headers, in section order.
  std::string blocks;
  struct Placed {
    uint32_t data = 0, relocations = 0, line_numbers = 0;
  };
  std::vector<Placed> placed;
  for (const Section &s : o.sections) {
    Placed p;
    if (!s.data.empty()) {
      p.data = headers_end + uint32_t(blocks.size());
      blocks += s.data;
    }
    if (s.relocations != 0) {
      p.relocations = headers_end + uint32_t(blocks.size());
      blocks += std::string(s.relocations * relocation_size(version), '\xEE');
    }
    if (s.line_numbers != 0) {
      p.line_numbers = headers_end + uint32_t(blocks.size());
      blocks += std::string(s.line_numbers * 6, '\xDD');
    }
    placed.push_back(p);
  }

  // Symbol entries with their auxiliary entries.
  Out symbols(big);
  uint32_t entries = 0;
  for (size_t i = 0; i < o.symbols.size(); ++i) {
    const Symbol &s = o.symbols[i];
    bool in_table = s.name_in_table || s.name.size() > 8 || s.name_offset;
    if (in_table)
      symbols.u32(0).u32(symbol_name_offsets[i]);
    else
      symbols.name(s.name, 8);
    symbols.u32(s.value)                                      // value
        .u16(s.section)                                       // section number
        .u16(s.type)                                          // type
        .u8(s.storage_class)                                  // storage class
        .u8(s.numaux.value_or(uint8_t(s.aux.size())));        // auxiliary count
    for (const Aux &aux : s.aux)
      symbols.raw(aux_bytes(aux, big));
    entries += 1 + uint32_t(s.aux.size());
  }
  uint32_t symbol_offset = headers_end + uint32_t(blocks.size() + o.gap_before_symbols.size());
  if (o.no_symbol_table) {
    symbols.text.clear();
    symbol_offset = 0;
  }

  Out string_table(big);
  if (!strings.empty() || o.empty_string_table)
    string_table.u32(o.string_table_length.value_or(uint32_t(4 + strings.size()))).raw(strings);

  Out h(big);
  if (version == kVersion0)
    h.u16(o.target);                                   // target id
  else
    h.u16(version == kVersion1 ? 0x00C1 : 0x00C2);     // version word
  h.u16(o.section_count.value_or(uint16_t(o.sections.size()))) // section count
      .u32(uint32_t(o.time_stamp))                             // time stamp
      .u32(o.symbol_offset.value_or(symbol_offset))            // symbol table offset
      .u32(o.symbol_count.value_or(entries))                   // entries
      .u16(o.optional_header_size.value_or(uint16_t(optional_size))) // optional header size
      .u16(o.flags.value_or(big ? kBig : kLittle));            // flags
  if (version != kVersion0)
    h.u16(o.target);                                           // target id

  if (o.optional_header) {
    const OptionalHeader &a = *o.optional_header;
    h.u16(a.magic).u16(a.version_stamp).u32(a.text_size).u32(a.data_size).u32(a.bss_size)
        .u32(a.entry).u32(a.text_start).u32(a.data_start);
  }

  for (size_t i = 0; i < o.sections.size(); ++i) {
    const Section &s = o.sections[i];
    const Placed &p = placed[i];
    if (s.name_in_table)
      h.u32(0).u32(section_name_offsets[i]);
    else
      h.name(s.name, 8);
    h.u32(s.paddr)                                          // physical address
        .u32(s.vaddr)                                       // virtual address
        .u32(s.size.value_or(uint32_t(s.data.size())))      // size in units
        .u32(p.data)                                        // raw data offset
        .u32(p.relocations)                                 // relocation offset
        .u32(p.line_numbers);                               // line-number offset
    if (version == kVersion2) {
      h.u32(s.relocations).u32(s.line_numbers).u32(s.flags) // counts, flags
          .u8(s.mwidth).u8(0).u16(s.page);                  // width, reserved, page
    } else {
      h.u16(s.relocations).u16(s.line_numbers).u16(s.flags) // counts, flags
          .u8(0).u8(s.page);                                // reserved, page
    }
  }
  return h.text + blocks + o.gap_before_symbols + symbols.text + string_table.text + o.trailing;
}

} // namespace qvwriter
