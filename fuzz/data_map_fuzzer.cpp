//===- data_map_fuzzer.cpp - Read sequences on a DATA_MAP -----------------===//
//
// The input sets up a map and then drives it with a sequence of reads,
// cursor moves, unloads and copies, as the object-file readers do with the
// regions that headers claim. A map is either a lazy view of a file region
// (offset and length taken from the input, so they may claim far more than
// the file holds) or a buffer holding a copy of bytes.
//
// Layout: byte 0 picks the kind (bit 0: file view; bit 2: its file held in
// memory, else read through a stream) and the byte order (bit 1: big
// endian); bytes 1-4 the view's offset and 5-8 its length (little
// endian); bytes 9-10 the payload length; then the payload (the file's bytes
// or the buffer's), then the operations, one byte each plus its operands.
//
// Every read is checked against a model of what the map must yield: a read
// of w bytes at cursor c gives the content when c + w is within the size,
// where the content is the bytes held and zeros past them, and 0 otherwise;
// the cursor always moves to c + w, saturating. The map never stores more
// than the bytes it was given.
//
//===----------------------------------------------------------------------===//

#include "fuzz/fuzz_common.h"
#include "support/data_map.h"
#include "support/managed_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The input, read from the front; missing bytes read as 0.
struct Input {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint64_t uint(unsigned n) {
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i)
      value |= uint64_t(byte()) << (8 * i);
    return value;
  }
};

// What a map must read as: its size, the bytes it holds from its start
// (zeros past them up to the size), and its byte order.
struct Model {
  std::vector<uint8_t> held;
  uint64_t size = 0;
  bool big_endian = false;

  uint8_t at(uint64_t i) const { return i < held.size() ? held[i] : 0; }
  bool fits(uint64_t c, uint64_t w) const { return c <= size && w <= size - c; }
  static uint64_t end_of(uint64_t c, uint64_t w) { return c > UINT64_MAX - w ? UINT64_MAX : c + w; }

  uint64_t value(uint64_t c, unsigned n) const {
    if (!fits(c, n))
      return 0;
    uint64_t value = 0;
    for (unsigned k = 0; k < std::min(n, 8u); ++k)
      value |= uint64_t(at(c + (big_endian ? n - 1 - k : k))) << (8 * k);
    return value;
  }
  // The width of an item that ends at the first byte term accepts, looked
  // for among the held bytes only.
  uint64_t width(uint64_t c, bool (*term)(uint8_t)) const {
    if (c >= held.size())
      return 1;
    for (uint64_t p = c; p < held.size(); ++p)
      if (term(held[p]))
        return p - c + 1;
    return held.size() - c + 1;
  }
};

bool is_nul(uint8_t b) { return b == 0; }
bool ends_leb(uint8_t b) { return (b & 0x80) == 0; }

// The next cursor: near the start, near the size, near the end of the held
// bytes, or anywhere.
uint64_t pick_cursor(Input &in, const Model &model) {
  uint8_t how = in.byte();
  int64_t delta = int8_t(in.byte());
  uint64_t base;
  switch (how % 4) {
  case 0:
    base = 0;
    break;
  case 1:
    base = model.size;
    break;
  case 2:
    base = model.held.size();
    break;
  default:
    return in.uint(8);
  }
  return delta < 0 && uint64_t(-delta) > base ? 0 : base + uint64_t(delta);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kvfuzz::allow_unlimited_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  uint8_t kind = in.byte();
  uint32_t offset = uint32_t(in.uint(4));
  uint32_t length = uint32_t(in.uint(4));
  size_t payload_size = std::min<size_t>(in.uint(2), size - std::min(size, in.at));
  const uint8_t *payload = data + in.at;
  in.at += payload_size;

  bool file_view = kind & 1;
  Model model;
  model.big_endian = kind & 2;
  DATA_MAP map;
  map.set_byte_order(model.big_endian ? DATA_MAP::kBigEndianOrder : DATA_MAP::kLittleEndian);

  const std::string path = kvfuzz::scratch_dir() + "/view.bin";
  MANAGED_FILE *file = nullptr;
  if (file_view) {
    kvfuzz::write_file(path, payload, payload_size);
    file = kind & 4 ? managed_open_image(path.c_str()) : managed_open(path.c_str(), "rb");
    if (!file)
      kvfuzz::property_failed("the view's file cannot be opened");
    map.set_file_view(file, offset, length);
    model.size = length;
    if (offset < payload_size)
      model.held.assign(payload + offset, payload + std::min<uint64_t>(payload_size, uint64_t(offset) + length));
  } else {
    map.assign_bytes(payload, payload_size);
    model.size = payload_size;
    model.held.assign(payload, payload + payload_size);
  }
  const uint64_t supplied = model.held.size(); // the most the map may store

  std::vector<uint8_t> buffer;
  while (!in.done()) {
    uint8_t op = in.byte();
    uint64_t c = map.cursor();
    switch (op % 12) {
    case 0:
      KVFUZZ_CHECK(map.read_u8() == model.value(c, 1));
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, 1));
      continue;
    case 1:
      KVFUZZ_CHECK(map.read_u16() == model.value(c, 2));
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, 2));
      continue;
    case 2:
      KVFUZZ_CHECK(map.read_u32() == model.value(c, 4));
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, 4));
      continue;
    case 3: {
      unsigned n = in.byte() % 12;
      KVFUZZ_CHECK(map.read_uint(n) == model.value(c, n));
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, n));
      continue;
    }
    case 4: {
      map.data(); // a lazy view loads before the scan, as the read does
      uint64_t w = model.width(c, ends_leb);
      uint32_t expected = 0;
      if (model.fits(c, w))
        for (uint64_t i = 0, shift = 0; i < w && shift < 32; ++i, shift += 7)
          expected |= uint32_t(model.at(c + i) & 0x7F) << shift;
      KVFUZZ_CHECK(map.read_uleb128() == expected);
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, w));
      continue;
    }
    case 5: {
      uint64_t n = in.uint(2);
      buffer.assign(n + 1, 0xA5);
      map.read_bytes(buffer.data(), n);
      bool fits = model.fits(c, n);
      for (uint64_t i = 0; i < n; ++i)
        KVFUZZ_CHECK(buffer[i] == (fits ? model.at(c + i) : 0));
      KVFUZZ_CHECK(buffer[n] == 0xA5); // nothing written past the n bytes
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, n));
      continue;
    }
    case 6: {
      map.data();
      uint64_t w = model.width(c, is_nul);
      std::string expected;
      if (model.fits(c, w))
        for (uint64_t i = c; i < model.held.size() && model.held[i] != 0; ++i)
          expected.push_back(char(model.held[i]));
      const char *text = map.read_string();
      KVFUZZ_CHECK(text != nullptr && expected == text);
      KVFUZZ_CHECK(map.cursor() == Model::end_of(c, w));
      continue;
    }
    case 7:
      map.set_cursor(pick_cursor(in, model));
      continue;
    case 8:
      // A view reads its file again; a buffer's bytes are gone for good.
      map.unload();
      if (!file_view)
        model.held.clear();
      continue;
    case 9: {
      // A copy reads like its source.
      DATA_MAP copy(map);
      KVFUZZ_CHECK(copy.byte_order() == map.byte_order());
      uint64_t at = pick_cursor(in, model);
      copy.set_cursor(at);
      map.set_cursor(at);
      KVFUZZ_CHECK(copy.read_u32() == map.read_u32());
      map.set_cursor(c);
      continue;
    }
    case 10: {
      // The map stores no more than it was given.
      const uint8_t *bytes = map.data();
      KVFUZZ_CHECK(map.stored_length() <= supplied);
      KVFUZZ_CHECK(bytes[map.stored_length()] == 0);
      continue;
    }
    case 11: {
      FILE *sink = fopen("/dev/null", "w");
      map.dump(sink, in.uint(2));
      fclose(sink);
      KVFUZZ_CHECK(map.cursor() == c);
      continue;
    }
    }
  }
  map.clear();
  if (file) {
    managed_close(file);
    unlink(path.c_str());
  }
  return 0;
}
