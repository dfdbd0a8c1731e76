//===- platform_win32.cpp - The operating-system seam on the Win32 API ----===//
//
// Names are UTF-8 inside kvlib and UTF-16 at every call of the wide-character
// API. A path too long for the usual form (MAX_PATH) goes to the system in
// its "\\?\" form. Failures set errno from GetLastError through one table.
//
// Only the documented Win32 API and what every Windows C runtime has
// (_open_osfhandle, _fdopen, _get_osfhandle, _localtime64_s), so that MSVC
// builds this file as MinGW-w64 does.
//
//===----------------------------------------------------------------------===//

// The build compiles this file only for Windows; where the build takes
// every file of this folder, it is empty elsewhere.
#ifdef _WIN32

#include "support/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "bcrypt")
#pragma comment(lib, "shell32")
#endif

namespace platform {

namespace {

// --- Errors ---------------------------------------------------------------------

// The errno value nearest to a system error code.
int errno_for(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_INVALID_NAME: // a character no file name may hold: no such file
  case ERROR_NOT_READY:    // a drive without its medium
    return ENOENT;
  // A sharing violation is a refusal like any other to the user (the C
  // runtime says the same); replace_file tries it again first.
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_NETWORK_ACCESS_DENIED:
  case ERROR_CANNOT_MAKE:
  case ERROR_DELETE_PENDING:
  case ERROR_USER_MAPPED_FILE:
    return EACCES;
  case ERROR_WRITE_PROTECT:
    return EROFS;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA:
  case ERROR_PIPE_NOT_CONNECTED:
    return EPIPE;
  case ERROR_CANT_RESOLVE_FILENAME:
    return ELOOP;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
  case ERROR_COMMITMENT_LIMIT:
  case ERROR_NOT_ENOUGH_QUOTA:
    return ENOMEM;
  case ERROR_TOO_MANY_OPEN_FILES:
    return EMFILE;
  case ERROR_NOT_SAME_DEVICE:
    return EXDEV;
  case ERROR_DIR_NOT_EMPTY:
    return ENOTEMPTY;
  case ERROR_DIRECTORY:
    return ENOTDIR;
  case ERROR_INVALID_HANDLE:
    return EBADF;
  case ERROR_FILENAME_EXCED_RANGE:
  case ERROR_BUFFER_OVERFLOW:
    return ENAMETOOLONG;
  case ERROR_NO_UNICODE_TRANSLATION:
    return EILSEQ;
  case ERROR_FILE_TOO_LARGE:
    return EFBIG;
  case ERROR_BUSY:
    return EBUSY;
  case ERROR_INVALID_PARAMETER:
  case ERROR_NEGATIVE_SEEK:
    return EINVAL;
  case ERROR_NOT_SUPPORTED:
  case ERROR_INVALID_FUNCTION:
    return ENOSYS;
  default:
    return EIO;
  }
}

// Sets errno from error and returns false, for the failure roads.
bool fail_with(DWORD error) {
  errno = errno_for(error);
  return false;
}

bool fail() { return fail_with(GetLastError()); }

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file); }

File file_of(HANDLE handle) { return reinterpret_cast<File>(handle); }

// The largest piece one ReadFile or WriteFile moves (their counts are 32-bit).
constexpr size_t kMaxTransfer = size_t(1) << 30;

// Seconds from 1601 (FILETIME's epoch) to 1970, and FILETIME's ticks.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

int64_t seconds_since_1970(const FILETIME &time) {
  int64_t ticks = int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Rounded down, so that a time just before a second counts as that second.
  int64_t seconds = ticks / kTicksPerSecond;
  return seconds - kEpochDifference;
}

bool filetime_of(int64_t seconds, FILETIME *time) {
  if (seconds < -kEpochDifference || seconds > (INT64_MAX / kTicksPerSecond) - kEpochDifference) {
    errno = EINVAL;
    return false;
  }
  uint64_t ticks = uint64_t(seconds + kEpochDifference) * kTicksPerSecond;
  time->dwLowDateTime = DWORD(ticks);
  time->dwHighDateTime = DWORD(ticks >> 32);
  return true;
}

// --- Names in UTF-16 --------------------------------------------------------------

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A path beyond this length goes to the system in the "\\?\" form: 248 is
// what the usual form allows a directory, and a file (260) is not far off.
constexpr size_t kLegacyPathLimit = 248;

// path in UTF-16 for the wide-character API, made from UTF-8. A path that
// is long (or could become long with the current directory in front) is
// made absolute and given the "\\?\" prefix, which lifts MAX_PATH; short
// ones go as they are, both slashes and all, as the system takes them.
class WidePath {
public:
  explicit WidePath(const char *path) : made_(make(path)) {}

  // Null when the path could not be converted (errno set).
  const wchar_t *get() const { return made_ ? text_.c_str() : nullptr; }

private:
  bool make(const char *path) {
    size_t bytes = strlen(path);
    if (bytes == 0) {
      errno = ENOENT;
      return false;
    }
    if (bytes >= INT_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    // Never more UTF-16 code units than UTF-8 bytes. Bytes that are no UTF-8
    // name no file: EILSEQ rather than a name with replacement characters.
    std::wstring wide(bytes, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, int(bytes), wide.data(),
                                    int(bytes));
    if (units <= 0)
      return fail();
    wide.resize(size_t(units));
    if (!may_be_long(wide)) {
      text_ = std::move(wide);
      return true;
    }
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
      return fail();
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
      return length == 0 ? fail() : fail_with(ERROR_FILENAME_EXCED_RANGE);
    full.resize(length);
    if (length < kLegacyPathLimit) {
      // Short enough after all: the name as given (a device name such as
      // NUL or CON keeps its meaning only so).
      text_ = std::move(wide);
    } else if (full.compare(0, 2, L"\\\\") == 0) {
      text_ = L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    } else {
      text_ = L"\\\\?\\" + full;
    }
    return true;
  }

  static bool may_be_long(const std::wstring &wide) {
    // "\\?\..." and "\\.\..." go to the system as they are.
    if (wide.size() >= 4 && is_separator(wide[0]) && is_separator(wide[1]) &&
        (wide[2] == L'?' || wide[2] == L'.') && is_separator(wide[3]))
      return false;
    if (wide.size() >= kLegacyPathLimit)
      return true;
    // A short absolute path (C:\..., \\server\share\...) is whole as it is;
    // a relative one is as long as the current directory makes it.
    bool drive_absolute = wide.size() >= 3 && wide[1] == L':' && is_separator(wide[2]);
    bool unc = wide.size() >= 2 && is_separator(wide[0]) && is_separator(wide[1]);
    return !drive_absolute && !unc;
  }

  std::wstring text_;
  bool made_;
};

std::string to_utf8(const wchar_t *wide, size_t length) {
  if (length == 0)
    return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), text.data(), bytes, nullptr, nullptr);
  return text;
}

// --- Status -----------------------------------------------------------------------

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool status_of_handle(HANDLE handle, FileStatus *status) {
  *status = FileStatus();
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return fail();
  // A console or NUL, and a pipe: no size, no time, no identity.
  if (type == FILE_TYPE_CHAR) {
    status->mode = 0020666;
    return true;
  }
  if (type == FILE_TYPE_PIPE) {
    status->mode = 0010666;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info))
    return fail();
  status->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->regular = !status->directory;
  if (status->directory)
    status->mode = 0040755;
  else
    status->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0100444 : 0100644;
  if (status->regular)
    status->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->modified = seconds_since_1970(info.ftLastWriteTime);
  // The volume serial number and the 64-bit file index name one file on
  // NTFS and FAT. (ReFS has 128-bit identities; its low 64 bits are what
  // this call gives, unique on volumes below its limits.)
  status->device = info.dwVolumeSerialNumber;
  status->inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The status of path; flags add FILE_FLAG_OPEN_REPARSE_POINT for the link's
// own. Opening with no data access meets no other program's sharing mode,
// and FILE_FLAG_BACKUP_SEMANTICS opens directories too.
bool status_of_path(const char *path, DWORD flags, FileStatus *status) {
  WidePath wide(path);
  if (!wide.get())
    return false;
  HANDLE handle = CreateFileW(wide.get(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return fail();
  bool known = status_of_handle(handle, status);
  int reason = errno;
  CloseHandle(handle);
  errno = reason;
  return known;
}

// Sets errno for a failure to open path for data: a directory refuses that
// with ERROR_ACCESS_DENIED, which says EISDIR here as on POSIX.
void set_open_errno(const wchar_t *path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      errno = EISDIR;
      return;
    }
  }
  errno = errno_for(error);
}

} // namespace

bool file_status(const char *path, FileStatus *status) { return status_of_path(path, 0, status); }

// Windows has symbolic links (reparse points), but making one takes a right
// few users have, and kvlib does not follow them itself: the status of the
// name's own file (a link's, not its target's), never marked as a link.
// Replacing such a name then puts the new file in the place of the link, as
// other Windows programs that save by renaming do.
bool link_status(const char *path, FileStatus *status) {
  return status_of_path(path, FILE_FLAG_OPEN_REPARSE_POINT, status);
}

bool read_link(const char *, std::string *) {
  errno = EINVAL; // no name is a link here (see link_status)
  return false;
}

// The read-only attribute settles it for a file (Windows refuses to open
// one for writing; Wine lets root do so). Otherwise opening for writing
// asks the rest: the access control lists, a read-only medium. Another
// program holding the file open without write sharing does not count: that
// passes, and the replacement tries again while it lasts. A directory is
// asked whether files may be made in it.
bool may_write(const char *path) {
  WidePath wide(path);
  if (!wide.get())
    return false;
  DWORD attributes = GetFileAttributesW(wide.get());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return fail();
  bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory && (attributes & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return false;
  }
  HANDLE handle = CreateFileW(wide.get(), directory ? FILE_ADD_FILE : GENERIC_WRITE, kShareAll,
                              nullptr, OPEN_EXISTING, directory ? FILE_FLAG_BACKUP_SEMANTICS : 0,
                              nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return true;
  return fail_with(error);
}

// --- Open files -----------------------------------------------------------------------

File open_for_reading(const char *path) {
  WidePath wide(path);
  if (!wide.get())
    return kNoFile;
  // No security attributes: the handle is not inherited.
  HANDLE handle = CreateFileW(wide.get(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_open_errno(wide.get(), GetLastError());
    return kNoFile;
  }
  return file_of(handle);
}

bool open_file_status(File file, FileStatus *status) {
  return status_of_handle(handle_of(file), status);
}

// ReadFile with an offset in OVERLAPPED reads there, but on a handle opened
// for synchronous use it also moves the file pointer past what it read.
static int64_t read_at_moving(File file, uint64_t offset, void *buffer, size_t length) {
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < length) {
    OVERLAPPED at = {};
    uint64_t position = offset + done;
    at.Offset = DWORD(position);
    at.OffsetHigh = DWORD(position >> 32);
    DWORD got = 0;
    DWORD piece = DWORD(std::min(length - done, kMaxTransfer));
    if (!ReadFile(handle_of(file), bytes + done, piece, &got, &at)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || done > 0)
        break;
      fail_with(error);
      return -1;
    }
    if (got == 0)
      break;
    done += got;
  }
  return int64_t(done);
}

// The file pointer is put back after the read, so that read_at moves no
// position, as pread does.
int64_t read_at(File file, uint64_t offset, void *buffer, size_t length) {
  LARGE_INTEGER zero = {}, position = {};
  if (!SetFilePointerEx(handle_of(file), zero, &position, FILE_CURRENT)) {
    fail();
    return -1;
  }
  int64_t got = read_at_moving(file, offset, buffer, length);
  int reason = errno;
  SetFilePointerEx(handle_of(file), position, nullptr, FILE_BEGIN);
  errno = reason;
  return got;
}

int64_t read_next(File file, void *buffer, size_t length) {
  DWORD got = 0;
  if (!ReadFile(handle_of(file), buffer, DWORD(std::min(length, kMaxTransfer)), &got, nullptr)) {
    DWORD error = GetLastError();
    // The writer of a pipe has gone: the end of its data.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
      return 0;
    fail_with(error);
    return -1;
  }
  return int64_t(got);
}

bool write_all(File file, const void *bytes, size_t length) {
  const uint8_t *next = static_cast<const uint8_t *>(bytes);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(handle_of(file), next, DWORD(std::min(length, kMaxTransfer)), &written, nullptr))
      return fail();
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    length -= written;
  }
  return true;
}

bool close_file(File file) {
  if (file == kNoFile) {
    errno = EBADF;
    return false;
  }
  return CloseHandle(handle_of(file)) ? true : fail();
}

bool set_modified_time(File file, int64_t seconds) {
  FILETIME time;
  if (!filetime_of(seconds, &time))
    return false;
  return SetFileTime(handle_of(file), nullptr, &time, &time) ? true : fail();
}

// Handles are not a scarce resource as POSIX descriptors are (the system
// allows millions per process, each a little kernel memory): a library of
// thousands of members keeps all their files open, as on a POSIX system
// with a high limit.
int64_t open_file_budget() { return 8192; }

// --- Mappings ---------------------------------------------------------------------------

// The mapping object may be closed at once: the view keeps the section. While
// the view lives no program can replace or delete the file (a sharing
// violation), so callers unmap before they replace it.
const uint8_t *map_file(File file, uint64_t size) {
  if (size == 0 || size > SIZE_MAX) {
    errno = size == 0 ? EINVAL : ENOMEM;
    return nullptr;
  }
  HANDLE mapping = CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) {
    fail();
    return nullptr;
  }
  void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(size));
  DWORD error = GetLastError();
  CloseHandle(mapping);
  if (!view) {
    fail_with(error);
    return nullptr;
  }
  return static_cast<const uint8_t *>(view);
}

void unmap_file(const uint8_t *bytes, uint64_t) { UnmapViewOfFile(bytes); }

namespace {

// PrefetchVirtualMemory and its range, as Windows 8 declares them: looked up
// when first needed, so that the program still starts on Windows 7.
struct MemoryRange {
  void *address;
  SIZE_T size;
};
using PrefetchFunction = BOOL(WINAPI *)(HANDLE, ULONG_PTR, MemoryRange *, ULONG);

PrefetchFunction find_prefetch() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "PrefetchVirtualMemory") : nullptr;
  // Through the generic function type, which converts to any other.
  return reinterpret_cast<PrefetchFunction>(reinterpret_cast<void (*)()>(found));
}

} // namespace

void prefetch_mapping(const uint8_t *bytes, uint64_t size) {
  static const PrefetchFunction prefetch = find_prefetch();
  if (!prefetch || size == 0)
    return;
  MemoryRange range = {const_cast<uint8_t *>(bytes), SIZE_T(size)};
  prefetch(GetCurrentProcess(), 1, &range, 0); // a hint: its failure changes nothing
}

// --- Memory in large chunks -----------------------------------------------------------------

// Fresh committed pages read as zero. Large pages would need a privilege
// that users do not have.
void *allocate_chunk(size_t size) {
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_chunk(void *memory, size_t) {
  if (memory)
    VirtualFree(memory, 0, MEM_RELEASE);
}

// --- Streams -------------------------------------------------------------------------------

namespace {

// A stream on a handle just opened (taking it over, closed on failure),
// in text or binary mode as told: set on the descriptor itself, where the
// runtimes keep it (their defaults for _open_osfhandle differ).
FILE *stream_of(HANDLE handle, int descriptor_flags, bool text, const char *mode) {
  int descriptor = _open_osfhandle(intptr_t(handle), descriptor_flags);
  if (descriptor < 0) {
    int reason = errno;
    CloseHandle(handle);
    errno = reason;
    return nullptr;
  }
  _setmode(descriptor, text ? _O_TEXT : _O_BINARY);
  FILE *stream = _fdopen(descriptor, mode);
  if (!stream) {
    int reason = errno;
    _close(descriptor); // closes the handle too
    errno = reason;
  }
  return stream;
}

} // namespace

// Every stream is opened here with CreateFileW, so that each is made the
// same way whatever the C runtime supports: "x" (CREATE_NEW, which msvcrt's
// fopen lacks), not inherited (no security attributes), and shared for
// reading, writing and deleting as POSIX files are.
FILE *open_stream(const char *path, const char *mode) {
  char kind = mode[0];
  if (kind != 'r' && kind != 'w' && kind != 'a') {
    errno = EINVAL;
    return nullptr;
  }
  bool update = strchr(mode, '+') != nullptr;
  bool text = strchr(mode, 't') != nullptr;
  bool exclusive = kind != 'r' && strchr(mode, 'x') != nullptr;
  DWORD access = kind == 'r' ? GENERIC_READ : GENERIC_WRITE;
  if (update)
    access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = kind == 'r' ? OPEN_EXISTING : exclusive ? CREATE_NEW : OPEN_ALWAYS;
  WidePath wide(path);
  if (!wide.get())
    return nullptr;
  HANDLE handle = CreateFileW(wide.get(), access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_open_errno(wide.get(), GetLastError());
    return nullptr;
  }
  // "w" empties a file that was there. OPEN_ALWAYS and then SetEndOfFile
  // keeps its attributes and access control lists, where CREATE_ALWAYS
  // would replace them (and refuses a hidden file).
  if (kind == 'w' && !exclusive && GetFileType(handle) == FILE_TYPE_DISK &&
      !SetEndOfFile(handle)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    fail_with(error);
    return nullptr;
  }
  int flags = text ? _O_TEXT : 0;
  if (kind == 'a')
    flags |= _O_APPEND;
  if (kind == 'r' && !update)
    flags |= _O_RDONLY;
  char stream_mode[4] = {kind, 0, 0, 0};
  size_t next = 1;
  if (update)
    stream_mode[next++] = '+';
  stream_mode[next] = text ? 't' : 'b';
  return stream_of(handle, flags, text, stream_mode);
}

File stream_file(FILE *stream) { return File(_get_osfhandle(_fileno(stream))); }

// --- Replacing a file in one step ----------------------------------------------------------

// Shared for reading (a reader may look) and for deleting: a console event's
// handler deletes the temporary from its own thread while it is open, and
// the name goes when the process ends.
FILE *create_new_file(const char *path) {
  WidePath wide(path);
  if (!wide.get())
    return nullptr;
  HANDLE handle = CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    set_open_errno(wide.get(), GetLastError());
    return nullptr;
  }
  return stream_of(handle, 0, false, "wb");
}

namespace {

// The attributes a replacement keeps. The archive bit is not among them: the
// new file's content is new, and it keeps the bit every new file gets, so
// that a backup takes it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A handle of the directory the open file lies in; null when none.
HANDLE directory_of_handle(HANDLE file) {
  DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0)
    return nullptr;
  std::vector<wchar_t> path(size + 1);
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), DWORD(path.size()),
                                           FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size())
    return nullptr;
  wchar_t *cut = wcsrchr(path.data(), L'\\');
  if (!cut)
    return nullptr;
  cut[1] = L'\0'; // the directory with its separator: a drive's root stays one
  HANDLE directory = CreateFileW(path.data(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return directory == INVALID_HANDLE_VALUE ? nullptr : directory;
}

// The attributes of the file old_status describes, opened by its identity
// beside the open file (the temporary lies in the old file's directory,
// which is the volume hint; Wine takes no other). False when it cannot be
// opened so.
bool attributes_by_identity(HANDLE beside, const FileStatus &old_status, DWORD *attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(beside, &info) || info.dwVolumeSerialNumber != old_status.device)
    return false;
  HANDLE directory = directory_of_handle(beside);
  if (!directory)
    return false;
  FILE_ID_DESCRIPTOR id = {};
  id.dwSize = sizeof id;
  id.Type = FileIdType;
  id.FileId.QuadPart = LONGLONG(old_status.inode);
  HANDLE old_file = OpenFileById(directory, &id, FILE_READ_ATTRIBUTES, kShareAll, nullptr, 0);
  CloseHandle(directory);
  if (old_file == INVALID_HANDLE_VALUE)
    return false;
  bool found = GetFileInformationByHandle(old_file, &info) != 0 &&
               info.dwVolumeSerialNumber == old_status.device;
  CloseHandle(old_file);
  if (found)
    *attributes = info.dwFileAttributes;
  return found;
}

} // namespace

// The attributes go on the new file at once, read-only included: the open
// handle writes on regardless, a read-only file may be renamed, and
// replace_file and delete_file clear the attribute where it is in their way.
// FileStatus carries only the read-only one (in mode); the others come from
// the old file itself, opened by its identity.
void take_attributes(FILE *stream, const FileStatus &old_status) {
  if (!old_status.regular)
    return;
  HANDLE handle = handle_of(stream_file(stream));
  DWORD old_attributes = (old_status.mode & 0200) ? 0 : FILE_ATTRIBUTE_READONLY;
  attributes_by_identity(handle, old_status, &old_attributes);
  FILE_BASIC_INFO basic = {}; // times of zero stay as they are
  basic.FileAttributes = (old_attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

namespace {

// How long a replacement waits for another program to let go of the target.
constexpr int64_t kReplaceRetryMilliseconds = 2000;

} // namespace

// MoveFileExW replaces in one step on the same volume. It fails for a while
// when another program holds the target open without delete sharing or has
// it mapped (a reader, a virus scanner, an indexer): tried again with
// growing pauses for about two seconds. A read-only target refuses to be
// replaced: its attribute is cleared first (and given back if the move
// fails); the new file carries the attributes it is to have.
bool replace_file(const char *temporary, const char *target) {
  WidePath from(temporary), to(target);
  if (!from.get() || !to.get())
    return false;
  int64_t start = monotonic_milliseconds();
  int pause = 10;
  DWORD cleared = INVALID_FILE_ATTRIBUTES; // the target's attributes before clearing
  DWORD error;
  for (;;) {
    if (MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      DWORD attributes = GetFileAttributesW(to.get());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        break;
      }
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
          cleared == INVALID_FILE_ATTRIBUTES &&
          SetFileAttributesW(to.get(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
        cleared = attributes;
        continue;
      }
    }
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
    if (!held || monotonic_milliseconds() - start >= kReplaceRetryMilliseconds) {
      errno = errno_for(error);
      break;
    }
    Sleep(DWORD(pause));
    pause = std::min(pause * 2, 100);
  }
  if (cleared != INVALID_FILE_ATTRIBUTES) {
    int reason = errno;
    SetFileAttributesW(to.get(), cleared);
    errno = reason;
  }
  return false;
}

bool rename_without_replacing(const char *old_name, const char *new_name) {
  WidePath from(old_name), to(new_name);
  if (!from.get() || !to.get())
    return false;
  return MoveFileExW(from.get(), to.get(), MOVEFILE_COPY_ALLOWED) ? true : fail();
}

// DeleteFileW refuses a read-only file: the attribute goes first (and comes
// back when the file still cannot be deleted). A console event's handler
// calls this on a thread of its own while the main thread runs on, so the
// ordinary calls serve.
bool delete_file(const char *path) {
  WidePath wide(path);
  if (!wide.get())
    return false;
  if (DeleteFileW(wide.get()))
    return true;
  DWORD error = GetLastError();
  DWORD attributes = GetFileAttributesW(wide.get());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      errno = EISDIR;
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide.get(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
      if (DeleteFileW(wide.get()))
        return true;
      error = GetLastError();
      SetFileAttributesW(wide.get(), attributes);
    }
  }
  return fail_with(error);
}

// --- Deferral and the end of the run ------------------------------------------------------------

namespace {

// A console event's handler runs on a thread of its own and takes this lock
// before it acts, so it waits while the main thread is inside a Deferral.
// Deferrals may nest on one thread: the owner and a depth make the
// slim lock re-entrant. A fault inside a Deferral runs its handler on the
// owning thread, which must not wait for itself.
SRWLOCK deferral_lock = SRWLOCK_INIT;
std::atomic<DWORD> deferral_owner{0};
int deferral_depth = 0; // only the owner touches it

void take_deferral_lock() {
  DWORD self = GetCurrentThreadId();
  if (deferral_owner.load() == self) {
    ++deferral_depth;
    return;
  }
  AcquireSRWLockExclusive(&deferral_lock);
  deferral_owner.store(self);
  deferral_depth = 1;
}

void (*fatal_handler)(FatalEvent) = nullptr;
void (*fatal_bus_handler)(const void *) = nullptr;

// The thread running a handler; 0 while none does.
std::atomic<DWORD> handling_thread{0};

// The way into every handler: waits for the Deferral, then lets one handler
// run (another event's thread then waits until the process ends; a fault
// inside the handler itself ends the process with nested_status).
//
// A console event's handler runs beside the main thread, which is not
// stopped as a signal stops it on POSIX: stopped inside the heap (every
// path-taking call allocates its NT path there) it would leave the
// handler's own DeleteFileW waiting for ever. The main thread runs on until
// the handler ends the process, and waits at its next Deferral.
void enter_handler(int nested_status) {
  DWORD self = GetCurrentThreadId();
  if (deferral_owner.load() != self) {
    AcquireSRWLockExclusive(&deferral_lock); // kept until the process ends
    deferral_owner.store(self);
  }
  DWORD expected = 0;
  if (!handling_thread.compare_exchange_strong(expected, self)) {
    if (expected == self)
      end_process(nested_status);
    for (;;)
      Sleep(INFINITE);
  }
}

[[noreturn]] void run_handler(FatalEvent event, int nested_status) {
  enter_handler(nested_status);
  if (fatal_handler)
    fatal_handler(event);
  end_process(1); // the handler ends the process; this is in case it did not
}

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    // Returning would let the system's handler end the process with a status
    // of its own: the handler ends it instead.
    run_handler(FatalEvent::TerminationRequest, 1);
  default:
    return FALSE;
  }
}

FatalEvent event_of_exception(DWORD code) {
  switch (code) {
  case EXCEPTION_ACCESS_VIOLATION:
  case EXCEPTION_STACK_OVERFLOW:
  case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    return FatalEvent::SegmentationFault;
  case EXCEPTION_ILLEGAL_INSTRUCTION:
  case EXCEPTION_PRIV_INSTRUCTION:
    return FatalEvent::IllegalInstruction;
  case EXCEPTION_INT_DIVIDE_BY_ZERO:
  case EXCEPTION_INT_OVERFLOW:
  case EXCEPTION_FLT_DENORMAL_OPERAND:
  case EXCEPTION_FLT_DIVIDE_BY_ZERO:
  case EXCEPTION_FLT_INEXACT_RESULT:
  case EXCEPTION_FLT_INVALID_OPERATION:
  case EXCEPTION_FLT_OVERFLOW:
  case EXCEPTION_FLT_STACK_CHECK:
  case EXCEPTION_FLT_UNDERFLOW:
    return FatalEvent::FloatingPoint;
  default:
    return FatalEvent::OtherFault;
  }
}

// Only exceptions nobody handles come here (a vectored handler would also
// see those that code inside the system catches itself). The status of a
// fault inside the handler is the exception's code, as Windows ends a
// process that crashes.
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *pointers) {
  const EXCEPTION_RECORD *record = pointers->ExceptionRecord;
  int nested_status = int(record->ExceptionCode);
  // A page of a mapped file that cannot be read in (the file's medium or
  // network went away): the second parameter is the address read.
  if (record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR && record->NumberParameters >= 2 &&
      fatal_bus_handler) {
    enter_handler(nested_status);
    fatal_bus_handler(reinterpret_cast<const void *>(record->ExceptionInformation[1]));
    end_process(1);
  }
  run_handler(event_of_exception(record->ExceptionCode), nested_status);
}

// abort() raises SIGABRT through the C runtime's own signal() (no structured
// exception): abort's status is 3.
void on_abort(int) { run_handler(FatalEvent::Abort, 3); }

// What the console showed before utf8_arguments made it UTF-8; given back
// at exit.
UINT previous_output_code_page = 0;

void restore_output_code_page() {
  if (previous_output_code_page != 0)
    SetConsoleOutputCP(previous_output_code_page);
}

void write_to_stderr(HANDLE handle, const char *bytes, size_t length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, DWORD(std::min(length, kMaxTransfer)), &written, nullptr) ||
        written == 0)
      return;
    bytes += written;
    length -= written;
  }
}

} // namespace

Deferral::Deferral() {
  (void)saved_; // what POSIX saves (the signal mask) has no counterpart here
  take_deferral_lock();
}

Deferral::~Deferral() {
  if (--deferral_depth == 0) {
    deferral_owner.store(0);
    ReleaseSRWLockExclusive(&deferral_lock);
  }
}

// --- The writers' lock ------------------------------------------------------------------------

namespace {

// How long open_lock_file waits for a lock file whose deletion is pending.
constexpr int64_t kDeletePendingMilliseconds = 1000;

} // namespace

// The temporary directory is the user's own on Windows, so the file's
// inherited access control list is what every writer of the user's needs.
// FILE_FLAG_OPEN_REPARSE_POINT opens a link put in the lock file's place
// as itself, and it is then refused. A lock file that its last holder has
// deleted while another process still has it open refuses to be opened
// (ERROR_ACCESS_DENIED) until that process ends: tried again for a second.
File open_lock_file(const char *path) {
  WidePath wide(path);
  if (!wide.get())
    return kNoFile;
  int64_t start = monotonic_milliseconds();
  HANDLE handle;
  for (;;) {
    handle = CreateFileW(wide.get(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
      break;
    DWORD error = GetLastError();
    set_open_errno(wide.get(), error);
    if (errno != EACCES || monotonic_milliseconds() - start >= kDeletePendingMilliseconds)
      return kNoFile;
    Sleep(10);
  }
  BY_HANDLE_FILE_INFORMATION info;
  int reason = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
    reason = EINVAL;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    reason = ELOOP;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    reason = EISDIR;
  if (reason != 0) {
    CloseHandle(handle);
    errno = reason;
    return kNoFile;
  }
  return file_of(handle);
}

// LockFileEx on every byte a file can have: the lock belongs to this handle
// (another handle, even in this process, is refused), and ends when it is
// closed.
bool lock_file(File file, bool wait) {
  OVERLAPPED from_start = {};
  DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle_of(file), flags, 0, MAXDWORD, MAXDWORD, &from_start))
    return true;
  DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) {
    errno = EACCES; // held by another
    return false;
  }
  errno = (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) ? ENOLCK
                                                                             : errno_for(error);
  return false;
}

void touch_file(File file) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SetFileTime(handle_of(file), nullptr, nullptr, &now);
}

// --- Names ---------------------------------------------------------------------------------------

// FindFirstFileW gives the last component's spelling on disk. A name with a
// wildcard of the directory search is no file's name (no file may hold one),
// and is not looked up: "*.o" must not turn into the first object found.
// Several entries answer only where the file system tells case (Wine over a
// POSIX file system): the exact spelling wins, else the first.
bool find_entry(const std::string &path, std::string *found) {
  size_t cut = path.find_last_of("/\\:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || name.find_first_of("*?<>\"") != std::string::npos) {
    errno = ENOENT;
    return false;
  }
  WidePath wide(path.c_str());
  if (!wide.get())
    return false;
  if (name == "." || name == "..") {
    if (GetFileAttributesW(wide.get()) == INVALID_FILE_ATTRIBUTES)
      return fail();
    *found = name;
    return true;
  }
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(wide.get(), &entry);
  if (search == INVALID_HANDLE_VALUE)
    return fail();
  std::string first;
  bool exact = false;
  do {
    std::string spelling = to_utf8(entry.cFileName, wcslen(entry.cFileName));
    if (first.empty())
      first = spelling;
    exact = spelling == name;
  } while (!exact && FindNextFileW(search, &entry));
  FindClose(search);
  *found = exact ? name : first;
  return true;
}

// GetTempPathW looks at TMP, TEMP and USERPROFILE, then the Windows
// directory, and ends its answer with a backslash.
std::string temp_directory() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD length = GetTempPathW(DWORD(buffer.size()), buffer.data());
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetTempPathW(DWORD(buffer.size()), buffer.data());
  }
  if (length == 0 || length >= buffer.size())
    return ".\\"; // no answer: the current directory serves
  std::string directory = to_utf8(buffer.data(), length);
  if (!is_directory_separator(directory.back()))
    directory += '\\';
  return directory;
}

// BCryptGenRandom rather than CoCreateGuid for temporary names: the same
// system generator without loading COM.
bool random_bytes(uint8_t *bytes, size_t count) {
  while (count > 0) {
    ULONG piece = ULONG(std::min<size_t>(count, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    bytes += piece;
    count -= piece;
  }
  return true;
}

bool is_directory_separator(char c) { return c == '/' || c == '\\'; }

bool names_ignore_case() { return true; }

// --- Time ---------------------------------------------------------------------------------------------

void prepare_local_time() { _tzset(); }

namespace {

// The runtime's conversion covers 1970 to the end of the year 3000.
constexpr int64_t kLastConvertible = 32535215999;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the eras of 400 years that repeat the calendar).
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_seconds(int64_t seconds, struct tm *out) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t day_of_era = z - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t mp = (5 * day_of_year + 2) / 153;
  int month = int(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = year_of_era + era * 400 + (month <= 2);
  *out = {};
  out->tm_year = int(year - 1900);
  out->tm_mon = month - 1;
  out->tm_mday = int(day_of_year - (153 * mp + 2) / 5 + 1);
  out->tm_hour = int(rest / 3600);
  out->tm_min = int(rest / 60 % 60);
  out->tm_sec = int(rest % 60);
  out->tm_wday = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
  out->tm_yday = int(days - days_from_civil(year, 1, 1));
  out->tm_isdst = -1;
}

} // namespace

// The C runtime's conversion, which honours TZ as Windows programs do, for
// 1970 to the end of the year 3000; beyond, the calendar is counted here,
// with the offset from UTC the runtime gives at the nearer end.
bool local_time(int64_t seconds, struct tm *out) {
  // About a billion years either way: beyond, the year fits no int.
  constexpr int64_t kFarthest = int64_t(1) << 55;
  if (seconds > kFarthest || seconds < -kFarthest)
    return false;
  __time64_t time = seconds;
  if (seconds >= 0 && seconds <= kLastConvertible)
    return _localtime64_s(out, &time) == 0;
  int64_t end = seconds < 0 ? 0 : kLastConvertible;
  __time64_t end_time = end;
  struct tm at_end;
  if (_localtime64_s(&at_end, &end_time) != 0)
    return false;
  int64_t local_end = days_from_civil(int64_t(at_end.tm_year) + 1900, at_end.tm_mon + 1,
                                      at_end.tm_mday) * 86400 +
                      at_end.tm_hour * 3600 + at_end.tm_min * 60 + at_end.tm_sec;
  civil_from_seconds(seconds + (local_end - end), out);
  return true;
}

int64_t monotonic_milliseconds() { return int64_t(GetTickCount64()); }

void sleep_milliseconds(int milliseconds) { Sleep(DWORD(milliseconds > 0 ? milliseconds : 0)); }

// --- The process ----------------------------------------------------------------------------------------

// The system's own splitting of the wide command line. The rebuilt argv
// lives as long as the process (never freed: atexit handlers may still read
// it).
void utf8_arguments(int *argc, char ***argv) {
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide)
    return;
  auto *texts = new std::vector<std::string>(size_t(count));
  auto *pointers = new std::vector<char *>(size_t(count) + 1, nullptr);
  for (int i = 0; i < count; ++i) {
    (*texts)[size_t(i)] = to_utf8(wide[i], wcslen(wide[i]));
    (*pointers)[size_t(i)] = (*texts)[size_t(i)].data();
  }
  LocalFree(wide);
  *argc = count;
  *argv = pointers->data();
  // Names go out as UTF-8: a console shows them so once told. The setting
  // belongs to the console, which outlives the process: given back at exit.
  static bool console_set = false;
  UINT current = GetConsoleOutputCP();
  if (!console_set && current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    console_set = true;
    previous_output_code_page = current;
    atexit(restore_output_code_page);
  }
}

// The C runtime keeps descriptors 0, 1 and 2 as its own even when the
// process started without standard handles (a write there then goes
// nowhere), so no file opened later can take their place.
bool fill_closed_standard_descriptors() { return true; }

// The C runtime writes standard error in text mode, with CR LF line ends:
// so does this, so that the texts look the same.
void write_error_text(const char *text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return;
  for (;;) {
    const char *newline = strchr(text, '\n');
    if (!newline) {
      write_to_stderr(handle, text, strlen(text));
      return;
    }
    write_to_stderr(handle, text, size_t(newline - text));
    write_to_stderr(handle, "\r\n", 2);
    text = newline + 1;
  }
}

void install_fatal_handlers(void (*handler)(FatalEvent event),
                            void (*bus_handler)(const void *address)) {
  fatal_handler = handler;
  fatal_bus_handler = bus_handler;
  // Room on the stack for the handler after a stack overflow.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(on_unhandled_exception);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  signal(SIGABRT, on_abort);
  // A write to a pipe whose reader has gone fails (EPIPE or EINVAL from the
  // C runtime) without any signal, and there is no file size limit to meet:
  // nothing more to install.
}

// TerminateProcess rather than ExitProcess (or _exit, which calls it):
// ExitProcess stops the other threads wherever they are and then runs the
// libraries' detach code (the C runtime's among them), which can wait for a
// lock one of those threads held, or flush stdio.
void end_process(int status) {
  TerminateProcess(GetCurrentProcess(), UINT(status));
  std::_Exit(status); // not reached
}

// No signal tells of a closed pipe here: the run ends with status 1.
void end_by_closed_pipe() { end_process(1); }

// The C runtime reports a write to a pipe whose reader has gone as EINVAL,
// or not at all (its fflush then succeeds with the stream's error flag
// set): the pipe itself is asked, by a write of no bytes.
int stdout_write_error(int reason) {
  if (reason != 0 && reason != EINVAL)
    return reason;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE && out != nullptr && GetFileType(out) == FILE_TYPE_PIPE &&
      !WriteFile(out, "", 0, &written, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
      return EPIPE;
  }
  return reason;
}

} // namespace platform

#endif // _WIN32
