//===- managed_file.h - Managed files and checked file I/O ----------------===//
//
// Every file except the standard streams and the command file is opened as a
// MANAGED_FILE. The pool keeps at most 15 operating-system streams open: when
// a sixteenth is needed the least recently used one is closed with its
// position saved (parked) and reopened, without truncation, on its next use.
// Callers ask for the stream each time they need it. A file held in memory
// (an image, or bytes) has no stream at all: its bytes are read through the
// door below (managed_bytes_at, managed_read_at, managed_copy), which every
// reader uses whatever backs the file.
//
// The pf wrappers check their arguments and report misuse and failures as
// application errors through USER_MSG, then return to the caller.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "support/platform.h"

struct FILE_POOL;

struct MANAGED_FILE {
  FILE_POOL *pool;
  FILE *stream;          // none while parked
  char *name;            // owned copy, may be none
  char mode[4];          // mode for the next open
  int64_t saved_position;
  fpos_t saved_fpos;
  bool pinned;           // never parked while set
  int32_t reopen_count;
  int32_t last_use;
  int32_t handle_index;
  int32_t slot_index;
  // A file held whole in memory (managed_open_image, managed_open_bytes):
  // its bytes, read or mapped. It has no stream. None for an ordinary file.
  const uint8_t *image;
  uint64_t image_size;
  bool image_mapped;
  bool image_borrowed; // the bytes are the caller's (managed_open_bytes)
  bool image_sparse;   // a mapped file with holes (managed_populate)
  MANAGED_FILE *next_mapped; // the list of mapped images (managed_mapped_name)
};

struct FILE_POOL {
  int32_t handle_capacity;   // entries in handles (starts at 1024)
  int32_t slot_count;        // the most streams open at once (15)
  MANAGED_FILE **handles;
  MANAGED_FILE **slots;
  int32_t handle_count;
  int32_t clock;
  int32_t cursor;
  bool has_holes;
  MANAGED_FILE *stdin_file;
  MANAGED_FILE *stdout_file;
  MANAGED_FILE *stderr_file;
};

// The process-wide pool, created on first use.
FILE_POOL *file_pool();

// A new handle with an open stream, or none when the file cannot be opened or
// no stream slot can be freed (errno tells why).
MANAGED_FILE *managed_open(const char *name, const char *mode);

// managed_open for a new file made for writing ("wb") by
// platform::create_new_file: never one that is there already (EEXIST).
MANAGED_FILE *managed_create_new(const char *name);

// Opens a regular file for reading with its whole contents in memory: a
// small file is read, a large one mapped. Reads cost no system call, and
// managed_bytes_at gives the bytes directly. The handle has no stream and
// never takes one of the pool's stream slots. None (errno set) when the file
// cannot be opened; EINVAL when it is not a regular file; none as well when
// memory for a small file's bytes cannot be had (the file can still be read
// as a stream).
MANAGED_FILE *managed_open_image(const char *name);

// managed_open_image for a file already open (which stays open and the
// caller's); name is the handle's name.
MANAGED_FILE *managed_image_of(const char *name, platform::File file);

// A handle that reads size bytes at bytes as a file named name, as an image
// does; the bytes stay the caller's and must outlive the handle.
MANAGED_FILE *managed_open_bytes(const char *name, const uint8_t *bytes, uint64_t size);

// Opens a file for reading ("rb"): as an image when it is a regular file,
// as an ordinary managed file otherwise (a device, a pipe, a directory).
// None (errno set) when it cannot be opened.
MANAGED_FILE *managed_open_read(const char *name);

// Maps every page of a mapped image at once (a hint; nothing for other
// handles, nor for a sparse file): for a caller that is about to read all
// of it.
void managed_populate(MANAGED_FILE *file);

// The name of the file whose mapped image holds address; none when no
// mapped image does. Async-signal-safe: for the handler of SIGBUS, which
// reading a part of a mapping that its file no longer holds raises (another
// program cut the file short while this one read it).
const char *managed_mapped_name(const void *address);

// The size of the handle's file: its image's size, or its open file's
// status; -1 when it cannot be told.
int64_t managed_size(MANAGED_FILE *file);

// The handle's stream, reopening a parked file at its saved position first;
// none when reopening fails, and for a file held in memory, which has none.
// Counts as a use.
FILE *managed_stream(MANAGED_FILE *file);

// Closes and frees the handle: fclose's result, or 0 for a parked or standard
// handle (a standard handle is left alone).
int managed_close(MANAGED_FILE *file);

// The handle's name, or "" when it has none.
const char *managed_name(MANAGED_FILE *file);

// Sets or clears the pinned flag: a pinned handle is never parked.
void managed_pin(MANAGED_FILE *file, bool pinned);

// The mode a parked file is reopened with: never truncating, binary kept.
const char *reopen_mode(const char *mode);

// --- Reading a file's bytes, whatever backs it ------------------------------
// One door for every reader of bytes: a file held in memory (an image, bytes)
// serves them straight from memory; any other is read through its stream.
// Callers ask for a range at a 64-bit offset and never look at what backs it
// or at a stream's position.

// The size bytes at offset, when the file holds all of them in memory; none
// when it is not held in memory or ends before them (the caller then reads).
const uint8_t *managed_bytes_at(const MANAGED_FILE *file, uint64_t offset, uint64_t size);

// Reads up to size bytes at offset into buffer. Returns how many were read:
// fewer at the end of the file, where the file cannot seek, or after a read
// error; a file whose stream cannot be had reads nothing and is reported by
// the pf wrappers. The stream's position is the same afterwards, so a
// reader never disturbs another user of the handle.
uint64_t managed_read_at(MANAGED_FILE *file, uint64_t offset, void *buffer, uint64_t size);

// Whether the file's bytes can be read now: a file held in memory always, any
// other when its stream can be had (a parked file is reopened, which counts
// as a use). False for none.
bool managed_readable(MANAGED_FILE *file);

// The block of a copy: data is read and written in blocks of this many bytes.
constexpr uint32_t kManagedCopyBlock = 4096;

// How managed_copy ended. The caller names the failure in its own terms (an
// archive error, a message about extraction): these numbers are this layer's.
enum MANAGED_COPY_RESULT : int {
  MANAGED_COPY_DONE = 0,
  MANAGED_COPY_READ_FAILED = 1,
  MANAGED_COPY_WRITE_FAILED = 2,
};

// Takes length bytes for the output of a copy; false when they could not be
// written whole.
using MANAGED_SINK = std::function<bool(const void *bytes, size_t length)>;

// Copies size bytes of the file from offset to sink, and with pad a "\n"
// after an odd count. The copy reads block by block: when the file holds
// fewer than size bytes there, the whole blocks among those it holds are
// written, and then the read fails. A file held in memory gives its bytes in
// one piece, under the same rule; a sink that fails with EFAULT on a mapped
// image's bytes has met a part its file no longer holds, and the read
// fails.
MANAGED_COPY_RESULT managed_copy(MANAGED_FILE *file, uint64_t offset, uint32_t size, bool pad,
                                 const MANAGED_SINK &sink);

size_t pfread(void *buffer, size_t size, size_t count, FILE *stream);
size_t pfwrite(const void *buffer, size_t size, size_t count, FILE *stream);
int32_t pftell(FILE *stream);
int64_t pftello(FILE *stream);
int pfseek(FILE *stream, int32_t offset, int origin);
int pfseeko(FILE *stream, int64_t offset, int origin);
