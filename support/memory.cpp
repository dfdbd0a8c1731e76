//===- memory.cpp - Allocation whose failure the program decides on --------===//

#include "support/memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes reserved in blocks by all allocators, and the highest total seen.
uint64_t total_reserved = 0;
uint64_t peak_reserved = 0;
// Numbers the allocators in the order of their creation.
uint32_t allocator_counter = 0;

// The program's handler; none until its front end installs one.
OutOfMemoryHandler out_of_memory_handler = nullptr;

void out_of_memory(OutOfMemory what) {
  if (out_of_memory_handler)
    out_of_memory_handler(what);
}

} // namespace

OutOfMemoryHandler set_out_of_memory_handler(OutOfMemoryHandler handler) {
  OutOfMemoryHandler previous = out_of_memory_handler;
  out_of_memory_handler = handler;
  return previous;
}

void *xmalloc(size_t size) {
  // A zero-byte request may legitimately give a null pointer; ask for one
  // byte so that null always means failure.
  void *memory = malloc(size ? size : 1);
  if (!memory)
    out_of_memory(OutOfMemory::Heap);
  return memory;
}

void *xrealloc(void *pointer, size_t size) {
  // realloc(p, 0) may free p and return null, which would read as failure.
  void *memory = realloc(pointer, size ? size : 1);
  if (!memory)
    out_of_memory(OutOfMemory::Heap);
  return memory;
}

int xasprintf(char **out, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length < 0)
    return -1;
  char *text = static_cast<char *>(xmalloc(static_cast<size_t>(length) + 1));
  if (!text)
    return -1;
  va_start(arguments, format);
  vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
  va_end(arguments);
  *out = text;
  return length;
}

uint64_t pool_total_reserved() { return total_reserved; }
uint64_t pool_peak_reserved() { return peak_reserved; }

void pool_create(POOL_ALLOCATOR *allocator, uint32_t block_size,
                 const char *label, uint32_t flags) {
  allocator->block_size = block_size;
  allocator->free_in_block = 0;
  allocator->current_block = nullptr;
  allocator->bytes_used = 0;
  allocator->peak_used = 0;
  allocator->serial = ++allocator_counter;
  allocator->label = label;
  allocator->flags = flags;
}

char *pool_copy_string(POOL_ALLOCATOR *allocator, const char *text, size_t length) {
  // pool_alloc's memory is zero-filled: the terminating NUL is there.
  auto *copy = static_cast<char *>(pool_alloc(allocator, uint32_t(length + 1)));
  if (!copy)
    return nullptr;
  memcpy(copy, text, length);
  return copy;
}

void pool_destroy(POOL_ALLOCATOR *allocator) {
  for (POOL_BLOCK *block = allocator->current_block; block;) {
    POOL_BLOCK *previous = block->previous;
    total_reserved -= block->size;
    free(block->memory);
    free(block);
    block = previous;
  }
  allocator->current_block = nullptr;
  allocator->free_in_block = 0;
  allocator->bytes_used = 0;
}

void *pool_alloc(POOL_ALLOCATOR *allocator, uint32_t size) {
  // A request of 0 is served as 1 so that every result is a distinct pointer
  // inside a block (a fresh allocator has no block to point into).
  uint32_t n = size ? size : 1;
  if (allocator->free_in_block < n) {
    uint32_t block_bytes = allocator->block_size > n ? allocator->block_size : n;
    auto *block = static_cast<POOL_BLOCK *>(calloc(1, sizeof(POOL_BLOCK)));
    if (block)
      block->memory = static_cast<unsigned char *>(calloc(1, block_bytes));
    if (!block || !block->memory) {
      free(block);
      out_of_memory(OutOfMemory::Pool);
      return nullptr;
    }
    block->size = block_bytes;
    block->previous = allocator->current_block;
    allocator->current_block = block;
    allocator->free_in_block = block_bytes;
    total_reserved += block_bytes;
    if (total_reserved > peak_reserved)
      peak_reserved = total_reserved;
  }
  POOL_BLOCK *block = allocator->current_block;
  void *result = block->memory + (block->size - allocator->free_in_block);
  // Keep the next allocation at an even offset; a remainder too small for
  // that is abandoned and the next request opens a new block.
  if (allocator->free_in_block - n >= 2)
    allocator->free_in_block -= (n + 2) & ~1u;
  else
    allocator->free_in_block = 0;
  allocator->bytes_used += n;
  if (allocator->bytes_used > allocator->peak_used)
    allocator->peak_used = allocator->bytes_used;
  return result;
}

void *pool_alloc_aligned(POOL_ALLOCATOR *allocator, uint32_t size, uint32_t alignment) {
  // Results lie at even offsets of blocks that calloc aligned for any type:
  // alignment - 2 bytes more always leave room to round up.
  uint32_t slack = alignment > 2 ? alignment - 2 : 0;
  auto address = reinterpret_cast<uintptr_t>(pool_alloc(allocator, size + slack));
  if (!address)
    return nullptr;
  return reinterpret_cast<void *>((address + alignment - 1) & ~uintptr_t(alignment - 1));
}
