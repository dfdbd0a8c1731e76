//===- elf_format.cpp - ELF records and constants -------------------------===//

#include "ofe/elf/elf_format.h"

#include "support/byte_order.h"
#include "support/data_map.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace OFE {

// decode_fields stores every value little-endian with store_uint. The Elf32 records therefore read
// back as native integers only on a little-endian host, and this check stops any other build.
static_assert(std::endian::native == std::endian::little,
              "decoded fields are stored as the host's little-endian bytes");

namespace {

// What a 64-bit value that does not fit its 32-bit field becomes.
enum ELF_NARROWING : uint8_t {
  ELF_SATURATE, // an address, offset, size or value: 0xFFFFFFFF, past every object
  ELF_LOW_BITS, // a flag word: its low 32 bits, where the defined flags are
  ELF_BYTES,    // e_ident: bytes copied as they are
};

// One field of a record family: its offset and width in the 32-bit and the
// 64-bit record. The library's record is the 32-bit one, so the 32-bit
// offset and width also say where the decoded value goes.
struct ELF_FIELD {
  uint8_t at[2];
  // Byte widths, indexed by ELF_WIDTH like at. For example, e_entry is 4 bytes at offset 24 in the
  // 32-bit header and 8 bytes at offset 24 in the 64-bit one.
  uint8_t width[2];
  ELF_NARROWING narrowing;
};

// Each row is built from the two record structs themselves, so it follows their layouts. uint8_t
// is enough because no record is larger than 64 bytes.
#define ELF_FIELD_OF(family, name, narrowing)                                                     \
  ELF_FIELD {                                                                                      \
    {uint8_t(offsetof(Elf32_##family, name)), uint8_t(offsetof(Elf64_##family, name))},          \
        {uint8_t(sizeof(Elf32_##family::name)), uint8_t(sizeof(Elf64_##family::name))}, narrowing \
  }

// Every field of a family must be listed, or the caller's record keeps its old bytes there. The
// order of rows does not matter, since each row is placed by its offset.
const ELF_FIELD kEhdrFields[] = {
    ELF_FIELD_OF(Ehdr, e_ident, ELF_BYTES),
    ELF_FIELD_OF(Ehdr, e_type, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_machine, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_version, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_entry, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_phoff, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_shoff, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_flags, ELF_LOW_BITS),
    ELF_FIELD_OF(Ehdr, e_ehsize, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_phentsize, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_phnum, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_shentsize, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_shnum, ELF_SATURATE),
    ELF_FIELD_OF(Ehdr, e_shstrndx, ELF_SATURATE),
};

const ELF_FIELD kShdrFields[] = {
    ELF_FIELD_OF(Shdr, sh_name, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_type, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_flags, ELF_LOW_BITS),
    ELF_FIELD_OF(Shdr, sh_addr, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_offset, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_size, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_link, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_info, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_addralign, ELF_SATURATE),
    ELF_FIELD_OF(Shdr, sh_entsize, ELF_SATURATE),
};

const ELF_FIELD kSymFields[] = {
    ELF_FIELD_OF(Sym, st_name, ELF_SATURATE),
    ELF_FIELD_OF(Sym, st_value, ELF_SATURATE),
    ELF_FIELD_OF(Sym, st_size, ELF_SATURATE),
    ELF_FIELD_OF(Sym, st_info, ELF_BYTES),
    ELF_FIELD_OF(Sym, st_other, ELF_BYTES),
    ELF_FIELD_OF(Sym, st_shndx, ELF_SATURATE),
};

// The 64-bit header puts p_flags second, and the per-class offsets handle that: p_flags is read at
// offset 4 in a 64-bit file and at offset 24 in a 32-bit one.
const ELF_FIELD kPhdrFields[] = {
    ELF_FIELD_OF(Phdr, p_type, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_offset, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_vaddr, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_paddr, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_filesz, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_memsz, ELF_SATURATE),
    ELF_FIELD_OF(Phdr, p_flags, ELF_LOW_BITS),
    ELF_FIELD_OF(Phdr, p_align, ELF_SATURATE),
};

#undef ELF_FIELD_OF

// Walks the rows, reading each field where the file's class puts it and writing it where the
// 32-bit record does. bytes must hold record_size of the family for width.
template <size_t N>
void decode_fields(const ELF_FIELD (&fields)[N], const uint8_t *bytes, ELF_WIDTH width,
                   bool big_endian, void *record) {
  uint8_t *out = static_cast<uint8_t *>(record);
  for (const ELF_FIELD &field : fields) {
    const uint8_t *in = bytes + field.at[width];
    unsigned in_width = field.width[width];
    unsigned out_width = field.width[ELF_WIDTH_32];
    uint8_t *to = out + field.at[ELF_WIDTH_32];
    if (field.narrowing == ELF_BYTES) {
      memcpy(to, in, out_width);
      continue;
    }
    uint64_t value = load_uint(in, in_width, big_endian);
    // The largest value the 32-bit field holds: 0xFFFF for 2 bytes, 0xFFFFFFFF for 4. Eight bytes
    // is handled apart, because shifting a 64-bit value by 64 is undefined.
    uint64_t largest = out_width >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * out_width)) - 1;
    // Only a widened field can exceed it. An sh_offset of 0x100000010 becomes 0xFFFFFFFF, while an
    // sh_flags of 0x100000006 keeps 0x6.
    if (value > largest)
      value = field.narrowing == ELF_LOW_BITS ? value & largest : largest;
    store_uint(to, out_width, value, false);
  }
}

} // namespace

void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Ehdr &record) {
  decode_fields(kEhdrFields, bytes, width, big_endian, &record);
}

void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Shdr &record) {
  decode_fields(kShdrFields, bytes, width, big_endian, &record);
}

void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Sym &record) {
  decode_fields(kSymFields, bytes, width, big_endian, &record);
}

void decode_record(const uint8_t *bytes, ELF_WIDTH width, bool big_endian, Elf32_Phdr &record) {
  decode_fields(kPhdrFields, bytes, width, big_endian, &record);
}

// The buffer is sized for the 64-bit form, the larger of the pair, so a record of either width
// fits. read_bytes fills record_size bytes of it from the cursor.
template <class Record>
void read_record(DATA_MAP &map, ELF_WIDTH width, bool big_endian, Record &record) {
  uint8_t bytes[sizeof(typename ELF_WIDE_RECORD<Record>::type)];
  map.read_bytes(bytes, record_size<Record>(width));
  decode_record(bytes, width, big_endian, record);
}

// The template is defined only in this file, so these four families are the only ones that can be
// read through it.
template void read_record(DATA_MAP &, ELF_WIDTH, bool, Elf32_Ehdr &);
template void read_record(DATA_MAP &, ELF_WIDTH, bool, Elf32_Shdr &);
template void read_record(DATA_MAP &, ELF_WIDTH, bool, Elf32_Sym &);
template void read_record(DATA_MAP &, ELF_WIDTH, bool, Elf32_Phdr &);

} // namespace OFE
