//===- memory_test.cpp - Allocation, its failure and the block allocator --===//

#include "support/memory.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Offset of p from the start of the allocator's current block.
ptrdiff_t offset_in_block(const POOL_ALLOCATOR &pool, const void *p) {
  return static_cast<const unsigned char *>(p) - pool.current_block->memory;
}

TEST(PoolAlloc, SmallRequestsStartAtEvenOffsetsOfOneBlock) {
  struct Case {
    uint32_t size;
    ptrdiff_t offsets[3];
  };
  // A request takes size + 2 bytes with the lowest bit cleared.
  const Case cases[] = {
      {5, {0, 6, 12}},
      {6, {0, 8, 16}},
      {1, {0, 2, 4}},
      {4, {0, 6, 12}},
  };
  for (const Case &c : cases) {
    POOL_ALLOCATOR pool;
    pool_create(&pool, 1024, "", 0);
    for (ptrdiff_t expected : c.offsets) {
      void *p = pool_alloc(&pool, c.size);
      EXPECT_EQ(offset_in_block(pool, p), expected) << "size " << c.size;
    }
    EXPECT_EQ(pool.current_block->previous, nullptr) << "size " << c.size;
    EXPECT_EQ(pool.bytes_used, 3 * c.size);
  }
}

TEST(PoolAlloc, LargeRequestGetsBlockOfItsOwnSize) {
  POOL_ALLOCATOR pool;
  pool_create(&pool, 1024, "", 0);
  void *big = pool_alloc(&pool, 2000);
  POOL_BLOCK *first = pool.current_block;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, 2000u);
  EXPECT_EQ(big, first->memory);
  EXPECT_EQ(pool.free_in_block, 0u);

  void *next = pool_alloc(&pool, 1);
  ASSERT_NE(pool.current_block, first);
  EXPECT_EQ(pool.current_block->size, 1024u);
  EXPECT_EQ(pool.current_block->previous, first);
  EXPECT_EQ(next, pool.current_block->memory);
}

TEST(PoolAlloc, RemainderTooSmallForAnotherRequestIsAbandoned) {
  POOL_ALLOCATOR pool;
  pool_create(&pool, 1024, "", 0);
  pool_alloc(&pool, 1023); // leaves 1 byte, less than the 2 a request needs
  POOL_BLOCK *first = pool.current_block;
  EXPECT_EQ(pool.free_in_block, 0u);
  pool_alloc(&pool, 1);
  EXPECT_NE(pool.current_block, first);

  // Exactly filling what is left also ends the block.
  POOL_ALLOCATOR exact;
  pool_create(&exact, 16, "", 0);
  pool_alloc(&exact, 6);  // takes 8
  pool_alloc(&exact, 8);  // the last 8 bytes
  EXPECT_EQ(exact.free_in_block, 0u);
}

TEST(PoolAlloc, MemoryIsZeroFilledAndDistinct) {
  POOL_ALLOCATOR pool;
  pool_create(&pool, 64, "", 0);
  auto *a = static_cast<unsigned char *>(pool_alloc(&pool, 10));
  memset(a, 0xFF, 10);
  auto *b = static_cast<unsigned char *>(pool_alloc(&pool, 10));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(b[i], 0) << i;
  EXPECT_GE(b, a + 10);
  // A request of 0 still gets its own byte rather than a pointer past a
  // block or into none.
  void *z1 = pool_alloc(&pool, 0);
  void *z2 = pool_alloc(&pool, 0);
  EXPECT_NE(z1, nullptr);
  EXPECT_NE(z1, z2);
}

TEST(PoolAlloc, CreationNumbersAllocatorsAndCountsReservedBytes) {
  POOL_ALLOCATOR a, b;
  pool_create(&a, 128, "first", 7);
  pool_create(&b, 128, "", 0);
  EXPECT_EQ(b.serial, a.serial + 1);
  EXPECT_STREQ(a.label, "first");
  EXPECT_EQ(a.flags, 7u);

  uint64_t before = pool_total_reserved();
  pool_alloc(&a, 300);
  pool_alloc(&a, 1);
  EXPECT_EQ(pool_total_reserved(), before + 300 + 128);
  EXPECT_GE(pool_peak_reserved(), pool_total_reserved());
  EXPECT_EQ(a.bytes_used, 301u);
  EXPECT_EQ(a.peak_used, 301u);
}

TEST(PoolAlloc, CopiedStringsAreTerminatedAndDestroyGivesTheBlocksBack) {
  POOL_ALLOCATOR a;
  pool_create(&a, 64, "", 0);
  uint64_t before = pool_total_reserved();
  const char text[] = "member_name.o/ rest";
  char *copy = pool_copy_string(&a, text, 13);
  EXPECT_STREQ(copy, "member_name.o");
  EXPECT_STREQ(pool_copy_string(&a, "", 0), "");
  pool_copy_string(&a, std::string(100, 'x').c_str(), 100); // a block of its own
  EXPECT_EQ(pool_total_reserved(), before + 64 + 101);

  pool_destroy(&a);
  EXPECT_EQ(pool_total_reserved(), before);
  EXPECT_EQ(a.current_block, nullptr);
  EXPECT_EQ(a.bytes_used, 0u);
  // The allocator serves again after it was emptied.
  EXPECT_STREQ(pool_copy_string(&a, "again", 5), "again");
  pool_destroy(&a);
}

TEST(Xasprintf, AllocatesExactlyTheFormattedText) {
  char *text = nullptr;
  EXPECT_EQ(xasprintf(&text, "%s-%05d", "member", 42), 12);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "member-00042");
  free(text);

  char *empty = nullptr;
  EXPECT_EQ(xasprintf(&empty, "%s", ""), 0);
  EXPECT_STREQ(empty, "");
  free(empty);
}

TEST(Xrealloc, GrowsKeepingContentsAndAllocatesFromNull) {
  auto *p = static_cast<char *>(xrealloc(nullptr, 4));
  memcpy(p, "abc", 4);
  p = static_cast<char *>(xrealloc(p, 100000));
  EXPECT_STREQ(p, "abc");
  free(p);
}

// The library ends nothing: a failure is told to the installed handler and
// comes back as null, the old memory of a reallocation kept.
TEST(Xmalloc, FailureIsToldToTheHandlerAndReturnsNull) {
  if (!kvtest::failed_allocations_return_null())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  static std::vector<OutOfMemory> told;
  told.clear();
  OutOfMemoryHandler before =
      set_out_of_memory_handler([](OutOfMemory what) { told.push_back(what); });
  EXPECT_EQ(xmalloc(SIZE_MAX), nullptr);
  auto *p = static_cast<char *>(xrealloc(nullptr, 4));
  memcpy(p, "abc", 4);
  EXPECT_EQ(xrealloc(p, SIZE_MAX), nullptr);
  EXPECT_STREQ(p, "abc");
  free(p);
  EXPECT_EQ(told, (std::vector<OutOfMemory>{OutOfMemory::Heap, OutOfMemory::Heap}));
  // Without a handler the null alone reports it.
  set_out_of_memory_handler(nullptr);
  EXPECT_EQ(xmalloc(SIZE_MAX), nullptr);
  EXPECT_EQ(told.size(), 2u);
  set_out_of_memory_handler(before);
}

} // namespace
