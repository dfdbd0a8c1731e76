//===- crcgen_test.cpp - CRC table, byte sources, engine and debug flags --===//

#include "support/crcgen.h"

#include "support/managed_file.h"
#include "support/user_msg.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CRCGEN;
using Bytes = std::vector<uint8_t>;

// Sets the byte order before assigning the bytes, because the larch source reads its words in the
// map's order.
DATA_MAP map_of(const Bytes &bytes, int byte_order) {
  DATA_MAP map;
  map.set_byte_order(byte_order);
  map.assign_bytes(bytes.data(), bytes.size());
  return map;
}

// Keeps a new map's default byte order and leaves out the terminating NUL, so "123456789" gives a
// nine-byte map.
DATA_MAP map_of(const char *text) {
  DATA_MAP map;
  map.assign_bytes(text, strlen(text));
  return map;
}

// Everything a source yields until it reports its end (bounded, so that a
// source that never ends fails the test rather than hanging it).
Bytes drain(CRC_DATA_MANAGER &source) {
  Bytes out;
  // The cap of 1000 lies well above the 256 bytes of the largest input drained here, so it trips
  // only on a source that never reports its end.
  while (!source.at_end() && out.size() < 1000)
    out.push_back(source.next_byte());
  return out;
}

// Checks every field of each record against its row by index, so the table's order is part of what
// is tested.
TEST(CrcTable, HoldsTheThirteenAlgorithmsInOrder) {
  struct Row {
    const char *name;
    uint64_t width, polynomial, initial;
    uint32_t reflect_in, reflect_out;
    uint64_t final_xor, standard;
    bool larch;
  };
  // Sized by kAlgorithmCount: an extra row does not compile, and a missing row is zero-filled and
  // fails on its null name.
  const Row rows[kAlgorithmCount] = {
      {"CRC32_PRIME", 32, 0x04C11DB7, 0, 0, 0, 0, 1, false},
      {"CRC16_802_15_4", 16, 0x1021, 0, 0, 0, 0, 1, false},
      {"CRC16_ALT", 16, 0x8005, 0, 0, 0, 0, 1, false},
      {"CRC8_PRIME", 8, 0x07, 0, 0, 0, 0, 1, false},
      {"CRC16_CCITT", 16, 0x1021, 0xFFFF, 0, 0, 0, 1, false},
      {"XMODEM", 16, 0x8408, 0, 1, 1, 0, 1, false},
      {"ARC", 16, 0x8005, 0, 1, 1, 0, 1, false},
      {"CRC16_DOZ", 16, 0x1021, 0, 0, 0, 0, 0, false},
      {"CRC32_DOZ", 32, 0x04C11DB7, 0, 0, 0, 0, 0, false},
      {"CRC32", 32, 0x04C11DB7, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 1, false},
      {"LARCH_CRC64_ISO", 64, 0x1B, 0, 0, 0, 0, 1, true},
      {"CRC32_C", 32, 0x1EDC6F41, 0, 0, 0, 0, 1, false},
      {"CRC24_FLEXRAY", 24, 0x5D6DCB, 0, 0, 0, 0, 1, false},
  };
  for (size_t i = 0; i < kAlgorithmCount; ++i) {
    const Row &row = rows[i];
    const CRC_ALGORITHM &a = algorithms[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(a.name, row.name);
    EXPECT_EQ(a.width, row.width);
    EXPECT_EQ(a.polynomial, row.polynomial);
    // Every record has unit 1, so the rows hold no column for it.
    EXPECT_EQ(a.unit, 1u);
    EXPECT_EQ(a.initial_value, row.initial);
    EXPECT_EQ(a.reflect_input, row.reflect_in);
    EXPECT_EQ(a.reflect_output, row.reflect_out);
    EXPECT_EQ(a.final_xor, row.final_xor);
    EXPECT_EQ(a.standard, row.standard);
    // Compares factory function pointers: the larch flag marks the record fed through the
    // word-regrouping source.
    EXPECT_EQ(a.make_source, row.larch ? make_larch_source : make_plain_source);
    // The lookup must yield the address of the entry in algorithms itself, not a copy.
    EXPECT_EQ(find_algorithm(row.name), &a);
  }
  // Names match exactly: lowercase "crc32" finds nothing although "CRC32" exists.
  EXPECT_EQ(find_algorithm("crc32"), nullptr);
}

// The larch source pads the data with zeros to a multiple of eight bytes. It reads each group as
// two 32-bit words in the map's order and feeds the second word before the first, most significant
// byte first. Big endian 1..8 gives words 0x01020304 and 0x05060708, fed as 5 6 7 8 1 2 3 4;
// little endian gives 0x04030201 and 0x08070605, fed as 8 7 6 5 4 3 2 1.
TEST(CrcSource, LarchGroupsWordsInBothByteOrders) {
  struct Case {
    int order;
    Bytes data;
    Bytes fed;
  };
  const Case cases[] = {
      {DATA_MAP::kBigEndianOrder, {1, 2, 3, 4}, {0, 0, 0, 0, 1, 2, 3, 4}},
      {DATA_MAP::kBigEndianOrder, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
      {DATA_MAP::kLittleEndian, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {DATA_MAP::kLittleEndian, {1, 2, 3, 4, 5}, {0, 0, 0, 5, 4, 3, 2, 1}},
      {DATA_MAP::kBigEndianOrder,
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {5, 6, 7, 8, 1, 2, 3, 4, 0, 0, 0, 0, 9, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    DATA_MAP map = map_of(c.data, c.order);
    // A cursor away from zero shows that the source starts at byte 0 regardless.
    map.set_cursor(1);
    LARCH_CRC_DATA_MANAGER source(map);
    EXPECT_EQ(drain(source), c.fed);
    EXPECT_TRUE(source.at_end());
    // The caller's map is neither padded nor moved.
    EXPECT_EQ(map.size(), c.data.size());
    EXPECT_EQ(map.cursor(), 1u);
  }
}

// The plain source also starts at byte 0, not at cursor 2, and leaves the cursor where it was.
TEST(CrcSource, PlainFeedsTheBytesFromTheStart) {
  DATA_MAP map = map_of(Bytes{9, 8, 7}, DATA_MAP::kBigEndianOrder);
  map.set_cursor(2);
  CRC_DATA_MANAGER source(map);
  EXPECT_EQ(drain(source), Bytes({9, 8, 7}));
  EXPECT_EQ(map.cursor(), 2u);
}

// With no bytes, both sources are at their end at once. finish passes the plain result through but
// swaps the larch result's 32-bit halves, so 0x0123456789ABCDEF becomes 0x89ABCDEF01234567.
TEST(CrcSource, FinishAndTheEmptyMap) {
  DATA_MAP empty;
  CRC_DATA_MANAGER plain(empty);
  LARCH_CRC_DATA_MANAGER larch(empty);
  EXPECT_TRUE(plain.at_end());
  EXPECT_TRUE(larch.at_end());
  EXPECT_EQ(plain.finish(0x0123456789ABCDEF), 0x0123456789ABCDEFu);
  EXPECT_EQ(larch.finish(0x0123456789ABCDEF), 0x89ABCDEF01234567u);
}

// Each factory returns an owning pointer whose temporary lives until the drain ends; the larch
// output matches the first big-endian case above.
TEST(CrcSource, FactoriesMakeTheirKind) {
  DATA_MAP map = map_of(Bytes{1, 2, 3, 4}, DATA_MAP::kBigEndianOrder);
  EXPECT_EQ(drain(*make_plain_source(map)), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(drain(*make_larch_source(map)), Bytes({0, 0, 0, 0, 1, 2, 3, 4}));
}

// Reverses the low width bits and drops the rest: width 8 turns 0x01 into 0x80, and width 4 turns
// 0x13 into 0xC.
uint64_t reverse_bits(uint64_t value, unsigned width) {
  uint64_t out = 0;
  for (unsigned i = 0; i < width; ++i, value >>= 1)
    out = (out << 1) | (value & 1);
  return out;
}

// The CRC parameter model bit by bit: each message bit, most significant
// first (least significant first when input is reflected), enters at the top
// of the register; the polynomial is xored in when the bit shifted out
// differs from it.
uint64_t reference_crc(const CRC_ALGORITHM &a, const Bytes &bytes) {
  unsigned width = static_cast<unsigned>(a.width);
  // A shift by 64 is undefined in C++, so a 64-bit register takes the all-ones mask directly.
  uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
  uint64_t reg = a.initial_value & mask;
  for (uint8_t byte : bytes) {
    // Reversing the byte lets the loop below take bits from bit 7 down in both cases, so a
    // reflected byte enters least significant bit first.
    uint8_t b = a.reflect_input ? static_cast<uint8_t>(reverse_bits(byte, 8)) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      // The top bit is read before the shift discards it.
      uint64_t top = (reg >> (width - 1)) & 1;
      uint64_t in = (b >> bit) & 1;
      reg = (reg << 1) & mask;
      if (top ^ in)
        reg ^= a.polynomial & mask;
    }
  }
  if (a.reflect_output)
    reg = reverse_bits(reg, width);
  // The final xor is masked too, so a final value wider than the register cannot leak above it.
  return (reg ^ a.final_xor) & mask;
}

// The seed 0xDEAD shows whether compute wrote a result, and a refused compute fails the test here
// rather than in the caller.
uint64_t engine_crc(const CRC_ALGORITHM &a, const DATA_MAP &map) {
  CRC_ENGINE engine(a);
  uint64_t crc = 0xDEAD;
  EXPECT_TRUE(engine.compute(map, &crc));
  return crc;
}

// Check values over the nine ASCII digits for six of the records; XMODEM has its own test below.
TEST(CrcEngine, CatalogueCheckValues) {
  struct Case {
    const char *name;
    uint64_t check;
  };
  const Case cases[] = {
      {"CRC32", 0xCBF43926},      {"ARC", 0xBB3D},       {"CRC16_CCITT", 0x29B1},
      {"CRC8_PRIME", 0xF4},       {"CRC16_ALT", 0xFEE8}, {"CRC16_802_15_4", 0x31C3},
  };
  DATA_MAP map = map_of("123456789");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CRC_ALGORITHM *a = find_algorithm(c.name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(engine_crc(*a, map), c.check);
  }
}

TEST(CrcEngine, EveryRecordAgreesWithTheBitwiseModel) {
  Bytes all(256);
  // 37 is odd, so i * 37 + 11 modulo 256 takes every byte value exactly once across the 256
  // entries.
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<uint8_t>(i * 37 + 11);
  const Bytes inputs[] = {
      {},
      {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
      {0xFF},
      all,
  };
  for (const CRC_ALGORITHM &a : algorithms) {
    for (int order : {DATA_MAP::kLittleEndian, DATA_MAP::kBigEndianOrder}) {
      for (const Bytes &input : inputs) {
        SCOPED_TRACE(std::string(a.name) + " over " + std::to_string(input.size()) +
                     " bytes, " + DATA_MAP::endianness_name(order));
        DATA_MAP map = map_of(input, order);
        // The model sees the bytes the record's source feeds, then the
        // source's finish.
        std::unique_ptr<CRC_DATA_MANAGER> source = a.make_source(map);
        Bytes fed = drain(*source);
        // For the plain source, the model runs over the map's bytes from offset 0. For the larch
        // record, it runs over the padded, regrouped words, and its result then has its halves
        // swapped by finish.
        EXPECT_EQ(engine_crc(a, map), source->finish(reference_crc(a, fed)));
      }
    }
  }
}

TEST(CrcEngine, XmodemRecordUsesItsStoredPolynomialAsNormalForm) {
  // The record keeps 0x8408 with both reflect flags; the engine does not
  // second-guess it, so the result is that parameter set, not the catalogue
  // XMODEM (0x31C3) or KERMIT (0x2189) check.
  DATA_MAP map = map_of("123456789");
  CRC_ALGORITHM normal = *find_algorithm("XMODEM");
  uint64_t crc = engine_crc(normal, map);
  EXPECT_EQ(crc, reference_crc(normal, Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_NE(crc, 0x31C3u);
  EXPECT_NE(crc, 0x2189u);
}

// Widths 0, 7 and 65 are each refused: the engine reports itself invalid, compute returns false,
// and the preset 77 shows the result was left untouched.
TEST(CrcEngine, RefusesParametersItCannotCompute) {
  DATA_MAP map = map_of("1");
  CRC_ALGORITHM a = *find_algorithm("CRC32");
  for (uint64_t width : {0ull, 7ull, 65ull}) {
    a.width = width;
    CRC_ENGINE engine(a);
    uint64_t crc = 77;
    EXPECT_FALSE(engine.valid());
    EXPECT_FALSE(engine.compute(map, &crc));
    EXPECT_EQ(crc, 77u);
  }
  // The record is reset so that only the missing factory makes this engine invalid.
  a = *find_algorithm("CRC32");
  a.make_source = nullptr;
  EXPECT_FALSE(CRC_ENGINE(a).valid());
}

// Bytes 2 through 10 of the file are the nine digits, so the view must give the same CRC32 check
// as the catalogue test.
TEST(CrcEngine, ReadsAFileViewWithoutMovingTheCallersMap) {
  kvtest::TempDir dir;
  std::string path = dir.file("image.bin");
  kvtest::write_file(path, "xx123456789");
  MANAGED_FILE *file = managed_open(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  DATA_MAP view;
  view.set_file_view(file, 2, 9);
  EXPECT_EQ(engine_crc(*find_algorithm("CRC32"), view), 0xCBF43926u);
  EXPECT_FALSE(view.is_loaded()); // only the source's copy was read
  EXPECT_EQ(view.cursor(), 0u);
  managed_close(file);
}

// The crc flag exists before any test registers it, and registering a name a second time returns
// the flag already held, keeping its state.
TEST(DebugFlags, CrcFlagIsRegisteredAtStartAndOff) {
  DEBUG_FLAG *crc = find_debug_flag("debug:crc");
  ASSERT_NE(crc, nullptr);
  EXPECT_EQ(crc->name, "debug:crc");
  EXPECT_FALSE(crc->on);
  EXPECT_EQ(register_debug_flag("debug:crc"), crc);
  EXPECT_EQ(find_debug_flag("debug:none"), nullptr);

  // debug:mot is new here; switching it on shows that a repeat registration does not reset it.
  DEBUG_FLAG *mot = register_debug_flag("debug:mot");
  EXPECT_FALSE(mot->on);
  mot->on = true;
  EXPECT_EQ(register_debug_flag("debug:mot"), mot);
  EXPECT_TRUE(find_debug_flag("debug:mot")->on);
}

TEST(DebugFlags, CrcFlagPrintsEachResultAsADebugMessage) {
  DEBUG_FLAG *crc = find_debug_flag("debug:crc");
  ASSERT_NE(crc, nullptr);
  DATA_MAP map = map_of("123456789");
  // Threshold 0 lets debug messages through; the previous threshold is put back once the capture
  // has ended.
  int threshold = user_msg()->get_threshold();
  user_msg()->set_threshold(0);
  testing::internal::CaptureStdout();
  engine_crc(*find_algorithm("ARC"), map); // flag off: silent
  crc->on = true;
  engine_crc(*find_algorithm("ARC"), map);
  // The flag goes off before any expectation is checked, so a failure cannot leave later tests
  // printing.
  crc->on = false;
  // Flushing moves buffered text into the capture before it ends.
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  user_msg()->set_threshold(threshold);
  // A single line shows that the call made with the flag off printed nothing.
  EXPECT_EQ(out, ">>   debug: ARC over 9 bytes: 0xBB3D\n");
}

} // namespace
