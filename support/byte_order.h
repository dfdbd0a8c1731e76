//===- byte_order.h - Integers stored in a given byte order ---------------===//
//
// Object files and archives store integers in a byte order of their own
// (ELF and QV-COFF in either, the archive's symbol index big-endian), so
// every place that decodes or encodes one from bytes goes through these few
// functions rather than shifting bytes by hand. (QV-COFF records are copied
// whole and then swapped in place, field by field, with DATA_MAP::swap16 and
// swap32: no integer is assembled there.) They work on bytes in memory,
// whatever the host's byte order and alignment, and allocate nothing; with
// the width known where they are called, compilers turn them into a load or
// store and at most one byte swap.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

// The unsigned integer of n bytes at bytes (n at most 8), most significant
// byte first when big_endian, least significant first otherwise.
constexpr uint64_t load_uint(const uint8_t *bytes, unsigned n, bool big_endian) {
  uint64_t value = 0;
  for (unsigned k = 0; k < n; ++k)
    value |= uint64_t(bytes[big_endian ? n - 1 - k : k]) << (8 * k);
  return value;
}

// The fixed widths are written out: compilers see a plain load (and a byte
// swap) in these, where the loop above stays a loop at some optimisation
// levels.
constexpr uint16_t load_u16(const uint8_t *bytes, bool big_endian) {
  return big_endian ? uint16_t(bytes[0] << 8 | bytes[1]) : uint16_t(bytes[1] << 8 | bytes[0]);
}
constexpr uint32_t load_u32(const uint8_t *bytes, bool big_endian) {
  return big_endian ? uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                          uint32_t(bytes[2]) << 8 | uint32_t(bytes[3])
                    : uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[1]) << 8 | uint32_t(bytes[0]);
}
constexpr uint64_t load_u64(const uint8_t *bytes, bool big_endian) {
  return big_endian ? uint64_t(load_u32(bytes, true)) << 32 | load_u32(bytes + 4, true)
                    : uint64_t(load_u32(bytes + 4, false)) << 32 | load_u32(bytes, false);
}

// Writes the low n bytes of value (n at most 8) to bytes in the given order.
constexpr void store_uint(uint8_t *bytes, unsigned n, uint64_t value, bool big_endian) {
  for (unsigned k = 0; k < n; ++k)
    bytes[big_endian ? n - 1 - k : k] = uint8_t(value >> (8 * k));
}
