//===- platform.h - The one seam between kvlib and the operating system ---===//
//
// Everything kvlib asks of the operating system goes through here: files
// and their status, mappings, the one-step replacement of a file, the
// writers' lock, names on disk, temporary names, time, memory in large
// chunks, the standard streams and the end of the run on signals and
// console events. Code above this seam never asks which system it runs on.
//
// Two implementations: platform_posix.cpp (Linux, with Linux-only speedups
// behind checks, so that macOS and the BSDs build it too) and
// platform_win32.cpp (the Win32 API; names are UTF-8 inside kvlib and wide
// characters at the system's edge). The build compiles one of them.
//
// Failures set errno (the Win32 side turns the system's error codes into the
// nearest errno values: ENOENT, EACCES, EEXIST, ENOSPC, EISDIR, ELOOP,
// EBUSY, EIO...), so that callers can say why with strerror.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

// --- Status of a file ---------------------------------------------------------

struct FileStatus {
  bool directory = false;
  bool regular = false;       // a plain file (not a directory, device, pipe)
  bool symbolic_link = false; // only from link_status
  uint64_t size = 0;
  // Bytes the file takes on disk: less than size for a sparse file, whose
  // holes take none (POSIX: st_blocks times 512). Added with the POSIX side:
  // the Windows side may give size here (or the allocation size).
  uint64_t allocated = 0;
  int64_t modified = 0; // seconds since 1970, UTC (negative before 1970)
  // Permission and type bits as POSIX gives them (st_mode); on Windows
  // 0100644, or 0100444 for a read-only file (040755 for a directory).
  uint32_t mode = 0;
  uint32_t uid = 0, gid = 0; // 0 on Windows
  // The file's identity: two statuses with the same device and inode are
  // one file (Windows: the volume serial number and the file index).
  uint64_t device = 0, inode = 0;
};

// The status of the file path names, symbolic links followed. False (errno
// set) when it cannot be had.
bool file_status(const char *path, FileStatus *status);

// The same without following a final symbolic link: a link's own status,
// with symbolic_link set. Where the system has no links it is file_status.
bool link_status(const char *path, FileStatus *status);

// The text of the symbolic link path (as stored, relative or not). False
// (errno set) when path is no link or cannot be read.
bool read_link(const char *path, std::string *target);

// Whether this process could open path for writing (the effective user's
// rights; on Windows: not read-only). False with errno set when not.
bool may_write(const char *path);

// --- Open files ---------------------------------------------------------------

// A file opened here: a descriptor or a handle. kNoFile for none.
using File = intptr_t;
inline constexpr File kNoFile = -1;

// Opens path for reading in binary mode, not inherited by child processes,
// without waiting for a FIFO's writer or becoming a controlling terminal.
// Other programs may read, rename and delete the file while it is open.
// kNoFile (errno set) when it cannot be opened.
File open_for_reading(const char *path);

// The status of an open file. False (errno set) when it cannot be had.
bool open_file_status(File file, FileStatus *status);

// Reads up to length bytes at offset without moving any position. Returns
// how many were read (0 at the end of the file), or -1 with errno set.
int64_t read_at(File file, uint64_t offset, void *buffer, size_t length);

// Reads from the file's current position (a pipe, a device). Returns how
// many were read, 0 at the end, -1 with errno set.
int64_t read_next(File file, void *buffer, size_t length);

// Writes all length bytes at the file's current position. False (errno set)
// when they could not all be written.
bool write_all(File file, const void *bytes, size_t length);

// Closes the file. False (errno set) when closing reported a failure (a
// write that could not be finished).
bool close_file(File file);

// Sets the file's modification time (and access time) to seconds since 1970.
bool set_modified_time(File file, int64_t seconds);

// How many files the process may keep open besides what it needs for its
// own work: the budget for member files held open between passes.
int64_t open_file_budget();

// --- Mappings -----------------------------------------------------------------

// Maps the first size bytes (size > 0) of the open file for reading. The
// mapping stays valid after the file is closed. None (errno set) when the
// file cannot be mapped.
const uint8_t *map_file(File file, uint64_t size);

// Undoes map_file.
void unmap_file(const uint8_t *bytes, uint64_t size);

// A hint that all of a mapping is about to be read: its pages may be read
// in at once. Nothing where the system has no such hint.
void prefetch_mapping(const uint8_t *bytes, uint64_t size);

// --- Memory in large chunks ---------------------------------------------------

// size bytes (a multiple of 64 KiB) of fresh memory that reads as zero,
// never moved; large chunks in huge pages where the system has them. None
// when it cannot be had.
void *allocate_chunk(size_t size);
void free_chunk(void *memory, size_t size);

// --- Streams ------------------------------------------------------------------

// fopen for names in UTF-8, with the modes of C11 ("x": never open a file
// that is already there), binary unless the mode says "t" (Windows; POSIX
// has no text mode), not inherited by child processes. None (errno set).
FILE *open_stream(const char *path, const char *mode);

// The file an open stream writes to (for write_all, set_modified_time and
// take_attributes on the stream's file).
File stream_file(FILE *stream);

// --- Replacing a file in one step ---------------------------------------------

// Creates path as a new, empty file for writing (failing with EEXIST when
// anything is there), for a temporary that replaces another file: 0666 less
// the umask on POSIX; on Windows opened so that the file may be deleted
// while open (a console event's handler deletes it from another thread).
// The stream is binary. None (errno set) when it cannot be created.
FILE *create_new_file(const char *path);

// Gives the new file (open as stream) the old file's permissions and, where
// the process may set them, its owner and group (POSIX); its attributes
// (Windows: read-only, hidden, system, archive), applied so that they do
// not keep the replacement from happening. Failures are ignored: the new
// file then keeps what it was made with.
void take_attributes(FILE *stream, const FileStatus &old_status);

// Puts the file temporary in the place of target (replacing it, or making
// it when there is none) in one step: a reader of target sees the old file
// or the new one, never a part. On Windows a sharing violation (another
// program holding target open, such as a virus scanner or an indexer) is
// tried again for about two seconds. False (errno set) when it cannot be
// done; temporary then still exists and target is unchanged.
bool replace_file(const char *temporary, const char *target);

// Renames old_name to new_name, never replacing a file that is there
// (EEXIST then): renameat2 with RENAME_NOREPLACE, or a link and an unlink
// where the file system refuses the flag; MoveFileExW without replacing on
// Windows. False (errno set) when it cannot be done.
bool rename_without_replacing(const char *old_name, const char *new_name);

// Deletes the file. Async-signal-safe on POSIX; on Windows safe from a
// console event's handler. False (errno set) when it cannot be.
bool delete_file(const char *path);

// Signals and console events wait while a Deferral lives (nothing inside
// may fault or block for long): a handler then sees a replacement either
// done or not done, never in between.
class Deferral {
public:
  Deferral();
  ~Deferral();
  Deferral(const Deferral &) = delete;
  Deferral &operator=(const Deferral &) = delete;

private:
  alignas(16) unsigned char saved_[128];
};

// --- The writers' lock ----------------------------------------------------------

// Opens (making it when there is none, readable and writable by every user)
// the lock file path as a regular file, never through a link or a FIFO.
// kNoFile (errno set) when it cannot be had.
File open_lock_file(const char *path);

// Takes an exclusive lock on the whole lock file: without waiting (false
// with errno EAGAIN or EACCES when another holds it), or waiting until it
// is free. The lock belongs to this open file, not to the process, and is
// never met by a lock a user's own script takes with flock(1) on another
// file; it ends when the file is closed or the process ends. False (errno
// set) when the file system refuses locks.
bool lock_file(File file, bool wait);

// Marks the file as in use now (its modification time), so that a cleaner
// of the temporary directory leaves it alone.
void touch_file(File file);

// --- Names ----------------------------------------------------------------------

// Looks for the last component of path in its directory. When a file of
// exactly that spelling exists, *found is that component; else *found is
// the first entry equal to it ignoring ASCII letter case (Windows: the
// spelling stored on disk, as FindFirstFileW gives it). False when neither
// exists.
bool find_entry(const std::string &path, std::string *found);

// The system's temporary directory, always ending in a separator: TMPDIR,
// else TMP, else TEMP, else "/tmp" (Windows: GetTempPathW). A variable set
// to the empty text counts as unset.
std::string temp_directory();

// count bytes from the system's generator of random numbers; false when it
// gives none.
bool random_bytes(uint8_t *bytes, size_t count);

// 16 random bytes in the version-4 GUID form; false when no randomness.
bool create_guid(uint8_t guid[16]);

// The 38-character text form: braces around groups of 8, 4, 4, 4 and 12
// upper-case hexadecimal digits joined by "-". out holds 39 bytes.
void guid_text(const uint8_t guid[16], char out[39]);

// Whether c separates directories in a path: "/" (and "\\" on Windows).
bool is_directory_separator(char c);

// Whether names of files compare without regard to letter case where kvlib
// runs (Windows), so that a file name and a member name that differ only in
// case name one file.
bool names_ignore_case();

// --- Time -----------------------------------------------------------------------

// Reads the time zone once, for local_time.
void prepare_local_time();

// The broken-down local time of seconds since 1970. False when the system
// cannot convert it (out of its range).
bool local_time(int64_t seconds, struct tm *out);

// Milliseconds from some fixed point, never going back.
int64_t monotonic_milliseconds();

void sleep_milliseconds(int milliseconds);

// --- The process ----------------------------------------------------------------

// The command line's arguments in UTF-8 (Windows: from the wide command
// line, and the console then shows UTF-8 output; POSIX: as given). Call
// first thing in main.
void utf8_arguments(int *argc, char ***argv);

// Opens /dev/null (read only) on any of standard input, output and error
// that is closed, so that no file the process opens later takes its place.
// False when one could not be filled. Nothing to do on Windows.
bool fill_closed_standard_descriptors();

// Writes text to standard error without stdio; safe in a signal handler and
// a console event's handler.
void write_error_text(const char *text);

// What ends the run from outside or from a fault, as the handlers see it.
enum class FatalEvent {
  TerminationRequest, // SIGTERM, SIGINT, SIGHUP, SIGQUIT; Ctrl+C, Ctrl+Break, closing the console
  IllegalInstruction,
  FloatingPoint,
  SegmentationFault,
  Abort,
  OtherFault,
};

// Installs handler for every FatalEvent, and for reads of a mapped file's
// part that the file no longer holds (SIGBUS in a mapping on POSIX, an
// in-page error on Windows), which reach bus_handler with the address read
// (bus_handler may pass it on to handler as an OtherFault). The handlers run
// once, with every other such event waiting, and must end the process
// (end_process); they may only make async-signal-safe calls. Writes to a
// pipe whose reader has gone away, and past a file size limit, fail with
// EPIPE or EFBIG instead of ending the process.
void install_fatal_handlers(void (*handler)(FatalEvent event),
                            void (*bus_handler)(const void *address));

// Ends the process at once with status, without exit's handlers or
// flushing stdio. Safe in the handlers.
[[noreturn]] void end_process(int status);

// Ends the process as one ends whose standard output's reader has gone away:
// by SIGPIPE on POSIX (the status a shell shows as 141); on Windows with
// status 1 (a closed pipe gives no signal there). Quietly.
[[noreturn]] void end_by_closed_pipe();

// Why a write to standard output through the C library failed, given the
// reason the library gave (errno, or 0 when it gave none): that reason, or
// EPIPE for a pipe whose reader has gone where the library does not say so.
int stdout_write_error(int reason);

} // namespace platform
