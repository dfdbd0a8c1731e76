//===- elf_index_symbols.cpp - The index's names, read straight from ELF --===//
//
// The reader follows the object-file library's road step by step and gives
// up wherever that road would turn on something it does not model:
// - the file header: class 32-bit, byte order 1 or 2, no program headers,
//   40-byte section headers, a section count in e_shnum (not the extended
//   one), the whole header table inside the file;
// - the section-name table: named by e_shstrndx, a string table inside the
//   file that ends with a NUL, so that every name in it is a plain C string
//   (a name offset past its end names "", as in the library);
// - ".symtab": the first section of that name, a symbol table of 16-byte
//   entries inside the file, linked to a string table of the same kind;
// - the symbols: one whose binding is global, weak or unique (GNU's
//   STB_GNU_UNIQUE) and whose section index is a reserved one that a target
//   may give a meaning (SHN_LORESERVE up to SHN_HIRESERVE, but for SHN_ABS,
//   SHN_COMMON and SHN_XINDEX) is left to the library, and so is a name
//   offset past the string table.
// Within these bounds a symbol enters the index exactly when it is global,
// weak or unique and its section index is not SHN_UNDEF: an ordinary index or
// SHN_XINDEX is the library's kind "defined", SHN_ABS "absolute", SHN_COMMON
// "common" (a target's own rule can only make a symbol common, which enters
// the index too).
//
//===----------------------------------------------------------------------===//

#include "archive/elf_index_symbols.h"

#include <cstring>

namespace {

constexpr uint64_t kFileHeaderSize = 52;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kSymbolSize = 16;
constexpr uint32_t kSectionSymbolTable = 2; // SHT_SYMTAB
constexpr uint32_t kSectionStrings = 3;     // SHT_STRTAB
constexpr uint32_t kFirstReservedIndex = 0xFF00; // SHN_LORESERVE
constexpr uint32_t kAbsolute = 0xFFF1;           // SHN_ABS
constexpr uint32_t kCommon = 0xFFF2;             // SHN_COMMON
constexpr uint32_t kExtendedIndex = 0xFFFF;      // SHN_XINDEX
constexpr uint8_t kBindingGlobal = 1, kBindingWeak = 2, kBindingUnique = 10;

class Bytes {
public:
  Bytes(const uint8_t *bytes, uint64_t size, bool big_endian)
      : bytes_(bytes), size_(size), big_(big_endian) {}

  uint16_t half(uint64_t at) const {
    return big_ ? uint16_t(bytes_[at] << 8 | bytes_[at + 1])
                : uint16_t(bytes_[at + 1] << 8 | bytes_[at]);
  }
  uint32_t word(uint64_t at) const {
    return big_ ? uint32_t(half(at)) << 16 | half(at + 2)
                : uint32_t(half(at + 2)) << 16 | half(at);
  }
  // Whether length bytes from offset lie inside the file.
  bool holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  const uint8_t *at(uint64_t offset) const { return bytes_ + offset; }

private:
  const uint8_t *bytes_;
  uint64_t size_;
  bool big_;
};

struct Section {
  uint32_t name, type, offset, size, link, entry_size;
};

Section section_header(const Bytes &file, uint64_t table, uint32_t index) {
  uint64_t at = table + index * kSectionHeaderSize;
  return {file.word(at), file.word(at + 4), file.word(at + 16),
          file.word(at + 20), file.word(at + 24), file.word(at + 36)};
}

// A string table inside the file whose last byte is a NUL.
bool whole_strings(const Bytes &file, const Section &section) {
  return section.type == kSectionStrings && section.size > 0 &&
         file.holds(section.offset, section.size) &&
         *file.at(uint64_t(section.offset) + section.size - 1) == '\0';
}

} // namespace

bool read_elf_index_symbols(const uint8_t *bytes, uint64_t size, std::vector<const char *> *names) {
  names->clear();
  if (size < kFileHeaderSize || memcmp(bytes, "\x7F" "ELF", 4) != 0 || bytes[4] != 1 ||
      (bytes[5] != 1 && bytes[5] != 2))
    return false;
  Bytes file(bytes, size, bytes[5] == 2);
  uint32_t table = file.word(32);
  uint32_t program_headers = file.half(44);
  uint32_t entry_size = file.half(46);
  uint32_t count = file.half(48);
  uint32_t name_index = file.half(50);
  if (program_headers != 0 || entry_size != kSectionHeaderSize || count == 0 ||
      count >= kFirstReservedIndex || !file.holds(table, count * kSectionHeaderSize) ||
      name_index == 0 || name_index >= count)
    return false;
  Section section_names = section_header(file, table, name_index);
  if (!whole_strings(file, section_names))
    return false;

  uint32_t index = 0;
  for (; index < count; ++index) {
    uint32_t name = section_header(file, table, index).name;
    if (name < section_names.size &&
        strcmp(reinterpret_cast<const char *>(file.at(uint64_t(section_names.offset) + name)),
               ".symtab") == 0)
      break;
  }
  if (index == count)
    return false; // the library makes an empty table of its own
  Section symbols = section_header(file, table, index);
  if (symbols.type != kSectionSymbolTable || symbols.entry_size != kSymbolSize ||
      symbols.size % kSymbolSize != 0 || !file.holds(symbols.offset, symbols.size) ||
      symbols.link == 0 || symbols.link >= count)
    return false;
  Section strings = section_header(file, table, symbols.link);
  if (!whole_strings(file, strings))
    return false;

  for (uint64_t at = symbols.offset, end = at + symbols.size; at < end; at += kSymbolSize) {
    uint8_t binding = *file.at(at + 12) >> 4;
    if (binding != kBindingGlobal && binding != kBindingWeak && binding != kBindingUnique)
      continue;
    uint32_t section = file.half(at + 14);
    if (section == 0)
      continue; // undefined
    if (section >= kFirstReservedIndex && section != kAbsolute && section != kCommon &&
        section != kExtendedIndex)
      return false;
    uint32_t name = file.word(at);
    if (name >= strings.size)
      return false;
    names->push_back(reinterpret_cast<const char *>(file.at(uint64_t(strings.offset) + name)));
  }
  return true;
}
