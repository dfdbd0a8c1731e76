//===- oalloc.h - Pooled allocation of small library records --------------===//
//
// Symbol objects are made and dropped by the thousand, so each symbol class T
// derives from OALLOC<T> and gets its objects from a pool of its own: a free
// list of slots of sizeof(T) bytes. When the free list is empty a block is
// reserved whose slot count is the number of live objects (so the pool
// roughly doubles), at least 32 and, once the pool holds 16 MiB, 190650 at a
// time. A request of any other size (a further derived class) goes to the
// general heap. Blocks are never given back while the process runs; a
// deleted object's slot goes to the front of the free list, and the link is
// kept in the slot's own bytes while it is free.
//
// A block that cannot be had (or a heap request that fails) makes new give
// null, after the program's out-of-memory handler was told; operator new is
// noexcept so that a new-expression then yields null without constructing,
// and every caller checks it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "support/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace OFE {

struct OALLOC_STATS {
  uint32_t live;        // objects allocated from the pool and not deleted
  uint64_t allocations; // all pool allocations so far
  uint64_t reserved;    // bytes reserved in blocks
};

template <class T> class OALLOC {
public:
  static void *operator new(size_t size) noexcept {
    if (size != sizeof(T))
      return xmalloc(size);
    Pool &pool = pool_state();
    if (pool.free_list == nullptr && !reserve_block(pool))
      return nullptr;
    FreeSlot *slot = pool.free_list;
    pool.free_list = slot->next;
    ++pool.stats.live;
    ++pool.stats.allocations;
    return slot;
  }

  static void operator delete(void *pointer, size_t size) {
    if (pointer == nullptr)
      return;
    if (size != sizeof(T)) {
      std::free(pointer);
      return;
    }
    Pool &pool = pool_state();
    pool.free_list = new (pointer) FreeSlot{pool.free_list};
    --pool.stats.live;
  }

  static OALLOC_STATS stats() { return pool_state().stats; }

private:
  struct FreeSlot {
    FreeSlot *next;
  };
  struct Pool {
    FreeSlot *free_list = nullptr;
    OALLOC_STATS stats = {0, 0, 0};
    // Every block ever reserved, so that they stay reachable.
    void **blocks = nullptr;
    size_t block_count = 0;
  };

  static Pool &pool_state() {
    static Pool pool;
    return pool;
  }

  // False, the pool unchanged, when the block or its record cannot be had.
  static bool reserve_block(Pool &pool) {
    static_assert(sizeof(T) >= sizeof(FreeSlot), "a slot must hold the free-list link");
    constexpr uint64_t kLargePool = 0x1000000;
    constexpr uint32_t kLargeBlockSlots = 190650;
    constexpr uint32_t kMinimumSlots = 32;
    uint32_t slots = pool.stats.reserved < kLargePool ? pool.stats.live : kLargeBlockSlots;
    if (slots < kMinimumSlots)
      slots = kMinimumSlots;
    // A block whose size cannot be represented cannot be had either.
    size_t bytes = slots <= SIZE_MAX / sizeof(T) ? size_t(slots) * sizeof(T) : SIZE_MAX;
    unsigned char *block = static_cast<unsigned char *>(xmalloc(bytes));
    if (block == nullptr)
      return false;
    void **blocks = static_cast<void **>(
        xrealloc(pool.blocks, (pool.block_count + 1) * sizeof(void *)));
    if (blocks == nullptr) {
      std::free(block);
      return false;
    }
    pool.blocks = blocks;
    pool.blocks[pool.block_count++] = block;
    pool.stats.reserved += uint64_t(slots) * sizeof(T);
    // The first slot is handed out at once; the others are chained in
    // address order.
    FreeSlot *next = nullptr;
    for (uint32_t i = slots; i-- > 0;)
      next = new (block + size_t(i) * sizeof(T)) FreeSlot{next};
    pool.free_list = next;
    return true;
  }
};

} // namespace OFE
