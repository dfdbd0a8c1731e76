//===- managed_file.cpp - Managed files and checked file I/O ---------------===//

#include "support/managed_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/memory.h"
#include "support/user_msg.h"

namespace {

constexpr int32_t kInitialHandles = 1024;
constexpr int32_t kStreamSlots = 15;
// Files up to this size are read into memory as images; larger ones mapped.
constexpr uint64_t kImageReadLimit = 1 << 20;
// The bytes of a file held in memory that is empty and was given none.
const uint8_t kNoBytes[1] = {0};

FILE_POOL *the_pool = nullptr;
// The handles of mapped images, newest first: few at a time (the archive,
// and a member file being read).
MANAGED_FILE *volatile mapped_images = nullptr;

MANAGED_FILE *make_standard_handle(FILE_POOL *pool, const char *name,
                                   const char *mode, FILE *stream) {
  auto *file = new MANAGED_FILE{};
  file->pool = pool;
  file->stream = stream;
  file->name = strcpy(static_cast<char *>(xmalloc(strlen(name) + 1)), name);
  strcpy(file->mode, mode);
  file->handle_index = -1;
  file->slot_index = -1;
  return file;
}

FILE_POOL *create_pool() {
  auto *pool = new FILE_POOL{};
  pool->handle_capacity = kInitialHandles;
  pool->slot_count = kStreamSlots;
  pool->handles = static_cast<MANAGED_FILE **>(
      xmalloc(sizeof(MANAGED_FILE *) * kInitialHandles));
  pool->slots = static_cast<MANAGED_FILE **>(
      xmalloc(sizeof(MANAGED_FILE *) * kStreamSlots));
  for (int32_t i = 0; i < kInitialHandles; ++i)
    pool->handles[i] = nullptr;
  for (int32_t i = 0; i < kStreamSlots; ++i)
    pool->slots[i] = nullptr;
  pool->stdin_file = make_standard_handle(pool, "(stdin)", "r", stdin);
  pool->stdout_file = make_standard_handle(pool, "(stdout)", "w", stdout);
  pool->stderr_file = make_standard_handle(pool, "(stderr)", "w", stderr);
  return pool;
}

bool is_standard(const MANAGED_FILE *file) {
  const FILE_POOL *pool = file->pool;
  return pool && (file == pool->stdin_file || file == pool->stdout_file ||
                  file == pool->stderr_file);
}

// The first empty slot from the cursor on, wrapping once; -1 when every slot
// holds a stream. The cursor moves past the slot taken.
int32_t find_free_slot(FILE_POOL *pool) {
  int32_t start = pool->cursor;
  int32_t i = start;
  do {
    if (!pool->slots[i]) {
      pool->cursor = (i + 1) % pool->slot_count;
      return i;
    }
    i = (i + 1) % pool->slot_count;
  } while (i != start);
  return -1;
}

// The unpinned handle with the oldest use among those holding a stream (the
// lowest slot among equals), or none.
MANAGED_FILE *least_recently_used(FILE_POOL *pool) {
  MANAGED_FILE *oldest = nullptr;
  for (int32_t i = 0; i < pool->slot_count; ++i) {
    MANAGED_FILE *file = pool->slots[i];
    if (file && !file->pinned && (!oldest || file->last_use < oldest->last_use))
      oldest = file;
  }
  return oldest;
}

// Closes the handle's stream and remembers its position so that the next use
// can reopen it there. -1 when the handle cannot be parked; otherwise
// fclose's result (the stream is gone either way).
int park(MANAGED_FILE *file) {
  if (!file->stream || file->pinned || file->stream == stdin ||
      file->stream == stdout || file->stream == stderr)
    return -1;
  file->saved_position = ftello(file->stream);
  fgetpos(file->stream, &file->saved_fpos);
  int result = fclose(file->stream);
  file->stream = nullptr;
  file->pool->slots[file->slot_index] = nullptr;
  file->slot_index = -1;
  return result;
}

// Parks the least recently used handle; false when none can be parked.
bool park_one(FILE_POOL *pool) {
  MANAGED_FILE *victim = least_recently_used(pool);
  return victim && park(victim) != -1;
}

// Opens the handle's file with open_mode in a free slot, parking other
// handles as needed; a new file (create_new) is made by
// platform::create_new_file. False (errno set) when the file cannot be
// opened or no slot can be freed.
FILE *open_in_slot(const char *name, const char *open_mode, bool create_new) {
  return create_new ? platform::create_new_file(name) : platform::open_stream(name, open_mode);
}

bool give_stream(MANAGED_FILE *file, const char *open_mode, bool create_new = false) {
  FILE_POOL *pool = file->pool;
  int32_t slot;
  while ((slot = find_free_slot(pool)) < 0) {
    if (!park_one(pool)) {
      errno = EMFILE;
      return false;
    }
  }
  FILE *stream = open_in_slot(file->name, open_mode, create_new);
  // Out of streams: give one back and try again. EMFILE is the per-process
  // limit a Linux process meets first; ENFILE the system-wide one.
  while (!stream && (errno == ENFILE || errno == EMFILE)) {
    int reason = errno;
    if (!park_one(pool)) {
      errno = reason;
      return false;
    }
    stream = open_in_slot(file->name, open_mode, create_new);
  }
  if (!stream)
    return false;
  file->slot_index = slot;
  file->stream = stream;
  file->last_use = pool->clock++;
  strcpy(file->mode, reopen_mode(open_mode));
  pool->slots[slot] = file;
  return true;
}

// Moves the live handles down over the closed ones, keeping their order.
void compact_handles(FILE_POOL *pool) {
  int32_t live = 0;
  for (int32_t i = 0; i < pool->handle_count; ++i) {
    MANAGED_FILE *file = pool->handles[i];
    if (!file)
      continue;
    file->handle_index = live;
    pool->handles[live++] = file;
  }
  for (int32_t i = live; i < pool->handle_count; ++i)
    pool->handles[i] = nullptr;
  pool->handle_count = live;
  pool->has_holes = false;
}

// A handle for the size bytes at image, read through the door alone: it has
// no stream, so the C library's in-memory streams are not needed. A
// borrowed image is never freed with the handle.
MANAGED_FILE *image_handle(const char *name, const uint8_t *image, uint64_t size, bool mapped,
                           bool borrowed) {
  auto *file = new MANAGED_FILE{};
  file->pool = file_pool();
  const char *text = name ? name : "";
  file->name = strcpy(static_cast<char *>(xmalloc(strlen(text) + 1)), text);
  strcpy(file->mode, "rb");
  file->handle_index = -1;
  file->slot_index = -1;
  // Never none, so that an empty file given no bytes is still known to be
  // held in memory.
  file->image = image ? image : kNoBytes;
  file->image_size = size;
  file->image_mapped = mapped;
  file->image_borrowed = borrowed || !image;
  if (mapped) {
    file->next_mapped = mapped_images;
    mapped_images = file;
  }
  return file;
}

// Takes a closed mapped image off the list.
void forget_mapped(MANAGED_FILE *file) {
  MANAGED_FILE *volatile *link = &mapped_images;
  while (*link && *link != file)
    link = &(*link)->next_mapped;
  if (*link)
    *link = file->next_mapped;
}

} // namespace

FILE_POOL *file_pool() {
  if (!the_pool)
    the_pool = create_pool();
  return the_pool;
}

const char *reopen_mode(const char *mode) {
  if (!mode || !*mode)
    return "r";
  // "b" and "+" count in the second or third place only.
  bool binary = mode[1] == 'b' || (mode[1] && mode[2] == 'b');
  bool update = mode[1] == '+' || (mode[1] && mode[2] == '+');
  switch (mode[0]) {
  case 'r':
    return update ? (binary ? "r+b" : "r+") : (binary ? "rb" : "r");
  case 'w':
    // Reopening with "w" would truncate what was written before parking.
    return binary ? "r+b" : "r+";
  case 'a':
    return update ? (binary ? "a+b" : "a+") : (binary ? "ab" : "a");
  default:
    return "r";
  }
}

namespace {

MANAGED_FILE *open_handle(const char *name, const char *mode, bool create_new) {
  FILE_POOL *pool = file_pool();
  if (!name || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  if (pool->handle_count == pool->handle_capacity && pool->has_holes)
    compact_handles(pool);
  if (pool->handle_count == pool->handle_capacity) {
    int32_t capacity = pool->handle_capacity * 2;
    auto *handles = static_cast<MANAGED_FILE **>(
        xrealloc(pool->handles, sizeof(MANAGED_FILE *) * capacity));
    if (!handles) {
      errno = ENOMEM;
      return nullptr;
    }
    pool->handles = handles;
    for (int32_t i = pool->handle_capacity; i < capacity; ++i)
      pool->handles[i] = nullptr;
    pool->handle_capacity = capacity;
  }

  char *copy = static_cast<char *>(xmalloc(strlen(name) + 1));
  if (!copy) {
    errno = ENOMEM;
    return nullptr;
  }
  auto *file = new MANAGED_FILE{};
  file->pool = pool;
  file->name = strcpy(copy, name);
  // The field only holds the short modes of the reopen table; the first open
  // uses the caller's text whole.
  strncpy(file->mode, mode, sizeof file->mode - 1);
  file->mode[sizeof file->mode - 1] = '\0';
  file->handle_index = pool->handle_count;
  file->slot_index = -1;
  if (!give_stream(file, mode, create_new)) {
    int reason = errno;
    free(file->name);
    delete file;
    errno = reason;
    return nullptr;
  }
  pool->handles[pool->handle_count++] = file;
  return file;
}

} // namespace

MANAGED_FILE *managed_open(const char *name, const char *mode) {
  return open_handle(name, mode, false);
}

MANAGED_FILE *managed_create_new(const char *name) { return open_handle(name, "wb", true); }

FILE *managed_stream(MANAGED_FILE *file) {
  if (!file)
    return nullptr;
  FILE_POOL *pool = file->pool;
  if (!file->stream && !file->image && !is_standard(file)) {
    char mode[sizeof file->mode];
    strcpy(mode, file->mode);
    if (give_stream(file, mode)) {
      fsetpos(file->stream, &file->saved_fpos);
      fseeko(file->stream, file->saved_position, SEEK_SET);
      ++file->reopen_count;
    }
  }
  file->last_use = pool->clock++;
  return file->stream;
}

MANAGED_FILE *managed_image_of(const char *name, platform::File handle) {
  platform::FileStatus status;
  if (!name || !platform::open_file_status(handle, &status) || !status.regular) {
    errno = EINVAL;
    return nullptr;
  }
  uint64_t size = status.size;
  const uint8_t *image = nullptr;
  bool mapped = size > kImageReadLimit;
  if (mapped) {
    image = platform::map_file(handle, size);
  } else {
    // Asking for one byte more than the status said ends the read at once
    // when the file is as large as that; a file that grew since is cut there.
    auto *bytes = static_cast<uint8_t *>(xmalloc(size + 1));
    if (!bytes)
      return nullptr; // no image: the caller reads the file as a stream
    uint64_t got = 0;
    while (got < size) {
      int64_t n = platform::read_at(handle, got, bytes + got, size_t(size + 1 - got));
      if (n <= 0)
        break;
      got += uint64_t(n);
    }
    size = got > size ? size : got;
    image = bytes;
  }
  if (!image)
    return nullptr;
  MANAGED_FILE *file = image_handle(name, image, size, mapped, false);
  // The holes of a sparse file would each take a page of memory when
  // populated.
  file->image_sparse = mapped && status.allocated < size;
  return file;
}

MANAGED_FILE *managed_open_bytes(const char *name, const uint8_t *bytes, uint64_t size) {
  return image_handle(name, bytes, size, false, true);
}

MANAGED_FILE *managed_open_image(const char *name) {
  if (!name) {
    errno = EINVAL;
    return nullptr;
  }
  platform::File handle = platform::open_for_reading(name);
  if (handle == platform::kNoFile)
    return nullptr;
  MANAGED_FILE *file = managed_image_of(name, handle);
  int reason = errno;
  platform::close_file(handle);
  errno = reason;
  return file;
}

MANAGED_FILE *managed_open_read(const char *name) {
  if (MANAGED_FILE *image = managed_open_image(name))
    return image;
  return errno == EINVAL ? managed_open(name, "rb") : nullptr;
}

void managed_populate(MANAGED_FILE *file) {
  // The holes of a sparse file would each take a page of memory here; its
  // pages are mapped as they are read instead.
  if (!file || !file->image || !file->image_mapped || file->image_sparse)
    return;
  platform::prefetch_mapping(file->image, file->image_size);
}

const char *managed_mapped_name(const void *address) {
  auto *byte = static_cast<const uint8_t *>(address);
  for (const MANAGED_FILE *file = mapped_images; file; file = file->next_mapped)
    if (byte >= file->image && byte - file->image < ptrdiff_t(file->image_size))
      return file->name;
  return nullptr;
}

int64_t managed_size(MANAGED_FILE *file) {
  if (!file)
    return -1;
  if (file->image)
    return int64_t(file->image_size);
  FILE *stream = managed_stream(file);
  platform::FileStatus status;
  if (!stream || !platform::open_file_status(platform::stream_file(stream), &status))
    return -1;
  return int64_t(status.size);
}

int managed_close(MANAGED_FILE *file) {
  FILE_POOL *pool = file_pool();
  if (!file || is_standard(file))
    return 0;
  if (file->image) {
    // Bytes given by the caller stay the caller's.
    if (!file->image_borrowed) {
      if (file->image_mapped) {
        forget_mapped(file);
        platform::unmap_file(file->image, file->image_size);
      } else {
        free(const_cast<uint8_t *>(file->image));
      }
    }
    free(file->name);
    delete file;
    return 0;
  }
  int result = 0;
  if (file->stream) {
    result = fclose(file->stream);
    pool->slots[file->slot_index] = nullptr;
  }
  pool->handles[file->handle_index] = nullptr;
  free(file->name);
  delete file;
  pool->has_holes = true;
  return result;
}

const char *managed_name(MANAGED_FILE *file) {
  return file && file->name ? file->name : "";
}

void managed_pin(MANAGED_FILE *file, bool pinned) {
  if (file)
    file->pinned = pinned;
}

const uint8_t *managed_bytes_at(const MANAGED_FILE *file, uint64_t offset, uint64_t size) {
  if (!file || !file->image || offset > file->image_size || size > file->image_size - offset)
    return nullptr;
  return file->image + offset;
}

uint64_t managed_read_at(MANAGED_FILE *file, uint64_t offset, void *buffer, uint64_t size) {
  if (file && file->image) {
    uint64_t available = offset < file->image_size ? file->image_size - offset : 0;
    uint64_t got = std::min(size, available);
    memcpy(buffer, file->image + offset, size_t(got));
    return got;
  }
  if (!file)
    return 0;
  FILE *stream = managed_stream(file);
  if (!stream) {
    // A parked file that cannot be reopened: the wrapper names the missing
    // stream.
    pfread(buffer, 1, size_t(size), stream);
    return 0;
  }
  // Read where asked and put the stream back where it was: no reader ever
  // relies on, or disturbs, a position. A stream that cannot tell its
  // position cannot seek either, and reads nothing.
  int64_t position = ftello(stream);
  if (position < 0 || offset > uint64_t(INT64_MAX) || fseeko(stream, int64_t(offset), SEEK_SET) != 0)
    return 0;
  uint64_t got = pfread(buffer, 1, size_t(size), stream);
  fseeko(stream, position, SEEK_SET);
  return got;
}

bool managed_readable(MANAGED_FILE *file) {
  return file && (file->image || managed_stream(file));
}

MANAGED_COPY_RESULT managed_copy(MANAGED_FILE *file, uint64_t offset, uint32_t size, bool pad,
                                 const MANAGED_SINK &sink) {
  bool odd_pad = pad && (size & 1);
  if (file && file->image) {
    uint64_t available = offset < file->image_size ? file->image_size - offset : 0;
    // What the block-by-block copy below writes of them: all, or the whole
    // blocks before the one that comes short.
    uint64_t part = available < size ? available / kManagedCopyBlock * kManagedCopyBlock : size;
    if (part > 0 && !sink(file->image + offset, size_t(part)))
      return file->image_mapped && errno == EFAULT ? MANAGED_COPY_READ_FAILED
                                                   : MANAGED_COPY_WRITE_FAILED;
    if (available < size)
      return MANAGED_COPY_READ_FAILED;
    return odd_pad && !sink("\n", 1) ? MANAGED_COPY_WRITE_FAILED : MANAGED_COPY_DONE;
  }
  FILE *stream = file ? managed_stream(file) : nullptr;
  if (!stream || offset > uint64_t(INT64_MAX) || pfseeko(stream, int64_t(offset), SEEK_SET) != 0)
    return MANAGED_COPY_READ_FAILED;
  char block[kManagedCopyBlock + 1];
  for (uint32_t remaining = size; remaining > 0;) {
    uint32_t length = std::min(remaining, kManagedCopyBlock);
    if (pfread(block, length, 1, managed_stream(file)) != 1)
      return MANAGED_COPY_READ_FAILED;
    remaining -= length;
    size_t out = length;
    if (remaining == 0 && odd_pad)
      block[out++] = '\n';
    if (!sink(block, out))
      return MANAGED_COPY_WRITE_FAILED;
  }
  return MANAGED_COPY_DONE;
}

size_t pfread(void *buffer, size_t size, size_t count, FILE *stream) {
  if (!buffer) {
    user_msg()->application_error("pfread called with a NULL buffer pointer");
    return 0;
  }
  if (!stream) {
    user_msg()->application_error("pfread called with a NULL FILE pointer");
    return 0;
  }
  return fread(buffer, size, count, stream);
}

size_t pfwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
  if (!buffer) {
    user_msg()->application_error("pfwrite called with a NULL buffer pointer");
    return 0;
  }
  if (!stream) {
    user_msg()->application_error("pfwrite called with a NULL FILE pointer");
    return 0;
  }
  // The Windows C runtime hands its count on to a write of at most 4 GiB
  // (an unsigned int): larger writes go in pieces of 1 GiB, everywhere.
  constexpr size_t kPiece = size_t(1) << 30;
  const char *bytes = static_cast<const char *>(buffer);
  size_t total = size * count, done = 0;
  while (done < total) {
    size_t piece = total - done < kPiece ? total - done : kPiece;
    size_t wrote = fwrite(bytes + done, 1, piece, stream);
    done += wrote;
    if (wrote < piece)
      break;
  }
  size_t written = size == 0 ? 0 : done / size;
  if (written < count)
    user_msg()->application_error("pfwrite only wrote %llu elements; %llu were requested",
                                  static_cast<unsigned long long>(written),
                                  static_cast<unsigned long long>(count));
  return written;
}

int32_t pftell(FILE *stream) {
  if (!stream) {
    user_msg()->application_error("pftell called with a NULL FILE pointer");
    return -1;
  }
  int64_t position = ftello(stream);
  // A position beyond the 32-bit range is a failure, not a wrapped value.
  if (position > INT32_MAX) {
    errno = EOVERFLOW;
    position = -1;
  }
  if (position == -1) {
    const char *reason = strerror(errno);
    user_msg()->application_error("call to pftell failed:  %s", reason);
    return -1;
  }
  return static_cast<int32_t>(position);
}

int64_t pftello(FILE *stream) {
  if (!stream) {
    user_msg()->application_error("pftello called with a NULL FILE pointer");
    return -1;
  }
  int64_t position = ftello(stream);
  if (position == -1) {
    const char *reason = strerror(errno);
    user_msg()->application_error("call to pftello failed:  %s", reason);
    return -1;
  }
  return position;
}

int pfseek(FILE *stream, int32_t offset, int origin) {
  if (!stream) {
    user_msg()->application_error("pfseek called with a NULL FILE pointer");
    return -1;
  }
  if (origin == SEEK_SET && offset < 0) {
    user_msg()->application_error("pfseek called with SEEK_SET, but offset is negative");
    return -1;
  }
  int result = fseek(stream, offset, origin);
  if (result == -1) {
    const char *reason = strerror(errno);
    user_msg()->application_error("call to pfseek failed:  %s", reason);
  }
  return result;
}

int pfseeko(FILE *stream, int64_t offset, int origin) {
  if (!stream) {
    user_msg()->application_error("pfseeko called with a NULL FILE pointer");
    return -1;
  }
  if (origin == SEEK_SET && offset < 0) {
    user_msg()->application_error("pfseeko called with SEEK_SET, but offset is negative");
    return -1;
  }
  return fseeko(stream, offset, origin);
}
