//===- byte_order_test.cpp - Integers read and written in a byte order ----===//

#include "support/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Eight distinct bytes, so that a byte taken from the wrong place shows.
constexpr uint8_t kBytes[] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x86, 0x07, 0x88, 0xFF};

// The readers are constexpr: a constant's bytes decode at compile time.
static_assert(load_u16(kBytes, true) == 0x0182 && load_u16(kBytes, false) == 0x8201);

TEST(ByteOrder, LoadsEveryWidthInBothOrders) {
  struct Case {
    unsigned width;
    uint64_t big, little;
  } cases[] = {
      {1, 0x01, 0x01},
      {2, 0x0182, 0x8201},
      {3, 0x018203, 0x038201},
      {4, 0x01820384, 0x84038201},
      {8, 0x0182038405860788, 0x8807860584038201},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(load_uint(kBytes, c.width, true), c.big);
    EXPECT_EQ(load_uint(kBytes, c.width, false), c.little);
  }
  EXPECT_EQ(load_u32(kBytes, true), 0x01820384u);
  EXPECT_EQ(load_u64(kBytes, false), 0x8807860584038201u);
  // Bytes at an odd address read the same as anywhere else.
  EXPECT_EQ(load_u32(kBytes + 1, false), 0x05840382u);
  EXPECT_EQ(load_u64(kBytes + 1, true), 0x82038405860788FFu);
}

TEST(ByteOrder, StoresOnlyItsBytesAndReadsBack) {
  for (bool big : {true, false}) {
    for (unsigned width : {2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << (big ? "big " : "little ") << width);
      uint8_t out[10];
      memset(out, 0xEE, sizeof out);
      store_uint(out + 1, width, load_uint(kBytes, width, big), big);
      EXPECT_EQ(memcmp(out + 1, kBytes, width), 0);
      EXPECT_EQ(out[0], 0xEE);
      EXPECT_EQ(out[1 + width], 0xEE);
    }
  }
  // A value wider than the field keeps its low bytes.
  uint8_t word[4];
  store_uint(word, 4, 0x1122334455667788u, true);
  EXPECT_EQ(load_u32(word, true), 0x55667788u);
}

} // namespace
