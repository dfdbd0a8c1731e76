//===- data_map_test.cpp - Lazy views, byte orders, bounds and growth -----===//

#include "support/data_map.h"

#include "support/managed_file.h"
#include "support/memory.h"
#include "support/user_msg.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>


#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Many tests provoke bounds messages, which count as errors; keep the error
// limit from ending the test program.
const bool kNoErrorLimit = [] {
  // Runs once during static initialization, before the tests start; the returned value is never
  // read.
  user_msg()->set_error_limit(INT_MAX);
  return true;
}();

using Bytes = std::vector<uint8_t>;

// What f printed on standard error.
std::string stderr_of(const std::function<void()> &f) {
  testing::internal::CaptureStderr();
  f();
  // Flushing before the capture ends keeps any buffered text from being lost.
  fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

// Message text with the line wrapping undone (newline plus indentation
// becomes one blank).
std::string unwrapped(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A newline followed by spaces collapses to one blank, so "a\n   b\n" becomes "a b\n". A
    // newline with nothing after its spaces stays a newline.
    if (text[i] == '\n') {
      while (i + 1 < text.size() && text[i + 1] == ' ')
        ++i;
      if (i + 1 == text.size())
        out += '\n';
      else
        out += ' ';
      continue;
    }
    out += text[i];
  }
  return out;
}

// needed is where the read would end: a two-byte read at cursor 0 gives 2. The casts match the %zu
// and %p conversions.
std::string bounds_message(uint64_t needed, const DATA_MAP *map, uint64_t size) {
  char text[200];
  snprintf(text, sizeof text,
           ">> application error: buffer of size %zu not big enough on const DATA_MAP %p of size %zu",
           static_cast<size_t>(needed), static_cast<const void *>(map), static_cast<size_t>(size));
  return text;
}

// Defaults to little endian, the order a new map starts with.
DATA_MAP map_of(const Bytes &bytes, int byte_order = DATA_MAP::kLittleEndian) {
  DATA_MAP map;
  map.set_byte_order(byte_order);
  map.assign_bytes(bytes.data(), bytes.size());
  return map;
}

// Reads the whole map from offset 0 and then restores the cursor, so checks built on it do not
// shift later reads.
Bytes contents(DATA_MAP &map) {
  Bytes out(map.size());
  uint64_t cursor = map.cursor();
  map.set_cursor(0);
  map.read_bytes(out.data(), out.size());
  map.set_cursor(cursor);
  return out;
}

// A map of size bytes of which only the first `stored` are held: the one way
// a read can end within size but beyond the stored bytes.
DATA_MAP map_with_missing_bytes(uint64_t size, const Bytes &stored) {
  // Assigning size bytes of 0xEE sets the size; unloading drops the bytes, and the write at cursor
  // 0 stores only stored again. So map_with_missing_bytes(4, {0x41}) gives size 4 with one byte
  // held.
  Bytes all(size, 0xEE);
  DATA_MAP map = map_of(all);
  map.unload(); // no file: stays loaded, keeps its size, holds nothing
  map.write_bytes(stored.data(), stored.size());
  map.set_cursor(0);
  return map;
}

// Every file opened through open_with is closed in TearDown, which runs before dir_ is destroyed
// with the fixture.
class FileFixture : public testing::Test {
protected:
  // A managed file holding bytes, opened for reading.
  MANAGED_FILE *open_with(const std::string &bytes, const char *name = "data.bin") {
    std::string path = dir_.file(name);
    kvtest::write_file(path, bytes);
    MANAGED_FILE *file = managed_open(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    opened_.push_back(file);
    return file;
  }
  void TearDown() override {
    for (MANAGED_FILE *file : opened_)
      managed_close(file);
  }
  kvtest::TempDir dir_;
  std::vector<MANAGED_FILE *> opened_;
};

TEST(DataMap, NewMapIsEmptyLoadedLittleEndian) {
  DATA_MAP map;
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.cursor(), 0u);
  EXPECT_EQ(map.flags(), DATA_MAP::kLoaded);
  EXPECT_EQ(map.byte_order(), DATA_MAP::kLittleEndian);
  EXPECT_EQ(map.data()[0], 0); // never null, always terminated
}

// The same eight bytes are read in both orders; read_uint(3) checks a width that has no native
// integer type.
TEST(DataMap, ReadsFollowTheByteOrder) {
  const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  struct Case {
    int order;
    uint16_t u16;
    uint32_t u32;
    uint64_t u24, u64;
  };
  const Case cases[] = {
      {DATA_MAP::kLittleEndian, 0x3412, 0x78563412, 0x563412, 0xF0DEBC9A78563412},
      {DATA_MAP::kBigEndianOrder, 0x1234, 0x12345678, 0x123456, 0x123456789ABCDEF0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(DATA_MAP::endianness_name(c.order));
    DATA_MAP map = map_of(bytes, c.order);
    // Each read advances the cursor, so every wider read starts by setting it back to 0.
    EXPECT_EQ(map.read_u8(), 0x12);
    map.set_cursor(0);
    EXPECT_EQ(map.read_u16(), c.u16);
    map.set_cursor(0);
    EXPECT_EQ(map.read_u32(), c.u32);
    EXPECT_EQ(map.cursor(), 4u);
    map.set_cursor(0);
    EXPECT_EQ(map.read_uint(3), c.u24);
    map.set_cursor(0);
    EXPECT_EQ(map.read_uint(8), c.u64);
    EXPECT_EQ(map.cursor(), 8u);
  }
}

// The four writes take 1, 2, 4 and 3 bytes, ten in all, each in the map's order.
TEST(DataMap, WritesFollowTheByteOrderAndReadBack) {
  struct Case {
    int order;
    Bytes expected;
  };
  const Case cases[] = {
      {DATA_MAP::kLittleEndian, {0xAB, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x03, 0x02, 0x01}},
      {DATA_MAP::kBigEndianOrder, {0xAB, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(DATA_MAP::endianness_name(c.order));
    DATA_MAP map;
    map.set_byte_order(c.order);
    map.write_u8(0xAB);
    map.write_u16(0x1234);
    map.write_u32(0x12345678);
    map.write_uint(0x010203, 3);
    EXPECT_EQ(contents(map), c.expected);
    map.set_cursor(0);
    EXPECT_EQ(map.read_u8(), 0xAB);
    EXPECT_EQ(map.read_u16(), 0x1234);
    EXPECT_EQ(map.read_u32(), 0x12345678u);
    EXPECT_EQ(map.read_uint(3), 0x010203u);
  }
}

// Only the low 64 bits survive: little endian takes them from bytes 0 to 7, giving 0x11, and big
// endian from bytes 2 to 9, giving 0x99.
TEST(DataMap, WidthsBeyondEightKeepTheLowSixtyFourBits) {
  Bytes bytes(10, 0);
  bytes[0] = 0x11;
  bytes[9] = 0x99;
  DATA_MAP little = map_of(bytes);
  EXPECT_EQ(little.read_uint(10), 0x11u); // 0x99 lands at bit 72
  EXPECT_EQ(little.cursor(), 10u);
  DATA_MAP big = map_of(bytes, DATA_MAP::kBigEndianOrder);
  EXPECT_EQ(big.read_uint(10), 0x99u);
  // A zero width reads nothing and leaves the cursor at 10.
  EXPECT_EQ(big.read_uint(0), 0u);
  EXPECT_EQ(big.cursor(), 10u);

  DATA_MAP written;
  written.set_byte_order(DATA_MAP::kBigEndianOrder);
  // Writing 0x0102 in ten big-endian bytes puts eight zeros before 01 02.
  written.write_uint(0x0102, 10);
  EXPECT_EQ(contents(written), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
}

// A read that ends past size yields 0 as a whole, even where some of its bytes lie inside: cursor
// 5 with width 2 does not return the 6 at offset 5. The cursor still moves by the width, so {4, 8}
// leaves it at 12.
TEST(DataMap, ReadsPastSizeYieldZeroAndStillMoveTheCursor) {
  DATA_MAP map = map_of({1, 2, 3, 4, 5, 6});
  struct Case {
    uint64_t cursor;
    unsigned width;
  };
  const Case cases[] = {{5, 2}, {3, 4}, {6, 1}, {100, 4}, {4, 8}};
  std::string err = stderr_of([&] {
    for (const Case &c : cases) {
      map.set_cursor(c.cursor);
      EXPECT_EQ(map.read_uint(c.width), 0u) << c.cursor << "+" << c.width;
      EXPECT_EQ(map.cursor(), c.cursor + c.width);
    }
    map.set_cursor(5);
    EXPECT_EQ(map.read_u16(), 0u); // at size-1
    EXPECT_EQ(map.cursor(), 7u);   // size+1
    // The buffer starts non-zero, so the zeros are shown to have been written.
    uint8_t out[4] = {9, 9, 9, 9};
    map.set_cursor(4);
    map.read_bytes(out, 4);
    EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0));
  });
  EXPECT_EQ(err, ""); // the end of the map is no error
}

// Cursor plus width is clamped at UINT64_MAX instead of wrapping; otherwise UINT64_MAX - 1 plus 4
// would wrap to 2 and read bytes inside the map.
TEST(DataMap, CursorNearTheTopOfTheRangeNeverWrapsOrReadsOutside) {
  DATA_MAP map = map_of({1, 2, 3, 4});
  const uint64_t tops[] = {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 3};
  for (uint64_t top : tops) {
    map.set_cursor(top);
    EXPECT_EQ(map.read_u32(), 0u);
    EXPECT_EQ(map.cursor(), UINT64_MAX);
    map.set_cursor(top);
    EXPECT_STREQ(map.read_string(), "");
    map.set_cursor(top);
    EXPECT_EQ(map.read_uleb128(), 0u);
    map.set_cursor(top);
    EXPECT_EQ(map.read_uint(8), 0u);
  }
  map.set_cursor(2);
  uint8_t out[4] = {7, 7, 7, 7};
  map.read_bytes(out, 4); // 2 + 4 is past size: zeros
  EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0));
}

// This read ends within size 4 but past the one stored byte, and that is reported as an error,
// unlike a read past size.
TEST(DataMap, ReadEndingBeyondTheStoredBytesIsReportedAndYieldsZero) {
  DATA_MAP map = map_with_missing_bytes(4, {0x41});
  EXPECT_EQ(map.stored_length(), 1u);
  // value starts at 1 so that the returned zero is visible.
  uint16_t value = 1;
  std::string err = stderr_of([&] { value = map.read_u16(); });
  EXPECT_EQ(value, 0u); // not the one byte that is held
  EXPECT_EQ(map.cursor(), 2u);
  EXPECT_EQ(unwrapped(err), bounds_message(2, &map, 4) + "\n");

  // Each kind of read reports the same way.
  const std::function<void(DATA_MAP &)> reads[] = {
      [](DATA_MAP &m) { EXPECT_EQ(m.read_u8(), 0u); },
      [](DATA_MAP &m) { EXPECT_EQ(m.read_uint(3), 0u); },
      [](DATA_MAP &m) { EXPECT_EQ(m.read_uleb128(), 0u); },
      [](DATA_MAP &m) {
        uint8_t out[2] = {5, 5};
        m.read_bytes(out, 2);
        EXPECT_EQ(out[0] | out[1], 0);
      },
  };
  // Each read starts at cursor 1, just past the one stored byte.
  for (const auto &read : reads) {
    map.set_cursor(1);
    std::string message = stderr_of([&] { read(map); });
    EXPECT_NE(message.find(">> application error: buffer of size"), std::string::npos);
  }
}

// The NUL is consumed with its string, so the cursor lands after it: "abc" read from 0 leaves the
// cursor at 4.
TEST(DataMap, StringsAndTheirCursor) {
  DATA_MAP map = map_of({'a', 'b', 'c', 0, 0, 'd', 'e', 0, 'x', 'y'});
  EXPECT_STREQ(map.read_string(), "abc");
  EXPECT_EQ(map.cursor(), 4u);
  EXPECT_STREQ(map.read_string(), "");
  EXPECT_EQ(map.cursor(), 5u);
  EXPECT_STREQ(map.read_string(), "de");
  EXPECT_EQ(map.cursor(), 8u);
  // "xy" is not terminated before the end: empty, and the cursor goes past
  // size, without a message.
  std::string err = stderr_of([&] { EXPECT_STREQ(map.read_string(), ""); });
  EXPECT_EQ(map.cursor(), 11u);
  EXPECT_EQ(err, "");
}

// "hi" is stored, but its NUL would be at offset 2, beyond the stored bytes. So the string comes
// back empty, the message names an end of 3, and the cursor stops there.
TEST(DataMap, StringWhoseNulLiesBeyondTheStoredBytesIsReported) {
  DATA_MAP map = map_with_missing_bytes(5, {'h', 'i'});
  std::string err = stderr_of([&] { EXPECT_STREQ(map.read_string(), ""); });
  EXPECT_EQ(map.cursor(), 3u);
  EXPECT_EQ(unwrapped(err), bounds_message(3, &map, 5) + "\n");
}

// 624485 traced: its low seven bits, 0x65, take the continuation bit to give 0xE5. The next seven
// bits, 0x0E, give 0x8E, and the remaining 0x26 ends the value.
TEST(DataMap, Leb128RoundTrips) {
  struct Case {
    uint32_t value;
    Bytes encoded;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {624485, {0xE5, 0x8E, 0x26}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    DATA_MAP map;
    map.write_uleb128(c.value);
    EXPECT_EQ(contents(map), c.encoded);
    map.set_cursor(0);
    EXPECT_EQ(map.read_uleb128(), c.value);
    EXPECT_EQ(map.cursor(), c.encoded.size());
  }
}

// Only bits 0 to 31 are kept: in the first case, the lone 1 sits at bit 42 and is dropped. In the
// third case, 0x70 has no continuation bit, so reading stops after five bytes; its bits land at 32
// and above, leaving 1.
TEST(DataMap, OverlongAndUnterminatedLeb128AreBounded) {
  struct Case {
    Bytes bytes;
    uint32_t value;
    uint64_t cursor;
  };
  const Case cases[] = {
      // Seven bytes: groups beyond bit 31 are dropped, all bytes consumed.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 7},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 6},
      {{0x81, 0x80, 0x80, 0x80, 0x70, 0x05}, 1, 5}, // the terminator stops it
      // No terminator before the end: 0, and the cursor one past size.
      {{0x80, 0x80}, 0, 3},
  };
  for (const Case &c : cases) {
    DATA_MAP map = map_of(c.bytes);
    EXPECT_EQ(map.read_uleb128(), c.value);
    EXPECT_EQ(map.cursor(), c.cursor);
  }
}

// Writing past size extends the map and fills the gap with zeros: four bytes at cursor 10 of a
// one-byte map give size 14.
TEST(DataMap, WritesGrowTheMapAndSetModified) {
  DATA_MAP map;
  map.write_u8(7);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.cursor(), 1u);
  EXPECT_TRUE(map.is_modified());

  map.set_cursor(10);
  map.write_u32(0xAABBCCDD);
  EXPECT_EQ(map.size(), 14u);
  EXPECT_EQ(map.stored_length(), 14u);
  EXPECT_EQ(contents(map), Bytes({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA}));

  // A write inside the map leaves the size alone.
  map.set_cursor(0);
  map.write_string("hi");
  EXPECT_EQ(map.size(), 14u);
  map.set_cursor(0);
  EXPECT_STREQ(map.read_string(), "hi");

  // Growing from the map's own bytes copies what they held before.
  for (int i = 0; i < 6; ++i) {
    // Each pass appends the map to itself, reading from the map's own storage as it grows. Six
    // doublings of 14 bytes give 14 * 64, and the last copy of the original starts at 14 * 63.
    map.set_cursor(map.size());
    map.write_bytes(map.data(), map.size());
  }
  EXPECT_EQ(map.size(), 14u * 64);
  map.set_cursor(14u * 63);
  EXPECT_STREQ(map.read_string(), "hi");
}

// assign_bytes replaces the modified flag with assigned, clear drops assigned, and a file view
// drops loaded; the big-endian flag survives all three.
TEST(DataMap, SettingContentsResetsFlagsButKeepsByteOrder) {
  DATA_MAP map;
  map.set_byte_order(DATA_MAP::kBigEndianOrder);
  map.write_u8(1);
  map.assign_bytes("abc", 3);
  EXPECT_EQ(map.flags(), DATA_MAP::kLoaded | DATA_MAP::kAssigned | DATA_MAP::kBigEndian);
  EXPECT_EQ(map.size(), 3u);
  map.write_u8(1);
  map.clear();
  EXPECT_EQ(map.flags(), DATA_MAP::kLoaded | DATA_MAP::kBigEndian);
  EXPECT_EQ(map.size(), 0u);
  // A view four bytes long over no file at all.
  map.set_file_view(nullptr, 0, 4);
  EXPECT_EQ(map.flags(), DATA_MAP::kAssigned | DATA_MAP::kBigEndian);
  // A view without a file reads as zero bytes, without a message.
  std::string err = stderr_of([&] { EXPECT_EQ(map.read_u32(), 0u); });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(map.is_loaded());
  // Byte order 0 is taken as little endian.
  map.set_byte_order(0);
  EXPECT_EQ(map.byte_order(), DATA_MAP::kLittleEndian);
}

// resize grows the storage, zero-filled, without changing size; a smaller request leaves the
// storage as it was.
TEST(DataMap, ResizeGrowsOnlyTheStoredBytes) {
  DATA_MAP map = map_of({1, 2});
  map.resize(6);
  EXPECT_EQ(map.stored_length(), 6u);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(Bytes(map.data(), map.data() + 6), Bytes({1, 2, 0, 0, 0, 0}));
  map.resize(3);
  EXPECT_EQ(map.stored_length(), 6u);
}

// A 24-byte view over a ten-byte file: the first touch loads the whole view, zero-padded past the
// file's end. At cursor 8, the little-endian word is '8', '9', 0, 0, giving 0x3938.
TEST_F(FileFixture, ViewIsReadOnFirstTouchAndPadsAShortFile) {
  MANAGED_FILE *file = open_with("0123456789");
  DATA_MAP map;
  map.set_file_view(file, 0, 24);
  EXPECT_FALSE(map.is_loaded());
  EXPECT_TRUE(map.is_assigned());
  EXPECT_EQ(map.size(), 24u);

  std::string err = stderr_of([&] {
    Bytes all(24);
    map.read_bytes(all.data(), all.size());
    Bytes expected(24, 0);
    memcpy(expected.data(), "0123456789", 10);
    EXPECT_EQ(all, expected);
    map.set_cursor(20);
    EXPECT_EQ(map.read_u32(), 0u);
    map.set_cursor(8);
    EXPECT_EQ(map.read_u32(), 0x3938u); // straddles the file's end
    map.set_cursor(10);
    EXPECT_STREQ(map.read_string(), "");
  });
  EXPECT_EQ(err, ""); // bytes past the file's end are content, not an error
  EXPECT_TRUE(map.is_loaded());
  EXPECT_FALSE(map.is_modified());
  EXPECT_EQ(map.stored_length(), 10u); // only what the file supplied
  EXPECT_EQ(map.loaded_length(), 24u);
}

// The view's last bytes lie past the four-byte file, so "xy" ends at the zero padding and the
// cursor stops just past it, at 3.
TEST_F(FileFixture, StringRunningIntoThePaddingIsTerminatedThere) {
  MANAGED_FILE *file = open_with("--xy");
  DATA_MAP map;
  map.set_file_view(file, 2, 6);
  EXPECT_STREQ(map.read_string(), "xy");
  EXPECT_EQ(map.cursor(), 3u);
}

// A claim of 0xFFFFFFFF bytes at offset 40 stores only the 60 bytes the file has, and reads far
// into the claim still yield 0. An offset past the file's end stores nothing.
TEST_F(FileFixture, HugeClaimOverASmallFileStoresOnlyTheFile) {
  MANAGED_FILE *file = open_with(std::string(100, 'z'));
  DATA_MAP map;
  map.set_file_view(file, 40, 0xFFFFFFFF);
  EXPECT_EQ(map.read_u8(), 'z');
  EXPECT_EQ(map.stored_length(), 60u);
  map.set_cursor(0xFFFFFFF0);
  EXPECT_EQ(map.read_u32(), 0u);

  DATA_MAP beyond;
  beyond.set_file_view(file, 1000, 0x80000000);
  EXPECT_EQ(beyond.read_u32(), 0u);
  EXPECT_EQ(beyond.stored_length(), 0u);
}

// The stream is moved to offset 5 first; loading the view must read at offset 1 and leave that
// position as it was.
TEST_F(FileFixture, LoadingLeavesTheSharedFilePositionAlone) {
  MANAGED_FILE *file = open_with("abcdefghij");
  FILE *stream = managed_stream(file);
  ASSERT_EQ(fseek(stream, 5, SEEK_SET), 0);
  DATA_MAP map;
  map.set_file_view(file, 1, 3);
  EXPECT_STREQ(std::string(reinterpret_cast<const char *>(map.data()), 3).c_str(), "bcd");
  EXPECT_EQ(ftell(managed_stream(file)), 5);
  EXPECT_EQ(fgetc(managed_stream(file)), 'f');
}

TEST_F(FileFixture, RegionBeyondTwoGigabytesIsReadWhereItIs) {
  // A sparse file: only the last block is real.
  std::string path = dir_.file("sparse.bin");
  // The offset lies above 2 to the power 31; the test skips where write_at cannot make the file.
  const uint64_t offset = 0x90000000u;
  if (!kvtest::write_at(path, offset, "far"))
    GTEST_SKIP() << "no sparse files here";
  MANAGED_FILE *file = managed_open(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  opened_.push_back(file);
  DATA_MAP map;
  map.set_file_view(file, static_cast<uint32_t>(offset), 8);
  std::string err = stderr_of([&] { EXPECT_STREQ(map.read_string(), "far"); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(map.stored_length(), 3u);
}

// "old!" reads as 0x21646C6F in little endian. Once the file is rewritten, unload drops the loaded
// bytes, and the next read loads "new!" from the file.
TEST_F(FileFixture, UnloadRereadsTheFile) {
  std::string path = dir_.file("data.bin");
  kvtest::write_file(path, "old!");
  MANAGED_FILE *file = managed_open(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  opened_.push_back(file);
  DATA_MAP map;
  map.set_file_view(file, 0, 4);
  EXPECT_EQ(map.read_u32(), 0x21646C6Fu);
  FILE *stream = managed_stream(file);
  ASSERT_EQ(fseek(stream, 0, SEEK_SET), 0);
  ASSERT_EQ(fwrite("new!", 1, 4, stream), 4u);
  map.unload();
  EXPECT_FALSE(map.is_loaded());
  map.set_cursor(0);
  EXPECT_EQ(map.read_u32(), 0x2177656Eu);
}

TEST_F(FileFixture, FileThatCannotBeReopenedLoadsAsZerosWithTheReadReported) {
  MANAGED_FILE *lost = open_with("gone", "lost.bin");
  // Fifteen more files park the least recently used one, the first; once
  // its file is removed it cannot be reopened.
  for (int i = 0; i < 15; ++i)
    open_with("x", ("other" + std::to_string(i)).c_str());
  // Sixteen files are open at this point, and the first has lost its stream, which is the state
  // this test needs.
  ASSERT_EQ(lost->stream, nullptr);
  ASSERT_EQ(unlink(dir_.file("lost.bin").c_str()), 0);

  DATA_MAP map;
  map.set_file_view(lost, 0, 4);
  std::string err = stderr_of([&] { EXPECT_EQ(map.read_u32(), 0u); });
  // The view is read at its offset in one step, which finds no stream.
  EXPECT_EQ(err, ">> application error: pfread called with a NULL FILE pointer\n");
  EXPECT_TRUE(map.is_loaded());
  EXPECT_EQ(map.stored_length(), 0u);
}

// Copying a view that was only read copies the view itself, unloaded and at cursor 0. Copying a
// written view copies its bytes, but not the file, the modified flag or the cursor; the byte order
// is kept either way.
TEST_F(FileFixture, CopyOfAnUnwrittenViewIsAViewAndOfAWrittenOneHoldsBytes) {
  MANAGED_FILE *file = open_with("ABCDEFGH");
  DATA_MAP view;
  view.set_byte_order(DATA_MAP::kBigEndianOrder);
  view.set_file_view(file, 2, 4);
  view.read_u8(); // loaded, cursor 1, not written

  DATA_MAP lazy(view);
  EXPECT_FALSE(lazy.is_loaded());
  EXPECT_TRUE(lazy.is_assigned());
  EXPECT_EQ(lazy.source_file(), file);
  EXPECT_EQ(lazy.source_offset(), 2u);
  EXPECT_EQ(lazy.source_length(), 4u);
  EXPECT_EQ(lazy.cursor(), 0u);
  EXPECT_EQ(lazy.byte_order(), DATA_MAP::kBigEndianOrder);
  EXPECT_EQ(lazy.read_u32(), 0x43444546u);

  view.set_cursor(0);
  view.write_u8('c');
  DATA_MAP held;
  held = view;
  EXPECT_TRUE(held.is_loaded());
  EXPECT_EQ(held.source_file(), nullptr);
  EXPECT_FALSE(held.is_modified());
  EXPECT_EQ(held.byte_order(), DATA_MAP::kBigEndianOrder);
  EXPECT_EQ(held.read_u32(), 0x63444546u);
  held.set_cursor(0);
  held.write_u8('!'); // the copy is independent
  view.set_cursor(0);
  EXPECT_EQ(view.read_u8(), 'c');
}

// Size 12 with nothing stored: the copy keeps the size, stores nothing and is not marked assigned.
TEST(DataMap, CopyOfAMapWithoutBytesTakesOnlyItsSize) {
  DATA_MAP empty = map_with_missing_bytes(12, {});
  DATA_MAP copy(empty);
  EXPECT_EQ(copy.size(), 12u);
  EXPECT_EQ(copy.stored_length(), 0u);
  EXPECT_FALSE(copy.is_assigned());
}

// save writes all eight bytes of size, five from the file and three zeros, and leaves the cursor
// at 3.
TEST_F(FileFixture, SaveWritesSizeBytesFillingWithZeros) {
  MANAGED_FILE *source = open_with("12345");
  DATA_MAP map;
  map.set_file_view(source, 0, 8);
  map.set_cursor(3);
  std::string out_path = dir_.file("out.bin");
  MANAGED_FILE *out = managed_open(out_path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(map.save(out), 0);
  managed_close(out);
  EXPECT_EQ(kvtest::read_file(out_path), std::string("12345\0\0\0", 8));
  EXPECT_EQ(map.cursor(), 3u);

  // A map with a size but no bytes saves as zeros.
  DATA_MAP blank = map_with_missing_bytes(5000, {'q'});
  out = managed_open(out_path.c_str(), "wb");
  EXPECT_EQ(blank.save(out), 0);
  managed_close(out);
  std::string expected(5000, '\0');
  expected[0] = 'q';
  EXPECT_EQ(kvtest::read_file(out_path), expected);
}

// The dump as text, through a temporary stream.
std::string dump_text(DATA_MAP &map, uint64_t n, int *result) {
  FILE *stream = tmpfile();
  *result = map.dump(stream, n);
  std::string text(static_cast<size_t>(ftell(stream)), '\0');
  rewind(stream);
  size_t got = fread(text.data(), 1, text.size(), stream);
  text.resize(got);
  fclose(stream);
  return text;
}

// The dump starts at cursor 2, so its offsets count from there, and 20 bytes from cursor 2 of a
// 20-byte map run two past the end, shown as 00. Bytes outside the printable range print as dots,
// and the short last line is padded to the text column.
TEST(DataMap, DumpPrintsSixteenBytesALineFromTheCursor) {
  DATA_MAP map = map_of({'-', '-', 'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd',
                         '!', '\n', 0x00, 0x7F, 0xFF, 'A'});
  map.set_cursor(2);
  int result = 1;
  std::string text = dump_text(map, 20, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text,
            "00000000:  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 00 7f Hello, world!...\n"
            "00000010:  ff 41 00 00 " + std::string(12 * 3, ' ') + ".A..\n");
  EXPECT_EQ(map.cursor(), 2u);
  // A zero count prints nothing and still succeeds.
  EXPECT_EQ(dump_text(map, 0, &result), "");
  EXPECT_EQ(result, 0);
}

// 0x100000000 is exactly 4 GiB, and already that is refused, with -1 and a message.
TEST(DataMap, DumpRefusesMoreThanFourGigabytes) {
  DATA_MAP map = map_of({1});
  int result = 0;
  std::string err = stderr_of([&] { EXPECT_EQ(dump_text(map, 0x100000000ull, &result), ""); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, ">> application error: saving a single DATA_MAP with more than 4GB; unsupported\n");
}

// Swaps work in place, on integers or on raw bytes. Any order other than 1 or 2 is named unknown.
TEST(DataMap, SwapsAndEndiannessNames) {
  uint16_t half = 0x1234;
  uint32_t word = 0x12345678;
  DATA_MAP::swap16(half);
  DATA_MAP::swap32(word);
  EXPECT_EQ(half, 0x3412);
  EXPECT_EQ(word, 0x78563412u);
  uint8_t raw[4] = {1, 2, 3, 4};
  DATA_MAP::swap32(raw);
  EXPECT_EQ(Bytes(raw, raw + 4), Bytes({4, 3, 2, 1}));

  EXPECT_STREQ(DATA_MAP::endianness_name(1), "little endian");
  EXPECT_STREQ(DATA_MAP::endianness_name(2), "big endian");
  EXPECT_STREQ(DATA_MAP::endianness_name(0), "unknown endianness");
  EXPECT_STREQ(DATA_MAP::endianness_name(3), "unknown endianness");
}

// Memory the map cannot have fails the call that needed it; the map keeps
// its bytes, size, cursor and flags, and the program's handler is told.
TEST(DataMap, BytesThatCannotBeHadLeaveTheMapWhole) {
  if (!kvtest::failed_allocations_return_null())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  // told is static so that the capture-free lambda given as handler can reach it; it is reset
  // because the test may run more than once.
  static int told;
  told = 0;
  OutOfMemoryHandler before = set_out_of_memory_handler([](OutOfMemory) { ++told; });
  struct Case {
    const char *what;
    uint64_t cursor;
    std::function<bool(DATA_MAP &)> call;
  };
  // Each asks for a length that cannot be allocated.
  const Case cases[] = {
      {"write at the largest cursor", UINT64_MAX - 1,
       [](DATA_MAP &m) { return m.write_u16(0x4142); }},
      {"resize", 1, [](DATA_MAP &m) { return m.resize(UINT64_MAX); }},
      {"assign", 1, [](DATA_MAP &m) { return m.assign_bytes("xyz", UINT64_MAX); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DATA_MAP map;
    map.set_byte_order(DATA_MAP::kBigEndianOrder);
    map.assign_bytes("abc", 3);
    // The cursor is set before the call so that the test can show the failure left it alone.
    map.set_cursor(c.cursor);
    int told_before = told;
    // Each call fails by returning false, and the handler is told exactly once.
    EXPECT_FALSE(c.call(map));
    EXPECT_EQ(told, told_before + 1);
    EXPECT_EQ(map.cursor(), c.cursor);
    map.set_cursor(0);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.stored_length(), 3u);
    EXPECT_FALSE(map.is_modified());
    EXPECT_TRUE(map.is_big_endian());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(map.data())), "abc");
    // The map still grows when memory is there.
    map.set_cursor(3);
    EXPECT_TRUE(map.write_u8('d'));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(map.data())), "abcd");
  }
  set_out_of_memory_handler(before);
}

} // namespace
