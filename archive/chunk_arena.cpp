//===- chunk_arena.cpp - Memory handed out in order from large chunks -----===//

#include "archive/chunk_arena.h"

#include "support/memory.h"
#include "support/platform.h"

#include <algorithm>

void *ChunkArena::take(size_t n, size_t alignment) {
  if (!chunks_.empty()) {
    Chunk &last = chunks_.back();
    size_t at = (last.used + alignment - 1) & ~(alignment - 1);
    if (at <= last.size && n <= last.size - at) {
      used_ += at + n - last.used;
      last.used = at + n;
      return last.memory + at;
    }
  }
  constexpr size_t kFirstChunk = 64 * 1024, kLargestChunk = 32 << 20;
  size_t size = chunks_.empty() ? kFirstChunk : std::min(chunks_.back().size * 2, kLargestChunk);
  size = std::max(size, (n + kFirstChunk - 1) / kFirstChunk * kFirstChunk);
  // Fresh pages from the system read as zero; the large chunks, of whole
  // huge pages, come in huge pages where the system has them.
  void *memory = platform::allocate_chunk(size);
  if (!memory)
    return xmalloc(SIZE_MAX); // cannot be had either: the out-of-memory road
  chunks_.push_back({static_cast<char *>(memory), size, n});
  used_ += n;
  return memory;
}

void ChunkArena::clear() {
  for (const Chunk &chunk : chunks_)
    platform::free_chunk(chunk.memory, chunk.size);
  chunks_.clear();
  used_ = 0;
}
