//===- paths.h - Path and temporary-file utilities -------------------------===//
//
// Free functions on file names. Paths use "\\", "/" and ":" as separators; a
// prefix ending at ":" is a drive. Names compare without regard to ASCII
// letter case, and file-list names are turned into their spelling on disk.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <string>

#include "support/platform.h"

// The separators every function here recognises.
inline constexpr const char kPathSeparators[] = "\\/:";

// A path's directory (separator kept, never cut), base name (at most 498
// characters with an extension, 499 without) and extension (no ".", at most
// 499). The directory keeps "/" as written (the native separator here).
struct PATH_PARTS {
  std::string directory;
  std::string base;
  std::string extension;
};

// The parts of path (none: the empty path), the caller's own.
PATH_PARTS path_parts(const char *path);

// path_parts in three process-wide buffers that the next call overwrites,
// for callers that take the parts as C strings. Each non-null out-pointer is
// set to its buffer. The library itself uses path_parts and shares nothing.
void split_path(const char *path, char **directory, char **base,
                char **extension);

// Joins directory, name and extension (any may be null). A directory that
// does not end in a separator gets one: "\\" when it is written with "\\"
// only, "/" otherwise. Without a buffer the result is a new xmalloc'd
// string (null when the memory cannot be had); with one, the caller makes
// sure it is large enough.
char *make_path(char *buffer, const char *directory, const char *name,
                const char *extension);

// Adds extension to name (in place) when name has none; with replace set an
// existing extension is replaced (an empty one removes it). The buffer must
// have room for the result.
void default_extension(char *name, const char *extension, bool replace);

// The text after the last separator, a pointer into path; null for a null or
// empty path.
const char *base_name(const char *path);

// 0 when a and b are equal ignoring ASCII letter case; otherwise the
// difference of the first differing (lower-cased, signed) characters.
int compare_names(const char *a, const char *b);

// A character as compare_names compares it: ASCII letters in lower case,
// every other byte as it is.
inline char fold_name_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A new xmalloc'd copy of path in which every component that exists on disk
// is spelt as stored there. What cannot be found keeps its spelling from
// that component on; null only when the copy's memory cannot be had.
char *true_case_path(const char *path);

// The directory (null: the system temporary directory) followed by a braced
// GUID such as {0A1B2C3D-...}. Without a buffer a new xmalloc'd string, null
// (errno ENOMEM) when the memory cannot be had; null too, after the fixed
// message of the temporary-name road, when the system gives no randomness
// for the GUID.
char *make_temp_name(char *buffer, const char *directory);

// True when the status of name (trailing "\\" and "/" removed) can be read;
// a name made only of "\\" and "/" names the root and is true. False for a
// null or empty name.
bool file_exists(const char *name);

// The status of a file, links followed (0, or -1 with errno): the status
// true_case_path read when it returned this very name, taken once, or a new
// look. File lists are spelt and then looked up at once, so each file's
// status is read once.
int status_of(const char *path, platform::FileStatus *status);

// Renames old_name to new_name; never replaces an existing file.
bool rename_file(const char *old_name, const char *new_name);
