//===- memory.h - Allocation whose failure the program decides on ----------===//
//
// A lack of memory is not this layer's to settle: an allocation that cannot
// be had is told to the handler the program installed (kvlib's front end
// prints its message and ends the run there) and otherwise comes back as
// null, which the caller passes on. The block allocator keeps the many small
// strings and records of an archive (names, member headers, symbols) at the
// cost of one bump of an offset each; nothing is freed before the end.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>

// Which allocator came short: the general one (xmalloc, xrealloc) or a
// POOL_ALLOCATOR. The program tells the user of each in its own words.
enum class OutOfMemory { Heap, Pool };

// Told of every allocation that fails, before it returns null.
using OutOfMemoryHandler = void (*)(OutOfMemory what);

// Installs the program's handler (null: none) and gives the one before. It is
// process-wide because every allocation of every layer reaches it; only the
// program's front end sets it, once.
OutOfMemoryHandler set_out_of_memory_handler(OutOfMemoryHandler handler);

// Returns size bytes of uncleared memory; null (after the handler) when they
// cannot be had.
void *xmalloc(size_t size);

// realloc that fails like xmalloc; a null pointer allocates. On failure the
// old memory is left as it was.
void *xrealloc(void *pointer, size_t size);

// Formats like sprintf into a new xmalloc'd buffer of exactly the needed
// length plus one, stores it in *out and returns the text length; -1 (and
// *out untouched) when the format cannot be measured or the buffer cannot be
// had.
int xasprintf(char **out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// One block of a POOL_ALLOCATOR; blocks are linked from newest to oldest.
struct POOL_BLOCK {
  unsigned char *memory;
  uint32_t size;
  POOL_BLOCK *previous;
};

struct POOL_ALLOCATOR {
  uint32_t block_size;         // size of a normal block
  uint32_t free_in_block;      // bytes still free at the end of current_block
  POOL_BLOCK *current_block;   // none before the first allocation
  uint32_t bytes_used;         // sum of all requested sizes
  uint32_t peak_used;          // highest bytes_used seen
  uint32_t serial;             // from a process-wide creation counter
  const char *label;
  uint32_t flags;
};

// Process-wide totals of the bytes reserved in blocks by all allocators.
uint64_t pool_total_reserved();
uint64_t pool_peak_reserved();

// Initialises an allocator whose normal blocks hold block_size bytes.
void pool_create(POOL_ALLOCATOR *allocator, uint32_t block_size,
                 const char *label, uint32_t flags);

// Returns size bytes (at least 1) of zero-filled memory at an even offset of
// its block. A request that does not fit the current block opens a new block
// of max(block_size, size) bytes; when no block can be obtained the handler
// is told and the result is null, the allocator unchanged.
void *pool_alloc(POOL_ALLOCATOR *allocator, uint32_t size);

// A NUL-terminated copy of the first length bytes of text in the pool.
// Fails like pool_alloc.
char *pool_copy_string(POOL_ALLOCATOR *allocator, const char *text, size_t length);

// Frees every block of the allocator; what it handed out is gone, and the
// allocator is empty again, ready for new requests.
void pool_destroy(POOL_ALLOCATOR *allocator);

// pool_alloc for a record: the result is aligned to alignment (a power of two
// of at most 16), which the even offsets of pool_alloc alone do not give.
// Fails like pool_alloc.
void *pool_alloc_aligned(POOL_ALLOCATOR *allocator, uint32_t size, uint32_t alignment);
