//===- platform.h - The operating-system services the paths rely on ------===//
//
// A small layer over POSIX and Linux: the on-disk spelling of a name, renaming
// without replacing, deleting, GUIDs, the system temporary directory and the
// standard descriptors at start. rename_noreplace and delete_file are
// async-signal-safe.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Looks for the last component of path in its directory. When a file of
// exactly that spelling exists (one stat), *found is that component; else the
// directory is read once and *found is the first entry equal to it ignoring
// ASCII letter case. False when neither exists.
bool find_entry(const std::string &path, std::string *found);

// Renames without ever replacing an existing file: renameat2 with
// RENAME_NOREPLACE, or link plus unlink where the file system refuses the
// flag. Returns true on success.
bool rename_noreplace(const char *old_name, const char *new_name);

// Removes a file; true on success.
bool delete_file(const char *name);

// 16 random bytes in the version-4 GUID form; false when no randomness.
bool create_guid(uint8_t guid[16]);

// The 38-character text form: braces around groups of 8, 4, 4, 4 and 12
// upper-case hexadecimal digits joined by "-". out holds 39 bytes.
void guid_text(const uint8_t guid[16], char out[39]);

// TMPDIR, else TMP, else TEMP, else "/tmp", always ending in "/"; a variable
// set to the empty text counts as unset.
std::string temp_directory();

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed, so that no file the program opens takes the place of a standard
// stream (what is printed would land in that file). Each is opened for
// reading only: standard input reads as empty, and a write to standard
// output or error fails (EBADF) as output that cannot be written. False when
// a closed one could not be filled. The first thing a program does.
bool fill_closed_standard_descriptors();

} // namespace platform
