//===- elf_fast_symbols.cpp - The ELF reader's fast path for index names --===//
//
// The fast path follows the object-file library's road step by step and gives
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

#include "ofe/elf/elf_fast_symbols.h"

#include "ofe/elf/elf_format.h"
#include "support/byte_order.h"

#include <cstddef>
#include <cstring>

namespace OFE {

namespace {

// Only the 32-bit records are read here, at their fields' offsets.
constexpr uint64_t kFileHeaderSize = sizeof(Elf32_Ehdr);
constexpr uint64_t kSectionHeaderSize = sizeof(Elf32_Shdr);
constexpr uint64_t kSymbolSize = sizeof(Elf32_Sym);

class Bytes {
public:
  Bytes(const uint8_t *bytes, uint64_t size, bool big_endian)
      : bytes_(bytes), size_(size), big_(big_endian) {}

  uint16_t half(uint64_t at) const { return load_u16(bytes_ + at, big_); }
  uint32_t word(uint64_t at) const { return load_u32(bytes_ + at, big_); }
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
  return {file.word(at + offsetof(Elf32_Shdr, sh_name)),
          file.word(at + offsetof(Elf32_Shdr, sh_type)),
          file.word(at + offsetof(Elf32_Shdr, sh_offset)),
          file.word(at + offsetof(Elf32_Shdr, sh_size)),
          file.word(at + offsetof(Elf32_Shdr, sh_link)),
          file.word(at + offsetof(Elf32_Shdr, sh_entsize))};
}

// A string table inside the file whose last byte is a NUL.
bool whole_strings(const Bytes &file, const Section &section) {
  return section.type == SHT_STRTAB && section.size > 0 &&
         file.holds(section.offset, section.size) &&
         *file.at(uint64_t(section.offset) + section.size - 1) == '\0';
}

} // namespace

bool read_elf_index_symbols(const uint8_t *bytes, uint64_t size, std::vector<const char *> *names) {
  names->clear();
  if (size < kFileHeaderSize || memcmp(bytes, "\x7F" "ELF", 4) != 0 ||
      bytes[EI_CLASS] != ELFCLASS32 ||
      (bytes[EI_DATA] != ELFDATA2LSB && bytes[EI_DATA] != ELFDATA2MSB))
    return false;
  Bytes file(bytes, size, bytes[EI_DATA] == ELFDATA2MSB);
  uint32_t table = file.word(offsetof(Elf32_Ehdr, e_shoff));
  uint32_t program_headers = file.half(offsetof(Elf32_Ehdr, e_phnum));
  uint32_t entry_size = file.half(offsetof(Elf32_Ehdr, e_shentsize));
  uint32_t count = file.half(offsetof(Elf32_Ehdr, e_shnum));
  uint32_t name_index = file.half(offsetof(Elf32_Ehdr, e_shstrndx));
  if (program_headers != 0 || entry_size != kSectionHeaderSize || count == 0 ||
      count >= SHN_LORESERVE || !file.holds(table, count * kSectionHeaderSize) ||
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
  if (symbols.type != SHT_SYMTAB || symbols.entry_size != kSymbolSize ||
      symbols.size % kSymbolSize != 0 || !file.holds(symbols.offset, symbols.size) ||
      symbols.link == 0 || symbols.link >= count)
    return false;
  Section strings = section_header(file, table, symbols.link);
  if (!whole_strings(file, strings))
    return false;

  for (uint64_t at = symbols.offset, end = at + symbols.size; at < end; at += kSymbolSize) {
    uint8_t binding = *file.at(at + offsetof(Elf32_Sym, st_info)) >> 4;
    if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)
      continue;
    uint32_t section = file.half(at + offsetof(Elf32_Sym, st_shndx));
    if (section == SHN_UNDEF)
      continue;
    if (section >= SHN_LORESERVE && section != SHN_ABS && section != SHN_COMMON &&
        section != SHN_XINDEX)
      return false;
    uint32_t name = file.word(at + offsetof(Elf32_Sym, st_name));
    if (name >= strings.size)
      return false;
    names->push_back(reinterpret_cast<const char *>(file.at(uint64_t(strings.offset) + name)));
  }
  return true;
}

} // namespace OFE
