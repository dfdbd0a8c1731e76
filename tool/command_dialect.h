//===- command_dialect.h - The commands in another program's manner -------===//
//
// kvlib's own command line prints "  ==>  " lines and a table with a
// heading, and writes member headers with 0 mode, uid and gid. Started as an
// ar, kvlib runs the same commands, but says what it does as ar does and
// gives members the mode and owner of their files: a request that carries a
// dialect has the commands call these hooks at those points instead.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "support/platform.h"

struct ArchiveMember;
struct ArchiveRequest;

struct CommandDialect {
  // The verbose line for an action ("add", "replace", "delete", "extract")
  // on the member of that name, from or to path (as the list gives it, or
  // the member's name).
  void (*verbose_line)(const char *action, const char *member_name, const char *path);
  // One line of the table of contents; no heading is printed.
  void (*table_line)(const ArchiveRequest *request, const ArchiveMember *member);
  // The report of a file-list entry that nothing used.
  void (*unmatched)(const ArchiveRequest *request, const char *entry);
  // A member that takes its data from the file of this status (zero when it
  // could not be read), its date and size already set: sets what else its
  // header carries.
  void (*file_member)(ArchiveMember *member, const platform::FileStatus &status);
  // A member's data written to its file, still open.
  void (*extracted)(platform::File file, const ArchiveMember *member);
  // Extract writes every member under its own name in the current
  // directory, also one that the list names with a directory part.
  bool extract_under_member_name;
};
