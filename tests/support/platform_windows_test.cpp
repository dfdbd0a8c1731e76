//===- platform_windows_test.cpp - The Win32 side of the platform seam ----===//
//
// What only Windows shows: UTF-8 names at the wide-character API, drive
// letters, both slashes and the "\\?\" form, sharing violations during a
// replacement, read-only targets, LockFileEx, mappings past 4 GiB, the C
// runtime's time range, the wide command line, structured exceptions and
// console events. Self-contained: the test program runs itself as a child
// (with KVLIB_WINDOWS_TEST_CHILD naming what to do) for what ends a process.
//
//===----------------------------------------------------------------------===//

// Windows only; where the build takes every test file, it holds no tests
// elsewhere.
#ifdef _WIN32

#include "support/platform.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <winioctl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// "Grüße_日本" in UTF-8 and UTF-16, and the same name with the ASCII letters
// in other cases.
const std::string kUnicodeName = "Gr\xC3\xBC\xC3\x9F" "e_\xE6\x97\xA5\xE6\x9C\xAC";
const std::string kUnicodeNameOtherCase = "gR\xC3\xBC\xC3\x9F" "E_\xE6\x97\xA5\xE6\x9C\xAC";
const wchar_t kUnicodeNameWide[] = L"Gr\u00FC\u00DFe_\u65E5\u672C";

const char kChildVariable[] = "KVLIB_WINDOWS_TEST_CHILD";

std::wstring widen(const std::string &text) {
  if (text.empty())
    return std::wstring();
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), units);
  return wide;
}

std::string narrow(const std::wstring &wide) {
  if (wide.empty())
    return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                  nullptr);
  std::string text(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), bytes, nullptr,
                      nullptr);
  return text;
}

// The "\\?\" form of an absolute path, for the test's own file work on
// paths of any length.
std::wstring long_form(const std::string &path) {
  std::wstring wide = widen(path);
  for (wchar_t &c : wide)
    if (c == L'/')
      c = L'\\';
  return L"\\\\?\\" + wide;
}

void write_bytes(const std::string &path, const std::string &bytes) {
  HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// The file's bytes; "<missing>" when it cannot be opened.
std::string read_bytes(const std::string &path) {
  HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

bool exists(const std::string &path) {
  return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD attributes_of(const std::string &path) {
  return GetFileAttributesW(long_form(path).c_str());
}

// A fresh directory under the system's temporary directory, removed with
// everything in it (read-only files too) at the end. Its path uses
// backslashes and a drive letter, as GetTempPathW gives it.
class ScratchDir {
public:
  ScratchDir() {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    uint8_t guid[16];
    char text[39];
    platform::create_guid(guid);
    platform::guid_text(guid, text);
    path_ = narrow(std::wstring(temp, length)) + "kvlib-win32-test-" + text;
    CreateDirectoryW(long_form(path_).c_str(), nullptr);
  }
  ~ScratchDir() { remove_tree(long_form(path_)); }

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "\\" + name; }

private:
  static void remove_tree(const std::wstring &directory) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
          continue;
        std::wstring path = directory + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_tree(path);
        else
          DeleteFileW(path.c_str());
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
  }

  std::string path_;
};

// A new file written whole through create_new_file, as a replacement's
// temporary is.
void create_with(const std::string &path, const std::string &bytes) {
  FILE *stream = platform::create_new_file(path.c_str());
  ASSERT_NE(stream, nullptr) << path << ": " << strerror(errno);
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
  EXPECT_EQ(fclose(stream), 0);
}

// --- Names, paths and identity ------------------------------------------------------

TEST(Names, UnicodeNameRoundTripsThroughCreateStatusFindAndReplace) {
  ScratchDir dir;
  std::string temporary = dir.file(kUnicodeName + ".tmp");
  std::string target = dir.file(kUnicodeName + ".o");
  create_with(temporary, "new\n");
  write_bytes(target, "old");
  // The name on disk is the UTF-16 form of the UTF-8 text.
  EXPECT_TRUE(exists(dir.file(narrow(kUnicodeNameWide) + ".tmp")));

  platform::FileStatus status;
  ASSERT_TRUE(platform::file_status(temporary.c_str(), &status)) << strerror(errno);
  EXPECT_TRUE(status.regular);
  EXPECT_EQ(status.size, 4u);
  EXPECT_EQ(status.mode, 0100644u);

  std::string found;
  ASSERT_TRUE(platform::find_entry(dir.file(kUnicodeNameOtherCase + ".O"), &found));
  EXPECT_EQ(found, kUnicodeName + ".o");

  ASSERT_TRUE(platform::replace_file(temporary.c_str(), target.c_str())) << strerror(errno);
  EXPECT_EQ(read_bytes(target), "new\n");
  EXPECT_FALSE(exists(temporary));

  std::string moved = dir.file(kUnicodeName + ".moved");
  ASSERT_TRUE(platform::rename_without_replacing(target.c_str(), moved.c_str()));
  FILE *stream = platform::open_stream(moved.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  char bytes[8] = {};
  EXPECT_EQ(fread(bytes, 1, sizeof bytes, stream), 4u);
  fclose(stream);
  EXPECT_STREQ(bytes, "new\n");
  EXPECT_TRUE(platform::delete_file(moved.c_str()));
  EXPECT_FALSE(exists(moved));
}

TEST(Names, FindEntryGivesTheStoredSpellingAndTakesNoWildcards) {
  ScratchDir dir;
  CreateDirectoryW(long_form(dir.file("Sub")).c_str(), nullptr);
  write_bytes(dir.file("Sub\\Boot.OBJ"), "");
  std::string found;
  // Directories before the last component match as the file system does.
  ASSERT_TRUE(platform::find_entry(dir.file("sub/boot.obj"), &found));
  EXPECT_EQ(found, "Boot.OBJ");
  ASSERT_TRUE(platform::find_entry(dir.file("SUB\\Boot.OBJ"), &found));
  EXPECT_EQ(found, "Boot.OBJ");
  EXPECT_FALSE(platform::find_entry(dir.file("Sub\\B*.OBJ"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file("Sub\\Boot.OB?"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file("Sub\\boot.o"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file("Sub\\"), &found));
}

// One file named in every form a Windows user may write has one identity,
// from a path and from an open handle alike.
TEST(Paths, DriveLetterBothSlashesAndPrefixesNameOneFile) {
  ScratchDir dir;
  std::string path = dir.file("member.o");
  write_bytes(path, "12345");
  ASSERT_EQ(path[1], ':') << "a drive letter is expected: " << path;
  std::string forward = path;
  for (char &c : forward)
    if (c == '\\')
      c = '/';
  std::string mixed = dir.path() + "/member.o";
  std::string upper = path;
  for (char &c : upper)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  std::string verbatim = "\\\\?\\" + path;
  std::string device = "\\\\.\\" + path;

  platform::FileStatus first, other;
  ASSERT_TRUE(platform::file_status(path.c_str(), &first));
  EXPECT_EQ(first.size, 5u);
  EXPECT_NE(first.inode, 0u);
  for (const std::string &name : {forward, mixed, upper, verbatim, device}) {
    ASSERT_TRUE(platform::file_status(name.c_str(), &other)) << name << ": " << strerror(errno);
    EXPECT_EQ(other.device, first.device) << name;
    EXPECT_EQ(other.inode, first.inode) << name;
  }
  platform::File file = platform::open_for_reading(mixed.c_str());
  ASSERT_NE(file, platform::kNoFile);
  ASSERT_TRUE(platform::open_file_status(file, &other));
  EXPECT_EQ(other.device, first.device);
  EXPECT_EQ(other.inode, first.inode);
  EXPECT_EQ(other.modified, first.modified);
  platform::close_file(file);

  write_bytes(dir.file("other.o"), "");
  ASSERT_TRUE(platform::file_status(dir.file("other.o").c_str(), &other));
  EXPECT_NE(other.inode, first.inode);

  ASSERT_TRUE(platform::file_status(dir.path().c_str(), &other));
  EXPECT_TRUE(other.directory);
  EXPECT_FALSE(other.regular);
  EXPECT_EQ(other.mode, 040755u);
}

// \\server\share\... where the system offers a share of the temporary
// directory's drive (Windows' administrative share C$; Wine has none).
TEST(Paths, UncPathWhereTheSystemOffersOne) {
  ScratchDir dir;
  std::string path = dir.file("member.o");
  write_bytes(path, "unc");
  std::string unc = std::string("\\\\localhost\\") + path[0] + "$" + path.substr(2);
  if (GetFileAttributesW(widen(unc).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no administrative share here (" << GetLastError() << "): " << unc;
  platform::FileStatus local, remote;
  ASSERT_TRUE(platform::file_status(path.c_str(), &local));
  ASSERT_TRUE(platform::file_status(unc.c_str(), &remote)) << strerror(errno);
  EXPECT_EQ(remote.size, local.size);
  std::string found;
  ASSERT_TRUE(platform::find_entry(std::string("\\\\localhost\\") + path[0] + "$" +
                                       dir.path().substr(2) + "\\MEMBER.O",
                                   &found));
  EXPECT_EQ(found, "member.o");
  std::string temporary = dir.file("unc.tmp");
  create_with(temporary, "replaced");
  std::string unc_temporary = std::string("\\\\localhost\\") + path[0] + "$" + temporary.substr(2);
  ASSERT_TRUE(platform::replace_file(unc_temporary.c_str(), unc.c_str())) << strerror(errno);
  EXPECT_EQ(read_bytes(path), "replaced");
}

// Beyond MAX_PATH, given in the usual form (forward slashes, absolute or
// relative to the current directory): every call still reaches the file.
TEST(Paths, LongPathsBeyondMaxPath) {
  ScratchDir dir;
  std::string deep = dir.path();
  std::string relative;
  for (int level = 0; level < 3; ++level) {
    std::string component = std::string(90, char('a' + level));
    deep += "/" + component;
    relative += (relative.empty() ? "" : "/") + component;
    ASSERT_TRUE(CreateDirectoryW(long_form(deep).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(deep.size(), size_t(MAX_PATH));
  std::string target = deep + "/member.o";
  std::string temporary = deep + "/member.tmp";
  write_bytes(target, "old");
  create_with(temporary, "new");

  platform::FileStatus status;
  ASSERT_TRUE(platform::file_status(target.c_str(), &status)) << strerror(errno);
  EXPECT_EQ(status.size, 3u);
  std::string found;
  ASSERT_TRUE(platform::find_entry(deep + "/MEMBER.O", &found));
  EXPECT_EQ(found, "member.o");
  EXPECT_TRUE(platform::may_write(target.c_str()));
  ASSERT_TRUE(platform::replace_file(temporary.c_str(), target.c_str())) << strerror(errno);

  wchar_t saved[MAX_PATH + 1];
  DWORD saved_length = GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(long_form(dir.path()).c_str()));
  std::string from_here = relative + "/member.o";
  ASSERT_GT(dir.path().size() + from_here.size(), size_t(MAX_PATH));
  platform::File file = platform::open_for_reading(from_here.c_str());
  int reason = errno;
  SetCurrentDirectoryW(std::wstring(saved, saved_length).c_str());
  ASSERT_NE(file, platform::kNoFile) << strerror(reason);
  char bytes[4] = {};
  EXPECT_EQ(platform::read_at(file, 0, bytes, 3), 3);
  EXPECT_STREQ(bytes, "new");
  platform::close_file(file);
  EXPECT_TRUE(platform::delete_file(target.c_str()));
  EXPECT_FALSE(exists(target));
}

// --- Files and streams ------------------------------------------------------------------

TEST(Files, FailuresAreToldByErrno) {
  ScratchDir dir;
  write_bytes(dir.file("there.o"), "x");
  write_bytes(dir.file("second.o"), "y");
  const std::string missing = dir.file("missing.o");
  const std::string there = dir.file("there.o");
  const std::string bad_utf8 = dir.file("bad\xC3(.o");
  // Each call says whether it succeeded (giving back what it opened).
  auto opened = [](platform::File file) { return file != platform::kNoFile && platform::close_file(file); };
  auto streamed = [](FILE *stream) { return stream && fclose(stream) == 0; };
  platform::FileStatus status;
  const struct {
    const char *what;
    std::function<bool()> call;
    int expected;
  } cases[] = {
      {"status of a missing file", [&] { return platform::file_status(missing.c_str(), &status); },
       ENOENT},
      {"a missing directory",
       [&] { return platform::file_status(dir.file("no\\x.o").c_str(), &status); }, ENOENT},
      {"reading a missing file", [&] { return opened(platform::open_for_reading(missing.c_str())); },
       ENOENT},
      {"deleting a missing file", [&] { return platform::delete_file(missing.c_str()); }, ENOENT},
      {"reading a directory", [&] { return opened(platform::open_for_reading(dir.path().c_str())); },
       EISDIR},
      {"a stream on a directory",
       [&] { return streamed(platform::open_stream(dir.path().c_str(), "rb")); }, EISDIR},
      {"creating an existing file",
       [&] { return streamed(platform::create_new_file(there.c_str())); }, EEXIST},
      {"\"x\" on an existing file",
       [&] { return streamed(platform::open_stream(there.c_str(), "wbx")); }, EEXIST},
      {"renaming onto a file",
       [&] {
         return platform::rename_without_replacing(dir.file("second.o").c_str(), there.c_str());
       },
       EEXIST},
      {"a name that is no UTF-8",
       [&] { return streamed(platform::create_new_file(bad_utf8.c_str())); }, EILSEQ},
  };
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(errno, c.expected) << c.what << ": " << strerror(errno);
  }
  EXPECT_EQ(read_bytes(there), "x");
  EXPECT_EQ(read_bytes(dir.file("second.o")), "y");
}

// The handler of a console event deletes the temporary from another thread
// while the writer still has it open: the name goes, at the latest when the
// writer's handle closes.
TEST(Files, DeleteWhileCreateNewFileHoldsIt) {
  ScratchDir dir;
  std::string path = dir.file("{temporary}");
  FILE *stream = platform::create_new_file(path.c_str());
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fputs("part", stream), 0);
  ASSERT_EQ(fflush(stream), 0);
  bool deleted = false;
  std::thread handler([&] { deleted = platform::delete_file(path.c_str()); });
  handler.join();
  EXPECT_TRUE(deleted) << strerror(errno);
  fputs(" more", stream);
  fclose(stream);
  EXPECT_FALSE(exists(path));
}

TEST(Files, MayWriteFollowsReadOnlyNotOtherProgramsHandles) {
  ScratchDir dir;
  std::string path = dir.file("file.o");
  write_bytes(path, "x");
  EXPECT_TRUE(platform::may_write(path.c_str()));
  // Held by a program that shares neither writing nor deleting.
  HANDLE held = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform::may_write(path.c_str()));
  CloseHandle(held);
  SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_READONLY);
  errno = 0;
  EXPECT_FALSE(platform::may_write(path.c_str()));
  EXPECT_EQ(errno, EACCES);
  platform::FileStatus status;
  ASSERT_TRUE(platform::file_status(path.c_str(), &status));
  EXPECT_EQ(status.mode, 0100444u);
  EXPECT_FALSE(platform::may_write(dir.file("missing").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, ModifiedTimeAfter2038RoundTrips) {
  ScratchDir dir;
  std::string path = dir.file("dated.o");
  FILE *stream = platform::create_new_file(path.c_str());
  ASSERT_NE(stream, nullptr);
  const int64_t kIn2039 = 2177452800 + 12345; // 2039-01-01 03:25:45 UTC
  ASSERT_TRUE(platform::set_modified_time(platform::stream_file(stream), kIn2039));
  fclose(stream);
  platform::FileStatus status;
  ASSERT_TRUE(platform::file_status(path.c_str(), &status));
  EXPECT_EQ(status.modified, kIn2039);
}

TEST(Streams, BinaryUnlessTextAndUpdateModes) {
  ScratchDir dir;
  std::string path = dir.file("lines.txt");
  FILE *stream = platform::open_stream(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  fputs("a\nb\n", stream);
  fclose(stream);
  EXPECT_EQ(read_bytes(path), "a\nb\n");

  stream = platform::open_stream(path.c_str(), "wt");
  ASSERT_NE(stream, nullptr);
  fputs("a\nb\n", stream);
  fclose(stream);
  EXPECT_EQ(read_bytes(path), "a\r\nb\r\n");

  stream = platform::open_stream(path.c_str(), "rt");
  ASSERT_NE(stream, nullptr);
  char text[16] = {};
  EXPECT_EQ(fread(text, 1, sizeof text, stream), 4u);
  fclose(stream);
  EXPECT_STREQ(text, "a\nb\n");

  // "w" empties the file it finds, and leaves its attributes alone.
  SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
  stream = platform::open_stream(path.c_str(), "w");
  ASSERT_NE(stream, nullptr) << strerror(errno);
  fputs("c", stream);
  fclose(stream);
  EXPECT_EQ(read_bytes(path), "c");
  EXPECT_TRUE(attributes_of(path) & FILE_ATTRIBUTE_HIDDEN);

  stream = platform::open_stream(path.c_str(), "ab");
  ASSERT_NE(stream, nullptr);
  fputs("d", stream);
  fclose(stream);
  stream = platform::open_stream(path.c_str(), "r+b");
  ASSERT_NE(stream, nullptr);
  fputs("e", stream);
  fclose(stream);
  EXPECT_EQ(read_bytes(path), "ed");

  stream = platform::open_stream(dir.file("new.txt").c_str(), "wbx");
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  EXPECT_TRUE(exists(dir.file("new.txt")));
}

// --- Replacing a file ---------------------------------------------------------------------

// MoveFileExW refuses to replace a read-only file on Windows: the new file
// still takes its place, and keeps its read-only and hidden attributes.
TEST(Replace, ReadOnlyHiddenTargetIsReplacedAndKeepsItsAttributes) {
  ScratchDir dir;
  std::string target = dir.file("lib.a");
  std::string temporary = dir.file("{new}");
  write_bytes(target, "old archive");
  SetFileAttributesW(widen(target).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  platform::FileStatus old_status;
  ASSERT_TRUE(platform::file_status(target.c_str(), &old_status));
  EXPECT_EQ(old_status.mode, 0100444u);

  FILE *stream = platform::create_new_file(temporary.c_str());
  ASSERT_NE(stream, nullptr);
  platform::take_attributes(stream, old_status);
  // Written after the attributes were given: the open handle writes on.
  ASSERT_EQ(fputs("new archive", stream), 0);
  ASSERT_EQ(fclose(stream), 0);
  ASSERT_TRUE(platform::replace_file(temporary.c_str(), target.c_str())) << strerror(errno);
  EXPECT_EQ(read_bytes(target), "new archive");
  EXPECT_FALSE(exists(temporary));
  DWORD attributes = attributes_of(target);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << attributes;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE) << attributes;

  // A read-only temporary is deleted all the same (a failed write's).
  stream = platform::create_new_file(temporary.c_str());
  ASSERT_NE(stream, nullptr);
  platform::take_attributes(stream, old_status);
  fclose(stream);
  EXPECT_TRUE(platform::delete_file(temporary.c_str())) << strerror(errno);
  EXPECT_FALSE(exists(temporary));
}

// Another program holds the target open without delete sharing for longer
// than the retries last.
TEST(Replace, HeldTargetFailsAfterAboutTwoSecondsAndStaysWhole) {
  ScratchDir dir;
  std::string target = dir.file("lib.a");
  std::string temporary = dir.file("{new}");
  write_bytes(target, "old archive");
  create_with(temporary, "new archive");
  HANDLE held = CreateFileW(widen(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto start = std::chrono::steady_clock::now();
  errno = 0;
  bool replaced = platform::replace_file(temporary.c_str(), target.c_str());
  auto waited = std::chrono::steady_clock::now() - start;
  int reason = errno;
  CloseHandle(held);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(reason, EACCES);
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
  EXPECT_EQ(read_bytes(target), "old archive");
  EXPECT_EQ(read_bytes(temporary), "new archive");
}

// The holder lets go within the retries: the replacement goes through.
TEST(Replace, HeldTargetIsReplacedOnceItsHandleCloses) {
  ScratchDir dir;
  std::string target = dir.file("lib.a");
  std::string temporary = dir.file("{new}");
  write_bytes(target, "old archive");
  create_with(temporary, "new archive");
  HANDLE held = CreateFileW(widen(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread holder([held] {
    Sleep(300);
    CloseHandle(held);
  });
  auto start = std::chrono::steady_clock::now();
  bool replaced = platform::replace_file(temporary.c_str(), target.c_str());
  auto waited = std::chrono::steady_clock::now() - start;
  int reason = errno;
  holder.join();
  ASSERT_TRUE(replaced) << strerror(reason);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_EQ(read_bytes(target), "new archive");
  EXPECT_FALSE(exists(temporary));
}

// A view of the target blocks its replacement as a handle does; the
// mapping handle itself may be closed at once.
TEST(Replace, MappedTargetIsReplacedOnceUnmapped) {
  ScratchDir dir;
  std::string target = dir.file("lib.a");
  std::string temporary = dir.file("{new}");
  write_bytes(target, "old archive");
  create_with(temporary, "new archive");
  platform::File file = platform::open_for_reading(target.c_str());
  ASSERT_NE(file, platform::kNoFile);
  const uint8_t *bytes = platform::map_file(file, 11);
  ASSERT_NE(bytes, nullptr) << strerror(errno);
  platform::close_file(file);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), 11), "old archive");
  std::thread reader([bytes] {
    Sleep(200);
    platform::unmap_file(bytes, 11);
  });
  bool replaced = platform::replace_file(temporary.c_str(), target.c_str());
  int reason = errno;
  reader.join();
  ASSERT_TRUE(replaced) << strerror(reason);
  EXPECT_EQ(read_bytes(target), "new archive");
}

// --- Mappings past 4 GiB --------------------------------------------------------------------

TEST(Mapping, FileBeyondFourGiBMapsAndReadsAtItsOffsets) {
  ScratchDir dir;
  std::string path = dir.file("big.a");
  const uint64_t kSize = (uint64_t(5) << 30) + 10;
  const uint64_t kMarkAt = (uint64_t(4) << 30) + 3;
  {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Sparse, so that NTFS gives the gaps no disk space (elsewhere the
    // request fails and the file system's own holes serve).
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(kMarkAt);
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "MARK", 4, &written, nullptr));
    at.QuadPart = LONGLONG(kSize);
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    if (!SetEndOfFile(file)) {
      DWORD error = GetLastError();
      CloseHandle(file);
      GTEST_SKIP() << "no room for a sparse 5 GiB file here: " << error;
    }
    CloseHandle(file);
  }
  platform::File file = platform::open_for_reading(path.c_str());
  ASSERT_NE(file, platform::kNoFile);
  platform::FileStatus status;
  ASSERT_TRUE(platform::open_file_status(file, &status));
  EXPECT_EQ(status.size, kSize);
  char read[5] = {};
  EXPECT_EQ(platform::read_at(file, kMarkAt, read, 4), 4);
  EXPECT_STREQ(read, "MARK");
  EXPECT_EQ(platform::read_at(file, kSize - 2, read, 4), 2);
  EXPECT_EQ(platform::read_at(file, kSize + 100, read, 4), 0);

  const uint8_t *bytes = platform::map_file(file, kSize);
  platform::close_file(file);
  if (!bytes)
    GTEST_SKIP() << "no address space for a 5 GiB view here: " << strerror(errno);
  platform::prefetch_mapping(bytes + kMarkAt - 4096, 8192);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes + kMarkAt), 4), "MARK");
  EXPECT_EQ(bytes[kSize - 1], 0);
  EXPECT_EQ(bytes[0], 0);
  platform::unmap_file(bytes, kSize);
  EXPECT_TRUE(platform::delete_file(path.c_str())); // no view keeps it any more
}

// --- The writers' lock -------------------------------------------------------------------------

TEST(Lock, SecondHandleIsRefusedThenWaitsUntilTheFirstCloses) {
  ScratchDir dir;
  std::string path = dir.file("kvlib-test.lock");
  platform::File first = platform::open_lock_file(path.c_str());
  platform::File second = platform::open_lock_file(path.c_str());
  ASSERT_NE(first, platform::kNoFile);
  ASSERT_NE(second, platform::kNoFile);
  ASSERT_TRUE(platform::lock_file(first, false)) << strerror(errno);
  errno = 0;
  EXPECT_FALSE(platform::lock_file(second, false));
  EXPECT_TRUE(errno == EACCES || errno == EAGAIN) << errno;

  std::thread holder([first] {
    Sleep(300);
    platform::close_file(first);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::lock_file(second, true)) << strerror(errno);
  auto waited = std::chrono::steady_clock::now() - start;
  holder.join();
  EXPECT_GE(waited, std::chrono::milliseconds(250));

  // The holder deletes the lock file at its end while it still holds it:
  // the next writer then makes a new one.
  platform::touch_file(second);
  EXPECT_TRUE(platform::delete_file(path.c_str())) << strerror(errno);
  platform::close_file(second);
  platform::File next = platform::open_lock_file(path.c_str());
  ASSERT_NE(next, platform::kNoFile) << strerror(errno);
  EXPECT_TRUE(platform::lock_file(next, false));
  platform::close_file(next);

  CreateDirectoryW(widen(dir.file("dir.lock")).c_str(), nullptr);
  EXPECT_EQ(platform::open_lock_file(dir.file("dir.lock").c_str()), platform::kNoFile);
}

// --- Time -----------------------------------------------------------------------------------------

TEST(Time, LocalTimeAfter2038AndUpToTheRuntimesEnd) {
  _putenv("TZ=UTC0");
  platform::prepare_local_time();
  const struct {
    int64_t seconds;
    int year, month, day, hour, minute;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0},
      {2177452800 + 3600 + 120, 2039, 1, 1, 1, 2},
      {32503593600, 2999, 12, 31, 0, 0},
      {32535215999, 3000, 12, 31, 23, 59},
  };
  for (const auto &c : cases) {
    struct tm converted = {};
    ASSERT_TRUE(platform::local_time(c.seconds, &converted)) << c.seconds;
    EXPECT_EQ(converted.tm_year + 1900, c.year) << c.seconds;
    EXPECT_EQ(converted.tm_mon + 1, c.month) << c.seconds;
    EXPECT_EQ(converted.tm_mday, c.day) << c.seconds;
    EXPECT_EQ(converted.tm_hour, c.hour) << c.seconds;
    EXPECT_EQ(converted.tm_min, c.minute) << c.seconds;
  }
  // A zone five hours west, as TZ gives it to Windows programs.
  _putenv("TZ=XYZ5");
  platform::prepare_local_time();
  struct tm converted = {};
  ASSERT_TRUE(platform::local_time(2177452800 + 3600 * 7, &converted));
  EXPECT_EQ(converted.tm_hour, 2);
  _putenv("TZ=");
  platform::prepare_local_time();
}

// --- The process: children of this test program ---------------------------------------------------

struct ChildRun {
  DWORD status = 0;
  std::string error_output; // as written, CR LF and all
};

// Runs this test program again as a child doing what mode names (see
// ChildProcess below), with extra arguments appended to its command line.
// Its standard error comes back; standard output goes to NUL. A process
// group of its own keeps its console events away from this one.
ChildRun run_child(const char *mode, const std::wstring &arguments = L"") {
  ChildRun run;
  std::vector<wchar_t> self(32768);
  GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
  std::wstring command = L"\"" + std::wstring(self.data()) +
                         L"\" --gtest_filter=ChildProcess.DoesWhatItsParentAsks " + arguments;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE read_end, write_end;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherited, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                   0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device;
  startup.hStdOutput = null_device;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process;
  SetEnvironmentVariableA(kChildVariable, mode);
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  CloseHandle(write_end);
  CloseHandle(null_device);
  EXPECT_TRUE(started) << GetLastError();
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      run.error_output.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read_end);
  return run;
}

// The child's handlers: each says which event reached it and ends the
// process with a status that tells the same.
void report_event(platform::FatalEvent event) {
  char text[] = "event ?\n";
  text[6] = char('0' + int(event));
  platform::write_error_text(text);
  platform::end_process(40 + int(event));
}

void report_bus_error(const void *address) {
  char text[32];
  snprintf(text, sizeof text, "bus error at %p\n", address);
  platform::write_error_text(text);
  platform::end_process(50);
}

// The console event's handler: says which event reached it, and ends the
// process.
void report_termination(platform::FatalEvent event) {
  platform::write_error_text(event == platform::FatalEvent::TerminationRequest ? "terminate\n"
                                                                              : "other\n");
  platform::end_process(60);
}

void fault_inside_the_handler(platform::FatalEvent) {
  platform::write_error_text("handler faults\n");
  *static_cast<volatile int *>(nullptr) = 1;
}

// A fresh console of its own, in which this process may raise Ctrl+C:
// under Wine a process run without a terminal has none it can signal.
void take_a_console_of_its_own() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  AllocConsole();
  SetStdHandle(STD_ERROR_HANDLE, error);
  SetConsoleCtrlHandler(nullptr, FALSE); // a new process group ignores Ctrl+C until told
}

// Not a test of its own: the body of a child that run_child starts.
TEST(ChildProcess, DoesWhatItsParentAsks) {
  const char *mode = getenv(kChildVariable);
  if (!mode)
    GTEST_SKIP() << "runs only as a child of the other tests";
  std::string what = mode;
  if (what == "arguments") {
    int argc = 0;
    char **argv = nullptr;
    platform::utf8_arguments(&argc, &argv);
    for (int i = 0; i < argc; ++i) {
      platform::write_error_text(argv[i]);
      platform::write_error_text("\n");
    }
    platform::end_process(argv[argc] == nullptr ? 0 : 2);
  }
  if (what == "nested") {
    platform::install_fatal_handlers(fault_inside_the_handler, report_bus_error);
    abort();
  }
  if (what == "console") {
    platform::install_fatal_handlers(report_termination, report_bus_error);
    take_a_console_of_its_own();
    {
      platform::Deferral deferral;
      if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        platform::end_process(3);
      Sleep(300);
      platform::write_error_text("deferral ends\n");
    }
    Sleep(INFINITE); // ended by the handler
  }
  platform::install_fatal_handlers(report_event, report_bus_error);
  if (what == "segv") {
    *static_cast<volatile int *>(nullptr) = 1;
  } else if (what == "divide") {
    volatile int zero = 0, seven = 7; // no constant for the compiler to fold
    volatile int quotient = seven / zero;
    (void)quotient;
  } else if (what == "abort") {
    abort();
  } else if (what == "inpage") {
    ULONG_PTR information[3] = {0, ULONG_PTR(0x12345000), ULONG_PTR(0xC000009C)};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, EXCEPTION_NONCONTINUABLE, 3, information);
  } else if (what == "illegal") {
    RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  } else if (what == "other") {
    RaiseException(0xE0000001, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  platform::end_process(99);
}

// The arguments come from the wide command line in UTF-8, a quoted one with
// its space in one piece.
TEST(Process, Utf8ArgumentsFromTheWideCommandLine) {
  ChildRun run = run_child("arguments", L"plain \"" + std::wstring(kUnicodeNameWide) + L" two.o\"");
  EXPECT_EQ(run.status, 0u) << run.error_output;
  std::string expected = "\r\nplain\r\n" + kUnicodeName + " two.o\r\n";
  EXPECT_NE(run.error_output.find(expected), std::string::npos) << run.error_output;
}

TEST(Process, FaultsReachTheHandlerAsTheirEvents) {
  const struct {
    const char *mode;
    platform::FatalEvent event;
  } cases[] = {
      {"segv", platform::FatalEvent::SegmentationFault},
      {"divide", platform::FatalEvent::FloatingPoint},
      {"abort", platform::FatalEvent::Abort},
      {"illegal", platform::FatalEvent::IllegalInstruction},
      {"other", platform::FatalEvent::OtherFault},
  };
  for (const auto &c : cases) {
    ChildRun run = run_child(c.mode);
    std::string expected = "event ?\r\n";
    expected[6] = char('0' + int(c.event));
    EXPECT_EQ(run.status, DWORD(40 + int(c.event))) << c.mode << ": " << run.error_output;
    EXPECT_EQ(run.error_output, expected) << c.mode;
  }
}

// An in-page error (a mapped file's page that cannot be read in) reaches the
// bus handler with the address read.
TEST(Process, InPageErrorReachesTheBusHandlerWithItsAddress) {
  ChildRun run = run_child("inpage");
  EXPECT_EQ(run.status, 50u) << run.error_output;
  char expected[64];
  snprintf(expected, sizeof expected, "bus error at %p\r\n", reinterpret_cast<void *>(0x12345000));
  EXPECT_EQ(run.error_output, expected);
}

// A fault inside the handler ends the process with the fault's code, as an
// unhandled one does, instead of entering the handler again.
TEST(Process, FaultInsideTheHandlerEndsTheProcess) {
  ChildRun run = run_child("nested");
  EXPECT_EQ(run.status, DWORD(EXCEPTION_ACCESS_VIOLATION)) << run.error_output;
  EXPECT_EQ(run.error_output, "handler faults\r\n");
}

// Ctrl+C arrives while the main thread is inside a Deferral: the handler
// waits for it to end, then ends the process.
TEST(Process, ConsoleEventWaitsForTheDeferral) {
  ChildRun run = run_child("console");
  EXPECT_EQ(run.status, 60u) << run.error_output;
  EXPECT_EQ(run.error_output, "deferral ends\r\nterminate\r\n");
}

// GetTempPathW's answer, in UTF-8, ends in a backslash and is a directory.
TEST(Process, TemporaryDirectoryIsTheSystemsAndEndsInASeparator) {
  std::string directory = platform::temp_directory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '\\');
  platform::FileStatus status;
  ASSERT_TRUE(platform::file_status(directory.c_str(), &status)) << directory;
  EXPECT_TRUE(status.directory);
}

} // namespace

#endif // _WIN32
