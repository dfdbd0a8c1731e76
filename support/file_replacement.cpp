//===- file_replacement.cpp - Replacing a file in one step ----------------===//

#include "support/file_replacement.h"

#include "support/paths.h"
#include "support/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinkHops = 40;

// The directory part of path with its trailing separator; empty when path
// has none (the current directory).
std::string directory_of(const std::string &path) {
  char *directory = nullptr;
  split_path(path.c_str(), &directory, nullptr, nullptr);
  return directory;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace {

// resolve_symbolic_links, also telling whether the file is there and, when
// it is, its status (the lstat of a file that is no link is its stat).
bool resolve_links(const char *name, std::string *target, bool *exists, struct stat *status) {
  std::string path = name;
  *exists = false;
  for (int hop = 0;; ++hop) {
    if (lstat(path.c_str(), status) != 0) {
      // Not there (yet): the name is the file to create.
      if (errno != ENOENT)
        return false;
      break;
    }
    if (!S_ISLNK(status->st_mode)) {
      *exists = true;
      break;
    }
    // A circle of links, or a longer chain than the system follows: the name
    // leads to no file, and no link of it may be replaced.
    if (hop == kMaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    std::string link(size_t(status->st_size > 0 ? status->st_size : PATH_MAX), '\0');
    ssize_t length;
    // A link can change between lstat and readlink: read until it fits.
    while ((length = readlink(path.c_str(), link.data(), link.size())) >= ssize_t(link.size()))
      link.resize(link.size() * 2);
    if (length < 0)
      return false;
    link.resize(size_t(length));
    path = link[0] == '/' ? link : directory_of(path) + link;
  }
  *target = path;
  return true;
}

} // namespace

bool resolve_symbolic_links(const char *name, std::string *target) {
  bool exists;
  struct stat status;
  return resolve_links(name, target, &exists, &status);
}

namespace {

// The lock file of the file at target: in the system's temporary directory,
// named after the identity of target's directory and target's base name
// (hashed, FNV-1a), so that every writer of that file finds the same one by
// whatever path it names it. False when the directory cannot be looked at.
bool lock_file_name(const std::string &target, std::string *lock_name) {
  // Only "/" separates directories here: a name may hold ":" or "\\".
  size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  struct stat status;
  if (stat(directory.c_str(), &status) != 0)
    return false;
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : target.substr(slash == std::string::npos ? 0 : slash + 1)) {
    hash ^= uint8_t(c);
    hash *= 0x100000001b3u;
  }
  char name[96];
  snprintf(name, sizeof name, "kvlib-%llx-%llx-%016llx.lock", (unsigned long long)status.st_dev,
           (unsigned long long)status.st_ino, (unsigned long long)hash);
  *lock_name = platform::temp_directory() + name;
  return true;
}

// Opens the lock file, creating it when there is none; -1 when it cannot be
// had as a regular file. A lock file another user made is opened as it is
// (a sticky temporary directory refuses O_CREAT on it); one made here may
// be locked by every user, whatever the umask.
int open_lock_file(const std::string &lock_name) {
  for (;;) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO put in its place is no
    // lock file.
    int fd = open(lock_name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(lock_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST)
        continue; // made by another writer just now
      if (fd >= 0)
        fchmod(fd, 0666);
    }
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
      close(fd);
      fd = -1;
    }
    return fd;
  }
}

// Locks fd (an open-file-description lock on all of it), without waiting
// when wait is false. False when it is held elsewhere (without waiting) or
// the file system refuses it.
bool lock_whole_file(int fd, bool wait) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

enum class LockTry { Locked, Busy, Refused };

// Tries for the lock again and again for about a second: Busy when another
// writer still holds it then.
LockTry lock_within_a_second(int fd) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long pause_ms = 1;; pause_ms = pause_ms < 50 ? pause_ms * 2 : 50) {
    if (lock_whole_file(fd, false))
      return LockTry::Locked;
    if (errno != EAGAIN && errno != EACCES)
      return LockTry::Refused;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= 1000)
      return LockTry::Busy;
    struct timespec pause = {0, pause_ms * 1000000};
    nanosleep(&pause, nullptr);
  }
}

// The lock file this process holds, deleted at the end while still locked:
// a writer that waited for it then finds its name gone and makes a new one.
// In plain memory, for a signal handler.
char held_lock_name[PATH_MAX];
volatile sig_atomic_t lock_held = 0;

} // namespace

void delete_replacement_lock_file() {
  if (lock_held) {
    unlink(held_lock_name);
    lock_held = 0;
  }
}

bool lock_for_replacement(const char *name, void (*waiting)(const char *name)) {
  bool said = false;
  for (;;) {
    std::string target, lock_name;
    if (!resolve_symbolic_links(name, &target) || !lock_file_name(target, &lock_name))
      return false;
    int fd = open_lock_file(lock_name);
    if (fd < 0)
      return false;
    LockTry tried = lock_within_a_second(fd);
    bool locked = tried == LockTry::Locked;
    if (tried == LockTry::Busy) {
      // Another writer holds it: wait, saying so once.
      if (waiting && !said)
        waiting(name);
      said = true;
      locked = lock_whole_file(fd, true);
    }
    if (!locked) {
      close(fd);
      return false;
    }
    // The lock counts only while the name leads to the same lock file: the
    // writer before may have deleted it (and another made a new one), or the
    // name's links may lead elsewhere now.
    struct stat locked_status, named_status;
    std::string target_now, lock_name_now;
    if (fstat(fd, &locked_status) == 0 && stat(lock_name.c_str(), &named_status) == 0 &&
        same_file(locked_status, named_status) && resolve_symbolic_links(name, &target_now) &&
        lock_file_name(target_now, &lock_name_now) && lock_name_now == lock_name) {
      // Its time tells a cleaner of the temporary directory that it is in use.
      futimens(fd, nullptr);
      if (lock_name.size() < sizeof held_lock_name) {
        memcpy(held_lock_name, lock_name.c_str(), lock_name.size() + 1);
        lock_held = 1;
        atexit(delete_replacement_lock_file);
      }
      return true; // held, with fd, until the process ends
    }
    close(fd);
  }
}

MANAGED_FILE *FileReplacement::create(const char *name, Existing existing) {
  struct stat old_status;
  bool exists;
  if (!resolve_links(name, &target_, &exists, &old_status))
    return nullptr;
  if (exists && S_ISDIR(old_status.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (exists && existing == Existing::AsWritten) {
    if (!S_ISREG(old_status.st_mode)) {
      // A device or a FIFO takes the bytes itself; there is nothing to
      // replace, and nothing to delete on failure.
      in_place_ = true;
      output_ = managed_open(target_.c_str(), "wb");
      if (output_)
        managed_pin(output_, true);
      return output_;
    }
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
      return nullptr;
  }
  // The temporary lies beside the file, so that the rename stays on one file
  // system.
  std::string directory = directory_of(target_);
  char *temporary = make_temp_name(nullptr, directory.c_str());
  temporary_ = temporary;
  free(temporary);
  // Set before the file can exist: a signal from here on deletes the name,
  // which is new and belongs to no other file.
  pending_ = 1;
  // "x": never open a file that is already there.
  output_ = managed_open(temporary_.c_str(), "wbx");
  if (!output_) {
    int reason = errno;
    pending_ = 0;
    errno = reason;
    return nullptr;
  }
  managed_pin(output_, true);
  if (exists) {
    int fd = fileno(managed_stream(output_));
    // The owner where the process may set it (as root), else the group
    // where it may; then the mode, which a change of owner can clear.
    if (fchown(fd, old_status.st_uid, old_status.st_gid) != 0 &&
        fchown(fd, uid_t(-1), old_status.st_gid) != 0) {
      // Neither may be set: the new file keeps this process's.
    }
    fchmod(fd, old_status.st_mode & 07777);
  }
  return output_;
}

bool FileReplacement::commit(bool *closed) {
  *closed = managed_close(output_) == 0;
  output_ = nullptr;
  if (!*closed) {
    int reason = errno;
    discard();
    errno = reason;
    return false;
  }
  if (in_place_) {
    committed_ = 1;
    return true;
  }
  // A signal sent meanwhile waits until the rename and the flags that tell
  // of it agree (nothing here can fault).
  sigset_t every, previous;
  sigfillset(&every);
  sigprocmask(SIG_BLOCK, &every, &previous);
  bool renamed = rename(temporary_.c_str(), target_.c_str()) == 0;
  int reason = errno;
  if (renamed) {
    // The temporary's name is gone: nothing is left to delete.
    pending_ = 0;
    committed_ = 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (!renamed) {
    discard();
    errno = reason;
    return false;
  }
  return true;
}

void FileReplacement::discard() {
  if (output_) {
    managed_close(output_);
    output_ = nullptr;
  }
  if (pending_) {
    unlink(temporary_.c_str());
    pending_ = 0;
  }
}

void FileReplacement::discard_from_signal() {
  // Closing is left to the process's end; unlink removes the name at once.
  if (pending_) {
    unlink(temporary_.c_str());
    pending_ = 0;
  }
}
