//===- data_map.cpp - Byte buffer with a cursor and a byte order ----------===//
//
// The stored bytes live in one block of capacity_ + 1 bytes whose bytes past
// stored_ are always zero; the extra byte guarantees that a string running to
// the end of the stored bytes is still terminated.
//
// A lazy view stores only what its file can supply: a view that claims more
// than the file holds from its offset records the claimed length in filled_
// and reads the missing tail as zeros without storing it, so a small file
// whose header claims a huge region costs no more than the file's bytes.
// Every view is read through the managed file's door (managed_read_at) at
// its 64-bit offset: no stream position is used or moved.
//
//===----------------------------------------------------------------------===//
#include "support/data_map.h"

#include "support/byte_order.h"
#include "support/managed_file.h"
#include "support/memory.h"
#include "support/user_msg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxOffset = UINT64_MAX;

// Read by data() and read_string() when a map stores nothing.
const uint8_t kNoBytes[1] = {0};

// c + w, saturating rather than wrapping so that a cursor never moves back.
uint64_t end_of(uint64_t c, uint64_t w) { return c > kMaxOffset - w ? kMaxOffset : c + w; }

// True when [c, c + w) lies within [0, limit), computed without overflow.
bool fits(uint64_t c, uint64_t w, uint64_t limit) { return c <= limit && w <= limit - c; }

bool is_nul(uint8_t byte) { return byte == 0; }
bool ends_leb128(uint8_t byte) { return (byte & 0x80) == 0; }

// Bytes read per step from a file that is not held in memory, whose length
// is not asked in advance: the buffer grows with what actually arrives.
constexpr uint64_t kReadChunk = 65536;

} // namespace

DATA_MAP::DATA_MAP() = default;

DATA_MAP::~DATA_MAP() { free_bytes(); }

DATA_MAP::DATA_MAP(const DATA_MAP &other) { *this = other; }

DATA_MAP &DATA_MAP::operator=(const DATA_MAP &other) {
  if (&other == this)
    return *this;
  if (other.source_file_ != nullptr && !other.is_modified()) {
    // The file still holds what the source shows: share the region, not the
    // bytes.
    set_file_view(other.source_file_, other.source_offset_, other.source_length_);
  } else if (other.is_loaded() && other.loaded_length() > 0) {
    // A copy that cannot be had leaves this map as it was.
    if (!assign_bytes(other.bytes_, other.stored_))
      return *this;
    // A zero tail the source's file could not supply is content too.
    filled_ = other.loaded_length();
    size_ = filled_;
  } else {
    clear();
    size_ = other.size_;
  }
  set_byte_order(other.byte_order());
  return *this;
}

void DATA_MAP::free_bytes() {
  std::free(bytes_);
  bytes_ = nullptr;
  stored_ = 0;
  capacity_ = 0;
}

bool DATA_MAP::grow_to(uint64_t n) {
  if (n <= stored_)
    return true;
  if (bytes_ == nullptr || n > capacity_) {
    uint64_t old_capacity = bytes_ == nullptr ? 0 : capacity_;
    uint64_t capacity = std::max(n, old_capacity + old_capacity / 2);
    // A length that cannot be represented cannot be allocated either: asking
    // for the impossible fails like any other lack of memory.
    size_t block = capacity >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(capacity) + 1;
    // xrealloc leaves the old block as it was when it fails, so the map
    // keeps everything it held.
    auto *grown = static_cast<uint8_t *>(xrealloc(bytes_, block));
    if (grown == nullptr)
      return false;
    if (bytes_ == nullptr)
      std::memset(grown, 0, block);
    else
      std::memset(grown + old_capacity + 1, 0, capacity - old_capacity);
    bytes_ = grown;
    capacity_ = capacity;
  }
  // Bytes past stored_ are already zero.
  stored_ = n;
  return true;
}

void DATA_MAP::set_file_view(MANAGED_FILE *file, uint64_t offset, uint32_t length) {
  free_bytes();
  filled_ = 0;
  size_ = length;
  cursor_ = 0;
  source_file_ = file;
  source_offset_ = offset;
  source_length_ = length;
  flags_ = static_cast<uint8_t>((flags_ & kBigEndian) | kAssigned);
}

bool DATA_MAP::assign_bytes(const void *pointer, uint64_t n) {
  // The source may lie inside this map's own bytes: copy before freeing, and
  // keep them when the copy cannot be had.
  uint8_t *copy = nullptr;
  uint64_t capacity = 0;
  if (n > 0) {
    copy = static_cast<uint8_t *>(xmalloc(n >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(n) + 1));
    if (copy == nullptr)
      return false;
    std::memcpy(copy, pointer, n);
    copy[n] = 0;
    capacity = n;
  }
  free_bytes();
  bytes_ = copy;
  stored_ = n;
  capacity_ = capacity;
  filled_ = 0;
  size_ = n;
  cursor_ = 0;
  source_file_ = nullptr;
  source_offset_ = 0;
  source_length_ = 0;
  flags_ = static_cast<uint8_t>((flags_ & kBigEndian) | kLoaded | kAssigned);
  return true;
}

void DATA_MAP::clear() {
  free_bytes();
  filled_ = 0;
  size_ = 0;
  cursor_ = 0;
  source_file_ = nullptr;
  source_offset_ = 0;
  source_length_ = 0;
  flags_ = static_cast<uint8_t>((flags_ & kBigEndian) | kLoaded);
}

bool DATA_MAP::resize(uint64_t n) { return materialize() && grow_to(n); }

void DATA_MAP::unload() {
  free_bytes();
  filled_ = 0;
  if (source_file_ != nullptr)
    flags_ &= static_cast<uint8_t>(~kLoaded);
}

bool DATA_MAP::materialize() {
  if (is_loaded())
    return true;
  uint64_t n = std::min<uint64_t>(size_, source_length_);
  if (n == 0 || source_file_ == nullptr) {
    // The region reads as n bytes of zeros; nothing needs storing.
    flags_ |= kLoaded;
    filled_ = n;
    return true;
  }
  if (managed_bytes_at(source_file_, 0, 0) != nullptr) {
    // A file held in memory: take exactly what it holds from the offset, with
    // the zero byte that always follows the stored ones, and nothing to clear
    // first (a loaded view starts with no bytes).
    uint64_t file_size = uint64_t(managed_size(source_file_));
    uint64_t available = file_size > source_offset_ ? file_size - source_offset_ : 0;
    uint64_t want = std::min(n, available);
    if (want > 0) {
      auto *bytes = static_cast<uint8_t *>(xmalloc(static_cast<size_t>(want) + 1));
      if (bytes == nullptr)
        return false;
      free_bytes();
      bytes_ = bytes;
      managed_read_at(source_file_, source_offset_, bytes_, want);
      bytes_[want] = 0;
      capacity_ = want;
      stored_ = want;
    }
    // The region reads as n bytes whatever the file supplies; only what the
    // file actually holds is stored.
    flags_ |= kLoaded;
    filled_ = n;
    return true;
  }
  // Any other file is read in steps that grow with what arrives, so that a
  // view claiming far more than the file holds costs only what it holds. The
  // offset may lie anywhere in the file; a read that fails or meets the end
  // leaves the rest as zeros.
  uint64_t got = 0;
  while (got < n) {
    uint64_t chunk = std::min(n - got, std::max(kReadChunk, got));
    if (!grow_to(got + chunk)) {
      // Without the memory the view stays unread: the file still holds its
      // bytes, and reads report the region as not loaded.
      free_bytes();
      return false;
    }
    uint64_t read = managed_read_at(source_file_, source_offset_ + got, bytes_ + got, chunk);
    got += read;
    if (read < chunk)
      break;
  }
  // Keep only what arrived; everything past it reads as zero.
  if (got < stored_) {
    std::memset(bytes_ + got, 0, stored_ - got);
    stored_ = got;
  }
  flags_ |= kLoaded;
  filled_ = n;
  return true;
}

const uint8_t *DATA_MAP::data() {
  materialize();
  return bytes_ != nullptr ? bytes_ : kNoBytes;
}

void DATA_MAP::set_byte_order(int byte_order) {
  if (byte_order == kBigEndianOrder)
    flags_ |= kBigEndian;
  else
    flags_ &= static_cast<uint8_t>(~kBigEndian);
}

// --- Reading ---------------------------------------------------------------

const uint8_t *DATA_MAP::take(uint64_t width, uint64_t *held) {
  materialize();
  uint64_t c = cursor_;
  cursor_ = end_of(c, width);
  *held = 0;
  if (!fits(c, width, size_))
    return nullptr;
  if (!is_loaded() || !fits(c, width, loaded_length())) {
    user_msg()->application_error(
        "buffer of size %llu not big enough on const DATA_MAP %p of size %llu",
        static_cast<unsigned long long>(end_of(c, width)), static_cast<void *>(this),
        static_cast<unsigned long long>(size_));
    return nullptr;
  }
  if (c >= stored_)
    return kNoBytes; // entirely in the zero tail
  *held = std::min(width, stored_ - c);
  return bytes_ + c;
}

uint64_t DATA_MAP::scan_width(bool (*is_terminator)(uint8_t)) const {
  uint64_t c = cursor_;
  if (c >= stored_)
    return 1;
  for (uint64_t p = c; p < stored_; ++p)
    if (is_terminator(bytes_[p]))
      return p - c + 1;
  return stored_ - c + 1;
}

namespace {

// Where the low 8 bytes of an n-byte integer lie: its last ones in big
// endian, its first ones in little endian.
uint64_t low_bytes_at(uint64_t n, bool big_endian) {
  return big_endian && n > 8 ? n - 8 : 0;
}

// The n-byte integer at bytes (held of them stored, the rest zero), reduced
// to its low 64 bits.
uint64_t assemble(const uint8_t *bytes, uint64_t held, uint64_t n, bool big_endian) {
  unsigned significant = static_cast<unsigned>(std::min<uint64_t>(n, 8));
  uint64_t first = low_bytes_at(n, big_endian);
  if (first + significant <= held)
    return load_uint(bytes + first, significant, big_endian);
  uint8_t window[8] = {};
  for (uint64_t k = 0; k < significant && first + k < held; ++k)
    window[k] = bytes[first + k];
  return load_uint(window, significant, big_endian);
}

} // namespace

uint8_t DATA_MAP::read_u8() { return static_cast<uint8_t>(read_uint(1)); }
uint16_t DATA_MAP::read_u16() { return static_cast<uint16_t>(read_uint(2)); }
uint32_t DATA_MAP::read_u32() { return static_cast<uint32_t>(read_uint(4)); }

uint64_t DATA_MAP::read_uint(unsigned n) {
  uint64_t held = 0;
  const uint8_t *bytes = take(n, &held);
  if (bytes == nullptr)
    return 0;
  return assemble(bytes, held, n, is_big_endian());
}

uint32_t DATA_MAP::read_uleb128() {
  materialize();
  uint64_t held = 0;
  const uint8_t *bytes = take(scan_width(ends_leb128), &held);
  if (bytes == nullptr)
    return 0;
  // The scan stopped at the terminator, so every held byte belongs to the
  // value; groups that would land beyond bit 31 are dropped.
  uint32_t value = 0;
  unsigned shift = 0;
  for (uint64_t i = 0; i < held && shift < 32; ++i, shift += 7)
    value |= static_cast<uint32_t>(bytes[i] & 0x7F) << shift;
  return value;
}

void DATA_MAP::read_bytes(void *destination, uint64_t n) {
  uint64_t held = 0;
  const uint8_t *bytes = take(n, &held);
  if (n == 0)
    return;
  uint8_t *out = static_cast<uint8_t *>(destination);
  if (bytes != nullptr && held > 0)
    std::memcpy(out, bytes, held);
  std::memset(out + held, 0, n - held);
}

const char *DATA_MAP::read_string() {
  materialize();
  uint64_t held = 0;
  const uint8_t *bytes = take(scan_width(is_nul), &held);
  if (bytes == nullptr || held == 0)
    return reinterpret_cast<const char *>(kNoBytes);
  // Terminated either by the NUL the scan found or by the zero byte that
  // always follows the stored bytes.
  return reinterpret_cast<const char *>(bytes);
}

// --- Writing ---------------------------------------------------------------

uint8_t *DATA_MAP::put(uint64_t width) {
  uint64_t c = cursor_;
  uint64_t end = end_of(c, width);
  // A write whose bytes cannot be had changes nothing.
  if (!materialize() || !grow_to(end))
    return nullptr;
  cursor_ = end;
  if (cursor_ > size_)
    size_ = cursor_;
  flags_ |= kModified;
  // A map that stores nothing still has its lone zero byte to point at.
  return bytes_ != nullptr ? bytes_ + c : const_cast<uint8_t *>(kNoBytes);
}

bool DATA_MAP::write_u8(uint8_t value) { return write_uint(value, 1); }
bool DATA_MAP::write_u16(uint16_t value) { return write_uint(value, 2); }
bool DATA_MAP::write_u32(uint32_t value) { return write_uint(value, 4); }

bool DATA_MAP::write_uint(uint64_t value, unsigned n) {
  uint8_t *out = put(n);
  if (out == nullptr)
    return false;
  if (n == 0)
    return true;
  std::memset(out, 0, n);
  unsigned significant = static_cast<unsigned>(std::min<uint64_t>(n, 8));
  store_uint(out + low_bytes_at(n, is_big_endian()), significant, value, is_big_endian());
  return true;
}

bool DATA_MAP::write_uleb128(uint32_t value) {
  uint8_t encoded[5];
  unsigned n = 0;
  do {
    uint8_t group = value & 0x7F;
    value >>= 7;
    encoded[n++] = static_cast<uint8_t>(value != 0 ? group | 0x80 : group);
  } while (value != 0);
  return write_bytes(encoded, n);
}

bool DATA_MAP::write_bytes(const void *pointer, uint64_t n) {
  // The bytes may come from this map itself; growing may move them.
  const uint8_t *source = static_cast<const uint8_t *>(pointer);
  bool inside = bytes_ != nullptr && source >= bytes_ && source <= bytes_ + capacity_;
  uint64_t inside_offset = inside ? static_cast<uint64_t>(source - bytes_) : 0;
  uint8_t *out = put(n);
  if (out == nullptr)
    return false;
  if (n == 0)
    return true;
  if (inside)
    source = bytes_ + inside_offset;
  std::memmove(out, source, n);
  return true;
}

bool DATA_MAP::write_string(const char *text) {
  return write_bytes(text, std::strlen(text) + 1);
}

// --- Other -----------------------------------------------------------------

int DATA_MAP::save(MANAGED_FILE *file) {
  // A view whose bytes cannot be had would be saved as zeros.
  if (!materialize())
    return -1;
  FILE *stream = file != nullptr ? managed_stream(file) : nullptr;
  uint64_t from_bytes = std::min(stored_, size_);
  if (from_bytes > 0 &&
      pfwrite(bytes_, 1, static_cast<size_t>(from_bytes), stream) != from_bytes)
    return -1;
  static const uint8_t zeros[4096] = {};
  for (uint64_t left = size_ - from_bytes; left > 0;) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, sizeof zeros));
    if (pfwrite(zeros, 1, chunk, stream) != chunk)
      return -1;
    left -= chunk;
  }
  return 0;
}

int DATA_MAP::dump(FILE *stream, uint64_t n) {
  if (n == 0)
    return 0;
  if (n > 0xFFFFFFFFu) {
    user_msg()->application_error("saving a single DATA_MAP with more than 4GB; unsupported");
    return -1;
  }
  if (!materialize())
    return -1;
  auto byte_at = [this](uint64_t k) -> uint8_t {
    return cursor_ < stored_ && k < stored_ - cursor_ ? bytes_[cursor_ + k] : 0;
  };
  for (uint64_t line = 0; line < n; line += 16) {
    uint64_t count = std::min<uint64_t>(16, n - line);
    std::fprintf(stream, "%08zx:  ", static_cast<size_t>(line));
    for (uint64_t i = 0; i < count; ++i)
      std::fprintf(stream, "%02x ", byte_at(line + i));
    for (uint64_t i = count; i < 16; ++i)
      std::fputs("   ", stream);
    for (uint64_t i = 0; i < count; ++i) {
      uint8_t byte = byte_at(line + i);
      // Printable ASCII only, whatever the locale says.
      std::fputc(byte >= 0x20 && byte < 0x7F ? byte : '.', stream);
    }
    std::fputc('\n', stream);
  }
  return 0;
}

void DATA_MAP::swap16(uint16_t &value) { swap16(static_cast<void *>(&value)); }
void DATA_MAP::swap32(uint32_t &value) { swap32(static_cast<void *>(&value)); }

void DATA_MAP::swap16(void *two_bytes) {
  uint8_t *b = static_cast<uint8_t *>(two_bytes);
  std::swap(b[0], b[1]);
}

void DATA_MAP::swap32(void *four_bytes) {
  uint8_t *b = static_cast<uint8_t *>(four_bytes);
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

const char *DATA_MAP::endianness_name(int byte_order) {
  switch (byte_order) {
  case kLittleEndian:
    return "little endian";
  case kBigEndianOrder:
    return "big endian";
  default:
    return "unknown endianness";
  }
}
