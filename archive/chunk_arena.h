//===- chunk_arena.h - Memory handed out in order from large chunks -------===//
//
// Memory handed out in order from a few large chunks that are never moved:
// each chunk twice the size of the one before, the large ones in huge pages,
// so that hundreds of thousands of small records (the index's symbols, the
// member files held between the writer's passes) cost a few page faults.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ChunkArena {
public:
  ChunkArena() = default;
  ChunkArena(const ChunkArena &) = delete;
  ChunkArena &operator=(const ChunkArena &) = delete;
  ~ChunkArena() { clear(); }
  // n bytes (n > 0) at an address aligned to alignment (a power of two
  // up to 16), zero on first use.
  void *take(size_t n, size_t alignment);
  // Returns the last n bytes of the last take, which must have had them.
  void give_back(size_t n) {
    chunks_.back().used -= n;
    used_ -= n;
  }
  // The chunks' used parts, in the order they were handed out.
  template <typename F> void for_each_used(F f) const {
    for (const Chunk &chunk : chunks_)
      f(chunk.memory, chunk.used);
  }
  uint64_t used() const { return used_; }
  void clear();

private:
  struct Chunk {
    char *memory;
    size_t size;
    size_t used;
  };
  std::vector<Chunk> chunks_;
  uint64_t used_ = 0;
};
