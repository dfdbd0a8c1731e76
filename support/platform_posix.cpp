//===- platform_posix.cpp - The seam to the system on Linux and POSIX -----===//
//
// POSIX calls, with the Linux-only ones as speedups behind checks of their
// flags (or __linux__), each with a plain POSIX road beside it, so that
// macOS and the BSDs build this file as it is:
//
//   getrandom             -> reading /dev/urandom
//   renameat2 (NOREPLACE) -> link and unlink
//   F_OFD_SETLK(W)        -> flock(2) on the lock file
//   MADV_POPULATE_READ    -> posix_madvise(POSIX_MADV_WILLNEED)
//   MADV_HUGEPAGE         -> ordinary pages
//   O_DIRECTORY           -> opening "/" without it
//   fopen's "e" (glibc)   -> open(O_CLOEXEC) and fdopen
//
//===----------------------------------------------------------------------===//

#include "support/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1 << 0)
#endif
#if !defined(MAP_ANONYMOUS) && defined(MAP_ANON)
#define MAP_ANONYMOUS MAP_ANON
#endif

namespace platform {

namespace {

int descriptor(File file) { return static_cast<int>(file); }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b))
      return false;
  return *a == *b;
}

void convert_status(const struct stat &from, FileStatus *to) {
  to->directory = S_ISDIR(from.st_mode);
  to->regular = S_ISREG(from.st_mode);
  to->symbolic_link = S_ISLNK(from.st_mode);
  to->size = from.st_size > 0 ? uint64_t(from.st_size) : 0;
  to->allocated = from.st_blocks > 0 ? uint64_t(from.st_blocks) * 512 : 0;
  to->modified = int64_t(from.st_mtime);
  to->mode = uint32_t(from.st_mode);
  to->uid = uint32_t(from.st_uid);
  to->gid = uint32_t(from.st_gid);
  to->device = uint64_t(from.st_dev);
  to->inode = uint64_t(from.st_ino);
}

} // namespace

// --- Status of a file -----------------------------------------------------------

bool file_status(const char *path, FileStatus *status) {
  struct stat raw;
  if (stat(path, &raw) != 0)
    return false;
  convert_status(raw, status);
  return true;
}

bool link_status(const char *path, FileStatus *status) {
  struct stat raw;
  if (lstat(path, &raw) != 0)
    return false;
  convert_status(raw, status);
  return true;
}

bool read_link(const char *path, std::string *target) {
  std::string link(256, '\0');
  ssize_t length;
  // A link can change between two looks at it: read until it fits.
  while ((length = readlink(path, link.data(), link.size())) >= ssize_t(link.size()))
    link.resize(link.size() * 2);
  if (length < 0)
    return false;
  link.resize(size_t(length));
  *target = link;
  return true;
}

bool may_write(const char *path) { return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0; }

// --- Open files -------------------------------------------------------------------

File open_for_reading(const char *path) {
  // O_NONBLOCK: a FIFO opens at once instead of waiting for its writer;
  // read_next waits for its bytes instead.
  return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool open_file_status(File file, FileStatus *status) {
  struct stat raw;
  if (fstat(descriptor(file), &raw) != 0)
    return false;
  convert_status(raw, status);
  return true;
}

int64_t read_at(File file, uint64_t offset, void *buffer, size_t length) {
  ssize_t got;
  do
    got = pread(descriptor(file), buffer, length, off_t(offset));
  while (got < 0 && errno == EINTR);
  return got;
}

int64_t read_next(File file, void *buffer, size_t length) {
  for (;;) {
    ssize_t got = read(descriptor(file), buffer, length);
    if (got >= 0)
      return got;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return -1;
    // Opened without waiting (open_for_reading): wait for bytes here.
    struct pollfd ready = {descriptor(file), POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR)
      return -1;
  }
}

bool write_all(File file, const void *bytes, size_t length) {
  for (size_t done = 0; done < length;) {
    ssize_t written = write(descriptor(file), static_cast<const char *>(bytes) + done, length - done);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(written);
  }
  return true;
}

bool close_file(File file) {
  // After EINTR the descriptor is gone all the same (Linux, and POSIX 2024).
  return close(descriptor(file)) == 0 || errno == EINTR;
}

bool set_modified_time(File file, int64_t seconds) {
  struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  return futimens(descriptor(file), times) == 0;
}

int64_t open_file_budget() {
  // Leave a good margin to the pool's streams and everything else.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= 128)
    return 0;
  return int64_t(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 128;
}

// --- Mappings -----------------------------------------------------------------------

const uint8_t *map_file(File file, uint64_t size) {
  void *map = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, descriptor(file), 0);
  return map == MAP_FAILED ? nullptr : static_cast<const uint8_t *>(map);
}

void unmap_file(const uint8_t *bytes, uint64_t size) {
  munmap(const_cast<uint8_t *>(bytes), size_t(size));
}

void prefetch_mapping(const uint8_t *bytes, uint64_t size) {
  void *start = const_cast<uint8_t *>(bytes);
#ifdef MADV_POPULATE_READ
  // Linux 5.14 on: every page read in and mapped in one call.
  if (madvise(start, size_t(size), MADV_POPULATE_READ) == 0)
    return;
#endif
  posix_madvise(start, size_t(size), POSIX_MADV_WILLNEED);
}

// --- Memory in large chunks -----------------------------------------------------------

void *allocate_chunk(size_t size) {
  void *memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED)
    return nullptr;
#ifdef MADV_HUGEPAGE
  // For a chunk of whole huge pages huge pages are asked for; the kernel
  // uses them where the chunk's placement allows.
  constexpr size_t kHugePage = 2 << 20;
  if (size % kHugePage == 0)
    madvise(memory, size, MADV_HUGEPAGE);
#endif
  return memory;
}

void free_chunk(void *memory, size_t size) { munmap(memory, size); }

// --- Streams --------------------------------------------------------------------------

FILE *open_stream(const char *path, const char *mode) {
  // POSIX has no text mode: "t" goes; "x" and the close-on-exec flag are
  // added as the C library takes them.
  char plain[8];
  size_t length = 0;
  bool exclusive = false;
  for (const char *m = mode; *m && length < 4; ++m) {
    if (*m == 'x')
      exclusive = true;
    else if (*m != 't' && *m != 'e')
      plain[length++] = *m;
  }
  plain[length] = '\0';
#ifdef __GLIBC__
  // glibc's fopen knows "x" and "e" (O_CLOEXEC): no call more than fopen.
  char full[8];
  snprintf(full, sizeof full, "%s%se", plain, exclusive ? "x" : "");
  return fopen(path, full);
#else
  bool update = strchr(plain, '+') != nullptr;
  int flags = O_CLOEXEC | (exclusive ? O_EXCL : 0);
  switch (plain[0]) {
  case 'r':
    flags |= update ? O_RDWR : O_RDONLY;
    break;
  case 'w':
    flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    break;
  case 'a':
    flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    break;
  default:
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(path, flags, 0666);
  if (fd < 0)
    return nullptr;
  FILE *stream = fdopen(fd, plain);
  if (!stream) {
    int reason = errno;
    close(fd);
    errno = reason;
  }
  return stream;
#endif
}

File stream_file(FILE *stream) { return fileno(stream); }

// --- Replacing a file in one step -------------------------------------------------------

FILE *create_new_file(const char *path) { return open_stream(path, "wbx"); }

void take_attributes(FILE *stream, const FileStatus &old_status) {
  int fd = fileno(stream);
  // The owner where the process may set it (as root), else the group where
  // it may; then the mode, which a change of owner can clear.
  if (fchown(fd, uid_t(old_status.uid), gid_t(old_status.gid)) != 0 &&
      fchown(fd, uid_t(-1), gid_t(old_status.gid)) != 0) {
    // Neither may be set: the new file keeps this process's.
  }
  fchmod(fd, mode_t(old_status.mode & 07777));
}

bool replace_file(const char *temporary, const char *target) {
  return rename(temporary, target) == 0;
}

bool rename_without_replacing(const char *old_name, const char *new_name) {
  // Raw system calls only, safe anywhere.
#if defined(__linux__) && defined(SYS_renameat2)
  long result = syscall(SYS_renameat2, AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE);
  if (result == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
#endif
  // No such call, or the file system refuses the flag: a hard link fails
  // with EEXIST rather than replace, so it gives the same guarantee.
  if (link(old_name, new_name) != 0)
    return false;
  if (unlink(old_name) != 0) {
    int reason = errno;
    unlink(new_name); // leave things as they were
    errno = reason;
    return false;
  }
  return true;
}

bool delete_file(const char *path) { return unlink(path) == 0; }

static_assert(sizeof(sigset_t) <= sizeof(Deferral), "a Deferral holds a signal mask");

Deferral::Deferral() {
  sigset_t every;
  sigfillset(&every);
  sigprocmask(SIG_BLOCK, &every, reinterpret_cast<sigset_t *>(saved_));
}

Deferral::~Deferral() { sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t *>(saved_), nullptr); }

// --- The writers' lock --------------------------------------------------------------------

File open_lock_file(const char *path) {
  for (;;) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in its place is no
    // lock file. A lock file another user made is opened as it is (a sticky
    // temporary directory refuses O_CREAT on it).
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST)
        continue; // made by another writer just now
      // One made here may be locked by every user, whatever the umask.
      if (fd >= 0)
        fchmod(fd, 0666);
    }
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
      close(fd);
      errno = EINVAL;
      fd = -1;
    }
    return fd;
  }
}

bool lock_file(File file, bool wait) {
  int fd = descriptor(file);
  int result;
#ifdef F_OFD_SETLK
  // Open-file-description locks: they belong to this open file, as flock's
  // do, but a flock(1) of the user's never meets them.
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  do
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
  while (result != 0 && errno == EINTR);
  if (result == 0 || errno != EINVAL)
    return result == 0;
  // A kernel older than these locks: flock below.
#endif
  // flock on the lock file, which no user's script locks: it is not the
  // archive, nor its directory.
  do
    result = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (result != 0 && errno == EINTR);
  return result == 0;
}

void touch_file(File file) { futimens(descriptor(file), nullptr); }

// --- Names ------------------------------------------------------------------------------

bool find_entry(const std::string &path, std::string *found) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty())
    return false;
  // The usual case: the name is spelt as stored, and one stat settles it.
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    *found = name;
    return true;
  }
  std::string directory = slash == std::string::npos ? std::string(".")
                          : slash == 0                ? std::string("/")
                                                      : path.substr(0, slash);
  DIR *dir = opendir(directory.c_str());
  if (!dir)
    return false;
  bool matched = false;
  while (struct dirent *entry = readdir(dir)) {
    if (equal_ignoring_case(entry->d_name, name.c_str())) {
      *found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(dir);
  return matched;
}

std::string temp_directory() {
  std::string directory = "/tmp";
  for (const char *variable : {"TMPDIR", "TMP", "TEMP"}) {
    const char *value = getenv(variable);
    if (value && *value) {
      directory = value;
      break;
    }
  }
  if (directory.back() != '/')
    directory += '/';
  return directory;
}

bool random_bytes(uint8_t *bytes, size_t count) {
  size_t filled = 0;
#ifdef __linux__
  while (filled < count) {
    ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      if (errno == ENOSYS)
        break; // a kernel without it: the device below
      return false;
    }
    filled += size_t(got);
  }
  if (filled == count)
    return true;
#endif
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  while (filled < count) {
    ssize_t got = read(fd, bytes + filled, count - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    filled += size_t(got);
  }
  close(fd);
  return filled == count;
}

bool is_directory_separator(char c) { return c == '/'; }

bool names_ignore_case() { return false; }

// --- Time -------------------------------------------------------------------------------

void prepare_local_time() { tzset(); }

bool local_time(int64_t seconds, struct tm *out) {
  time_t when = time_t(seconds);
  if (int64_t(when) != seconds)
    return false;
  return localtime_r(&when, out) != nullptr;
}

int64_t monotonic_milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleep_milliseconds(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// --- The process ------------------------------------------------------------------------

void utf8_arguments(int *, char ***) {
  // The arguments are bytes as given: UTF-8 where the user's locale is.
}

bool fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor is fd itself: those below it are open.
    // Without a null device (a bare chroot) the root directory serves as
    // well: it reads nothing and takes no write.
    int opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened < 0) {
#ifdef O_DIRECTORY
      opened = open("/", O_RDONLY | O_DIRECTORY);
#else
      opened = open("/", O_RDONLY);
#endif
    }
    if (opened < 0)
      return false;
    if (opened != fd) {
      if (dup2(opened, fd) < 0)
        return false;
      close(opened);
    }
  }
  return true;
}

void write_error_text(const char *text) {
  size_t length = strlen(text);
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    text += written;
    length -= size_t(written);
  }
}

namespace {

void (*fatal_handler)(FatalEvent event) = nullptr;
void (*mapping_handler)(const void *address) = nullptr;

FatalEvent event_of(int signal_number) {
  switch (signal_number) {
  case SIGILL:
    return FatalEvent::IllegalInstruction;
  case SIGFPE:
    return FatalEvent::FloatingPoint;
  case SIGSEGV:
    return FatalEvent::SegmentationFault;
  case SIGABRT:
    return FatalEvent::Abort;
  case SIGTERM:
  case SIGINT:
  case SIGHUP:
  case SIGQUIT:
    return FatalEvent::TerminationRequest;
  default:
    return FatalEvent::OtherFault;
  }
}

} // namespace

void install_fatal_handlers(void (*handler)(FatalEvent event),
                            void (*bus_handler)(const void *address)) {
  fatal_handler = handler;
  mapping_handler = bus_handler;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = [](int signal_number) { fatal_handler(event_of(signal_number)); };
  // While a handler runs every other signal waits: it is entered once and
  // finishes its work on the files.
  sigfillset(&action.sa_mask);
  for (int signal_number : {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    sigaction(signal_number, &action, nullptr);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = [](int, siginfo_t *info, void *) {
    // Raised by the system (not sent by another process): a read of a
    // mapped file's part that the file no longer holds.
    if (info && info->si_code > 0)
      mapping_handler(info->si_addr);
    fatal_handler(FatalEvent::OtherFault);
  };
  sigaction(SIGBUS, &action, nullptr);
  // A failing write takes the error road instead.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void end_process(int status) { _exit(status); }

void end_by_closed_pipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  raise(SIGPIPE);
  _exit(1); // not reached: the signal ends the process
}

int stdout_write_error(int reason) { return reason; }

} // namespace platform
