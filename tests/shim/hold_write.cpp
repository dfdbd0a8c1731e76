//===- hold_write.cpp - Stops or fails a program at a chosen write --------===//
//
// Preloaded into kvlib by the crash-safety tests. KVTEST_HOLD_FILE names the
// file being written (as the program opens it), or is "{GUID}" for any file
// whose name ends in a braced GUID (the temporary a new archive is written
// under); its bytes are counted as they are written, through stdio (fwrite)
// or straight to its descriptor (write, pwrite). Then:
// - with KVTEST_HOLD_AFTER a byte count, the process stops itself (SIGSTOP)
//   at the first write to that file that would take it past the count. The
//   test finds it stopped at exactly that point, sends the signal under test
//   and lets it continue.
// - with KVTEST_FAIL_AFTER a byte count, the write that would take the file
//   past the count writes only the bytes up to it and reports a short count
//   with errno ENOSPC, as a full disk does; every later write to the file
//   writes nothing. So the program meets the failure at exactly that byte,
//   inside whichever of its writes holds it.
// - with KVTEST_FAIL_CREATE set, opening that file for writing fails with
//   EACCES, as in a directory the program may not write to.
// - with KVTEST_HOLD_OPEN a path, the process stops itself when it opens
//   that path with open() (as kvlib opens member files to read their
//   symbols), before anything of the new archive is written.
// - with KVTEST_FAIL_OPEN a path, opening that path with open() fails with
//   EACCES, as for a file the program may not read.
// - with KVTEST_HOLD_MAP a path, the process stops itself right after it
//   first mapped the file it opened with open() under that path, so that
//   the test can cut the file short under the mapping.
// - with KVTEST_HOLD_RENAME set, the process stops itself right after it
//   renamed a braced-GUID file (a finished temporary) into place.
// The C library's own writes (stdio flushing its buffer) do not pass through
// here, so no byte is counted twice.
//
//===----------------------------------------------------------------------===//

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE *watched = nullptr;
int watched_fd = -1;
long long written = 0;
bool held = false;
bool failed = false;
int map_fd = -1; // the file KVTEST_HOLD_MAP names, as opened
bool map_held = false;

const char *target() { return getenv("KVTEST_HOLD_FILE"); }

long long count_from(const char *variable) {
  const char *text = getenv(variable);
  return text ? atoll(text) : -1;
}

// Whether the last component of path is a braced GUID such as
// {0A1B2C3D-4E5F-4A1B-8C2D-3E4F5A6B7C8D}.
bool is_guid_name(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  if (strlen(name) != 38 || name[0] != '{' || name[37] != '}')
    return false;
  for (int i = 1; i < 37; ++i) {
    bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen ? name[i] != '-' : !strchr("0123456789ABCDEF", name[i]))
      return false;
  }
  return true;
}

bool is_target(const char *path, const char *mode) {
  if (!target() || mode[0] != 'w')
    return false;
  return strcmp(target(), "{GUID}") == 0 ? is_guid_name(path) : strcmp(path, target()) == 0;
}

FILE *watch(FILE *file, const char *path, const char *mode) {
  if (file && is_target(path, mode)) {
    watched = file;
    watched_fd = fileno(file);
  }
  return file;
}

// The watched file's open fails when KVTEST_FAIL_CREATE is set.
bool refuse(const char *path, const char *mode) {
  if (!getenv("KVTEST_FAIL_CREATE") || !is_target(path, mode))
    return false;
  errno = EACCES;
  return true;
}

// Before an open(): stops the process or refuses the open (false, errno
// set) when the path is the one chosen.
bool before_open(const char *path) {
  const char *hold_open = getenv("KVTEST_HOLD_OPEN");
  if (hold_open && strcmp(path, hold_open) == 0)
    raise(SIGSTOP);
  const char *fail_open = getenv("KVTEST_FAIL_OPEN");
  if (fail_open && strcmp(path, fail_open) == 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Called before bytes more bytes go to the watched file: stops the process
// or injects the failure when they cross a chosen count. Returns how many of
// them may be written (all of them, unless the failure is injected).
size_t before_write(size_t bytes) {
  long long hold_after = count_from("KVTEST_HOLD_AFTER");
  if (!held && hold_after >= 0 && written + (long long)bytes > hold_after) {
    held = true;
    raise(SIGSTOP);
  }
  long long fail_after = count_from("KVTEST_FAIL_AFTER");
  if (failed || (fail_after >= 0 && written + (long long)bytes > fail_after)) {
    size_t room = failed ? 0 : size_t(fail_after - written);
    failed = true;
    return room;
  }
  return bytes;
}

} // namespace

extern "C" FILE *fopen(const char *path, const char *mode) {
  static auto real = reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen"));
  if (refuse(path, mode))
    return nullptr;
  return watch(real(path, mode), path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
  static auto real =
      reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen64"));
  if (refuse(path, mode))
    return nullptr;
  return watch(real(path, mode), path, mode);
}

extern "C" int fclose(FILE *stream) {
  static auto real = reinterpret_cast<int (*)(FILE *)>(dlsym(RTLD_NEXT, "fclose"));
  if (stream && stream == watched) {
    watched = nullptr;
    watched_fd = -1;
  }
  return real(stream);
}

extern "C" size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
  static auto real = reinterpret_cast<size_t (*)(const void *, size_t, size_t, FILE *)>(
      dlsym(RTLD_NEXT, "fwrite"));
  if (!watched || stream != watched)
    return real(buffer, size, count, stream);
  size_t bytes = size * count;
  size_t allowed = before_write(bytes);
  if (allowed < bytes) {
    if (allowed > 0)
      real(buffer, 1, allowed, stream);
    written += (long long)allowed;
    errno = ENOSPC;
    return size == 0 ? 0 : allowed / size;
  }
  written += (long long)bytes;
  return real(buffer, size, count, stream);
}

extern "C" ssize_t write(int fd, const void *buffer, size_t bytes) {
  static auto real = reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(
      dlsym(RTLD_NEXT, "write"));
  if (fd < 0 || fd != watched_fd)
    return real(fd, buffer, bytes);
  size_t allowed = before_write(bytes);
  if (allowed == 0 && bytes > 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t result = real(fd, buffer, allowed);
  if (result > 0)
    written += result;
  return result;
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t bytes, off_t offset) {
  static auto real = reinterpret_cast<ssize_t (*)(int, const void *, size_t, off_t)>(
      dlsym(RTLD_NEXT, "pwrite"));
  if (fd < 0 || fd != watched_fd)
    return real(fd, buffer, bytes, offset);
  size_t allowed = before_write(bytes);
  if (allowed == 0 && bytes > 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t result = real(fd, buffer, allowed, offset);
  if (result > 0)
    written += result;
  return result;
}

// open and open64: they take a mode only when they may create the file.
#define KVTEST_OPEN_WRAPPER(name)                                                              \
  extern "C" int name(const char *path, int flags, ...) {                                      \
    static auto real =                                                                         \
        reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, #name));            \
    mode_t mode = 0;                                                                           \
    if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
      va_list arguments;                                                                       \
      va_start(arguments, flags);                                                              \
      mode = mode_t(va_arg(arguments, int));                                                   \
      va_end(arguments);                                                                       \
    }                                                                                          \
    if (!before_open(path))                                                                    \
      return -1;                                                                               \
    int fd = real(path, flags, mode);                                                          \
    const char *hold_map = getenv("KVTEST_HOLD_MAP");                                          \
    if (fd >= 0 && !map_held && hold_map && strcmp(path, hold_map) == 0)                        \
      map_fd = fd;                                                                             \
    return fd;                                                                                 \
  }

KVTEST_OPEN_WRAPPER(open)
KVTEST_OPEN_WRAPPER(open64)

extern "C" void *mmap(void *address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  static auto real = reinterpret_cast<void *(*)(void *, size_t, int, int, int, off_t)>(
      dlsym(RTLD_NEXT, "mmap"));
  void *mapped = real(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && fd >= 0 && fd == map_fd && !map_held) {
    map_held = true;
    raise(SIGSTOP);
  }
  return mapped;
}

extern "C" int rename(const char *old_name, const char *new_name) {
  static auto real =
      reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
  int result = real(old_name, new_name);
  if (result == 0 && getenv("KVTEST_HOLD_RENAME") && is_guid_name(old_name))
    raise(SIGSTOP);
  return result;
}
