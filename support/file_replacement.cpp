//===- file_replacement.cpp - Replacing a file in one step ----------------===//

#include "support/file_replacement.h"

#include "support/paths.h"
#include "support/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMaxLinkHops = 40;

// The directory part of path with its trailing separator; empty when path
// has none (the current directory).
std::string directory_of(const std::string &path) {
  return path_parts(path.c_str()).directory;
}

bool same_file(const platform::FileStatus &a, const platform::FileStatus &b) {
  return a.device == b.device && a.inode == b.inode;
}

} // namespace

namespace {

// resolve_symbolic_links, also telling whether the file is there and, when
// it is, its status (the link status of a file that is no link is its status).
bool resolve_links(const char *name, std::string *target, bool *exists,
                   platform::FileStatus *status) {
  std::string path = name;
  *exists = false;
  for (int hop = 0;; ++hop) {
    if (!platform::link_status(path.c_str(), status)) {
      // Not there (yet): the name is the file to create.
      if (errno != ENOENT)
        return false;
      break;
    }
    if (!status->symbolic_link) {
      *exists = true;
      break;
    }
    // A circle of links, or a longer chain than the system follows: the name
    // leads to no file, and no link of it may be replaced.
    if (hop == kMaxLinkHops) {
      errno = ELOOP;
      return false;
    }
    std::string link;
    if (!platform::read_link(path.c_str(), &link))
      return false;
    path = !link.empty() && platform::is_directory_separator(link[0]) ? link
                                                                        : directory_of(path) + link;
  }
  *target = path;
  return true;
}

} // namespace

bool resolve_symbolic_links(const char *name, std::string *target) {
  bool exists;
  platform::FileStatus status;
  return resolve_links(name, target, &exists, &status);
}

namespace {

// The lock file of the file at target: in the system's temporary directory,
// named after the identity of target's directory and target's base name
// (hashed, FNV-1a), so that every writer of that file finds the same one by
// whatever path it names it (and whatever letter case, where names ignore
// it). False when the directory cannot be looked at.
bool lock_file_name(const std::string &target, std::string *lock_name) {
  // Only the system's separators count here: on POSIX a name may hold ":"
  // or "\\".
  size_t slash = std::string::npos;
  for (size_t i = 0; i < target.size(); ++i)
    if (platform::is_directory_separator(target[i]))
      slash = i;
  std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  platform::FileStatus status;
  if (!platform::file_status(directory.c_str(), &status))
    return false;
  bool fold = platform::names_ignore_case();
  uint64_t hash = 0xcbf29ce484222325u;
  for (char c : target.substr(slash == std::string::npos ? 0 : slash + 1)) {
    hash ^= uint8_t(fold ? fold_name_char(c) : c);
    hash *= 0x100000001b3u;
  }
  char name[96];
  snprintf(name, sizeof name, "kvlib-%llx-%llx-%016llx.lock", (unsigned long long)status.device,
           (unsigned long long)status.inode, (unsigned long long)hash);
  *lock_name = platform::temp_directory() + name;
  return true;
}

enum class LockTry { Locked, Busy, Refused };

// Tries for the lock again and again for about a second: Busy when another
// writer still holds it then.
LockTry lock_within_a_second(platform::File file) {
  int64_t start = platform::monotonic_milliseconds();
  for (int pause_ms = 1;; pause_ms = pause_ms < 50 ? pause_ms * 2 : 50) {
    if (platform::lock_file(file, false))
      return LockTry::Locked;
    if (errno != EAGAIN && errno != EACCES)
      return LockTry::Refused;
    if (platform::monotonic_milliseconds() - start >= 1000)
      return LockTry::Busy;
    platform::sleep_milliseconds(pause_ms);
  }
}

// The lock file this process holds, deleted at the end while still locked:
// a writer that waited for it then finds its name gone and makes a new one.
// In plain memory, for a signal handler.
constexpr size_t kMaxLockName = 4096;
char held_lock_name[kMaxLockName];
volatile sig_atomic_t lock_held = 0;
platform::File held_lock_file = platform::kNoFile;

} // namespace

void delete_replacement_lock_file() {
  if (lock_held) {
    // Cleared first: a signal that comes between the two finds nothing to
    // delete, rather than a name that may by then be another writer's.
    lock_held = 0;
    platform::delete_file(held_lock_name);
  }
}

void unlock_for_replacement() {
  delete_replacement_lock_file();
  if (held_lock_file != platform::kNoFile) {
    platform::close_file(held_lock_file);
    held_lock_file = platform::kNoFile;
  }
}

bool lock_for_replacement(const char *name, void (*waiting)(const char *name)) {
  bool said = false;
  for (;;) {
    std::string target, lock_name;
    if (!resolve_symbolic_links(name, &target) || !lock_file_name(target, &lock_name))
      return false;
    platform::File file = platform::open_lock_file(lock_name.c_str());
    if (file == platform::kNoFile)
      return false;
    LockTry tried = lock_within_a_second(file);
    bool locked = tried == LockTry::Locked;
    if (tried == LockTry::Busy) {
      // Another writer holds it: wait, saying so once.
      if (waiting && !said)
        waiting(name);
      said = true;
      locked = platform::lock_file(file, true);
    }
    if (!locked) {
      platform::close_file(file);
      return false;
    }
    // The lock counts only while the name leads to the same lock file: the
    // writer before may have deleted it (and another made a new one), or the
    // name's links may lead elsewhere now.
    platform::FileStatus locked_status, named_status;
    std::string target_now, lock_name_now;
    if (platform::open_file_status(file, &locked_status) &&
        platform::file_status(lock_name.c_str(), &named_status) &&
        same_file(locked_status, named_status) && resolve_symbolic_links(name, &target_now) &&
        lock_file_name(target_now, &lock_name_now) && lock_name_now == lock_name) {
      // Its time tells a cleaner of the temporary directory that it is in use.
      platform::touch_file(file);
      held_lock_file = file;
      if (lock_name.size() < sizeof held_lock_name) {
        memcpy(held_lock_name, lock_name.c_str(), lock_name.size() + 1);
        lock_held = 1;
        static bool deleted_at_exit = false;
        if (!deleted_at_exit)
          atexit(delete_replacement_lock_file);
        deleted_at_exit = true;
      }
      return true; // held until unlock_for_replacement or the process's end
    }
    platform::close_file(file);
  }
}

MANAGED_FILE *FileReplacement::create(const char *name, Existing existing) {
  platform::FileStatus old_status;
  bool exists;
  if (!resolve_links(name, &target_, &exists, &old_status))
    return nullptr;
  if (exists && old_status.directory) {
    errno = EISDIR;
    return nullptr;
  }
  if (exists && existing == Existing::AsWritten) {
    if (!old_status.regular) {
      // A device or a FIFO takes the bytes itself; there is nothing to
      // replace, and nothing to delete on failure.
      in_place_ = true;
      output_ = managed_open(target_.c_str(), "wb");
      if (output_)
        managed_pin(output_, true);
      return output_;
    }
    if (!platform::may_write(target_.c_str()))
      return nullptr;
  }
  // The temporary lies beside the file, so that the rename stays on one file
  // system.
  std::string directory = directory_of(target_);
  char *temporary = make_temp_name(nullptr, directory.c_str());
  if (!temporary)
    return nullptr; // errno says why
  temporary_ = temporary;
  free(temporary);
  // Set before the file can exist: a signal from here on deletes the name,
  // which is new and belongs to no other file.
  pending_ = 1;
  // Never a file that is already there.
  output_ = managed_create_new(temporary_.c_str());
  if (!output_) {
    int reason = errno;
    pending_ = 0;
    errno = reason;
    return nullptr;
  }
  managed_pin(output_, true);
  if (exists)
    platform::take_attributes(managed_stream(output_), old_status);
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
  bool renamed;
  int reason;
  {
    platform::Deferral deferral;
    renamed = platform::replace_file(temporary_.c_str(), target_.c_str());
    reason = errno;
    if (renamed) {
      // The temporary's name is gone: nothing is left to delete.
      pending_ = 0;
      committed_ = 1;
    }
  }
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
    platform::delete_file(temporary_.c_str());
    pending_ = 0;
  }
}

void FileReplacement::discard_from_signal() {
  // Closing is left to the process's end; the name goes at once.
  if (pending_) {
    platform::delete_file(temporary_.c_str());
    pending_ = 0;
  }
}
