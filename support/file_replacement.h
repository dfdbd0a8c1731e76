//===- file_replacement.h - Replacing a file in one step ------------------===//
//
// A file's new contents are written under a braced-GUID temporary name in
// the directory of the file they replace, and put in its place with one
// rename once they are written and closed without error. The file itself is
// never changed before that rename: a process killed at any point leaves the
// old file or the new one under the name, never a part of either (at worst
// one temporary beside it).
//
// The name may be a symbolic link: the file the link leads to is replaced
// and the link stays. The new file takes the old one's mode bits and, where
// the process may set them, its owner and group; a file that did not exist
// gets 0666 less the umask.
//
// Writers of one file take turns through lock_for_replacement, held for the
// whole read-modify-write, so that none loses another's change.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "support/managed_file.h"

#include <csignal>
#include <string>

// The file a name stands for once its symbolic links are followed (the name
// itself when it is no link, or when it does not exist). A relative link is
// taken from the link's own directory. The file need not exist. False, with
// errno set, when the name leads to no file: ELOOP for a circle of links or
// a chain longer than the system follows (40 links), or the reason a link
// cannot be looked at.
bool resolve_symbolic_links(const char *name, std::string *target);

// Takes an exclusive lock that makes writers of the file name (symbolic
// links followed) wait for one another, and holds it until
// unlock_for_replacement or the end of the process. The lock
// (platform::lock_file) is on a lock file in the system's temporary
// directory, named after the identity of the file's directory and the
// file's name: the same whether or not the file exists yet, by whatever path
// it is named, and never met by a lock that a user's own script holds on the
// file or its directory. Nothing is made beside the file; the lock file is
// deleted at the end (one left behind by a killed process is simply used
// again). When the lock is not free within about a second, waiting (when
// given) is called once with name before the wait goes on. Returns false,
// having taken no lock, when the name leads to no file (a circle of links),
// or the lock file cannot be made or locked: the caller goes on without
// one. One lock at a time: a process that writes several files one after
// another gives up each one's lock before it takes the next.
bool lock_for_replacement(const char *name, void (*waiting)(const char *name) = nullptr);

// Gives up the lock lock_for_replacement took: its lock file is deleted
// while still held (a writer that waited for it then finds the name gone
// and makes a new one), then closed. Nothing when no lock is held.
void unlock_for_replacement();

// Deletes the lock file of the lock lock_for_replacement took (the lock
// itself lasts until the process ends), for the ends of a run that pass by
// exit's handlers: a signal handler, or a signal raised again.
// Async-signal-safe; nothing when no lock is held.
void delete_replacement_lock_file();

class FileReplacement {
public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  // What create makes of a file that is there already.
  enum class Existing {
    // Replaced whatever its permissions (an archive may be read-only).
    Replace,
    // Only as far as opening it for writing would change it: a file the
    // process may not write is refused (EACCES), and one that is not a
    // regular file (a device, a FIFO), which no rename may replace, is
    // written in place. For extracted files.
    AsWritten,
  };

  // Creates the temporary for replacing name (symbolic links followed) and
  // opens it for writing ("wb"). None, with errno set, when it cannot be
  // created, or when name is a directory (EISDIR). The handle stays the
  // replacement's: commit or discard closes it.
  MANAGED_FILE *create(const char *name, Existing existing = Existing::Replace);

  // Closes the temporary and renames it over the file. On failure the
  // temporary is deleted, the file left as it was, and errno tells why;
  // *closed tells whether the failure came from closing (a write that could
  // only fail when the last buffer went out) or from the rename. Signals
  // wait during the rename, so that from a handler's view the file is
  // either replaced (committed) or not.
  bool commit(bool *closed);

  // Whether commit has put the new file in place; async-signal-safe.
  bool committed() const { return committed_ != 0; }

  // Closes and deletes the temporary, if there is one; the file stays as it
  // was.
  void discard();

  // discard from a signal handler: only async-signal-safe calls. The file
  // stays as it was.
  void discard_from_signal();

  // The file being replaced, links followed; empty before create.
  const std::string &target() const { return target_; }
  // The temporary's name; empty before create.
  const std::string &temporary() const { return temporary_; }

private:
  std::string target_;
  std::string temporary_;
  MANAGED_FILE *output_ = nullptr;
  // Set before the temporary may exist and cleared once it cannot (deleted,
  // or renamed away): the signal handler deletes the name while it is set.
  volatile sig_atomic_t pending_ = 0;
  volatile sig_atomic_t committed_ = 0;
  bool in_place_ = false; // the file itself is written (Existing::AsWritten)
};
