//===- file_replacement.cpp - Replacing a file in one step ----------------===//

#include "support/file_replacement.h"

#include "support/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// Takes the lock on fd, waiting. False when the file system refuses it.
bool lock_descriptor(int fd) {
  int result;
  do
    result = flock(fd, LOCK_EX);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool resolve_symbolic_links(const char *name, std::string *target) {
  std::string path = name;
  for (int hop = 0;; ++hop) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      // Not there (yet): the name is the file to create.
      if (errno != ENOENT)
        return false;
      break;
    }
    if (!S_ISLNK(status.st_mode))
      break;
    // A circle of links, or a longer chain than the system follows: the name
    // leads to no file, and no link of it may be replaced.
    if (hop == kMaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    std::string link(size_t(status.st_size > 0 ? status.st_size : PATH_MAX), '\0');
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

bool lock_for_replacement(const char *name) {
  std::string target;
  if (!resolve_symbolic_links(name, &target))
    return false;
  for (;;) {
    // O_NONBLOCK: opening a FIFO or a device must not wait.
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      struct stat locked, named;
      if (!lock_descriptor(fd)) {
        close(fd);
        return false;
      }
      // Another writer may have put a new file in its place while this one
      // waited: the lock must be on the file the name names now.
      if (fstat(fd, &locked) == 0 && stat(target.c_str(), &named) == 0 && same_file(locked, named))
        return true; // held, with fd, until the process ends
      close(fd);
      continue;
    }
    if (errno != ENOENT)
      return false;
    std::string directory = directory_of(target);
    int directory_fd =
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0)
      return false;
    if (!lock_descriptor(directory_fd)) {
      close(directory_fd);
      return false;
    }
    // Still no file: this process creates it, and every other creator waits
    // for the directory. One that appeared meanwhile is locked itself.
    struct stat status;
    if (stat(target.c_str(), &status) != 0 && errno == ENOENT)
      return true;
    close(directory_fd);
  }
}

MANAGED_FILE *FileReplacement::create(const char *name, Existing existing) {
  if (!resolve_symbolic_links(name, &target_))
    return nullptr;
  struct stat old_status;
  bool exists = stat(target_.c_str(), &old_status) == 0;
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
