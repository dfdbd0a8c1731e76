//===- platform_test.cpp - The seam to the operating system ---------------===//
//
// The promises of support/platform.h, through the interface and standard
// C++ alone, so that the same tests check every side of the seam.
//
//===----------------------------------------------------------------------===//

#include "support/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tests/common/kvtest.h"

namespace {

using platform::File;
using platform::FileStatus;
using platform::kNoFile;

TEST(Guid, TextIsBracedUpperCaseGroupsInByteOrder) {
  // Byte 6 is 0x46 and byte 8 is 0x89, so the text shows bytes in array order, upper case, with no
  // swapping within groups.
  const uint8_t bytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x46, 0x07,
                             0x89, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xEE, 0xFF};
  // 38 characters plus the terminator.
  char text[39];
  platform::guid_text(bytes, text);
  EXPECT_STREQ(text, "{00010203-0405-4607-8909-0A0B0C0DEEFF}");
}

TEST(Guid, RandomGuidsCarryVersionFourAndTheStandardVariant) {
  uint8_t first[16], second[16];
  ASSERT_TRUE(platform::create_guid(first));
  ASSERT_TRUE(platform::create_guid(second));
  for (const uint8_t *guid : {first, second}) {
    // The high nibble of byte 6 is the version (4), and the top two bits of byte 8 are binary 10
    // (2).
    EXPECT_EQ(guid[6] >> 4, 4);
    EXPECT_EQ(guid[8] >> 6, 2);
  }
  // Two calls give different bytes.
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
}

TEST(TempDirectory, IsADirectoryEndingInASeparator) {
  std::string directory = platform::temp_directory();
  ASSERT_FALSE(directory.empty());
  // The result ends in a separator, so callers can append a name directly.
  EXPECT_TRUE(platform::is_directory_separator(directory.back())) << directory;
  FileStatus status;
  ASSERT_TRUE(platform::file_status(directory.c_str(), &status)) << directory;
  EXPECT_TRUE(status.directory);
}

#ifndef _WIN32
// Windows has its own order (GetTempPathW); POSIX systems name it by these.
TEST(TempDirectory, TakesTmpdirThenTmpThenTemp) {
  // All three variables are saved first and restored after the loop, because setenv and unsetenv
  // change the whole process's environment.
  const char *names[] = {"TMPDIR", "TMP", "TEMP"};
  std::string saved[3];
  bool was_set[3];
  for (int i = 0; i < 3; ++i) {
    const char *value = getenv(names[i]);
    was_set[i] = value != nullptr;
    saved[i] = value ? value : "";
  }
  const struct {
    const char *values[3];
    const char *expected;
  } cases[] = {
      {{"/a", "/b", "/c"}, "/a/"},
      {{nullptr, "/b/", "/c"}, "/b/"},
      {{nullptr, nullptr, "/c"}, "/c/"},
      {{"", "/b", nullptr}, "/b/"}, // an empty variable counts as unset
      {{nullptr, nullptr, nullptr}, "/tmp/"},
  };
  for (const auto &c : cases) {
    for (int i = 0; i < 3; ++i) {
      if (c.values[i])
        setenv(names[i], c.values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(platform::temp_directory(), c.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (was_set[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}
#endif

// find_entry reports the entry's on-disk name alone, not its path. An exact spelling is preferred
// over a case-insensitive match.
TEST(FindEntry, ExactSpellingThenFirstCaseInsensitiveMatch) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("Member.O"), "");
  std::string found;
  EXPECT_TRUE(platform::find_entry(dir.file("Member.O"), &found));
  EXPECT_EQ(found, "Member.O");
  EXPECT_TRUE(platform::find_entry(dir.file("member.o"), &found));
  EXPECT_EQ(found, "Member.O");
  EXPECT_FALSE(platform::find_entry(dir.file("member.obj"), &found));
  // A missing directory, or an empty name, finds nothing.
  EXPECT_FALSE(platform::find_entry(dir.file("nodir/member.o"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file(""), &found));
  // The twin files can be made only where case matters in names.
  if (!platform::names_ignore_case()) {
    // Two names that differ in case alone: either is a match.
    kvtest::write_file(dir.file("twin"), "");
    kvtest::write_file(dir.file("TWIN"), "");
    EXPECT_TRUE(platform::find_entry(dir.file("Twin"), &found));
    EXPECT_TRUE(found == "twin" || found == "TWIN") << found;
  }
}

TEST(FileStatus, TellsKindSizeTimeAndIdentity) {
  kvtest::TempDir dir;
  std::string path = dir.file("f");
  FILE *stream = platform::open_stream(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fwrite("12345", 1, 5, stream), 5u);
  // The stream is flushed before the time is set, so the data written at fclose cannot move the
  // modification time past 1000000000.
  ASSERT_EQ(fflush(stream), 0);
  ASSERT_TRUE(platform::set_modified_time(platform::stream_file(stream), 1000000000));
  ASSERT_EQ(fclose(stream), 0);

  FileStatus status;
  ASSERT_TRUE(platform::file_status(path.c_str(), &status));
  EXPECT_TRUE(status.regular);
  EXPECT_FALSE(status.directory);
  EXPECT_EQ(status.size, 5u);
  EXPECT_EQ(status.modified, 1000000000);
  ASSERT_TRUE(platform::file_status(dir.path().c_str(), &status));
  EXPECT_TRUE(status.directory);
  EXPECT_FALSE(status.regular);
  // errno is cleared first, so the check sees the value left by file_status.
  errno = 0;
  EXPECT_FALSE(platform::file_status(dir.file("missing").c_str(), &status));
  EXPECT_EQ(errno, ENOENT);

  // An open file and its name give one identity; another file another.
  FileStatus named, opened, other;
  kvtest::write_file(dir.file("g"), "");
  File file = platform::open_for_reading(path.c_str());
  ASSERT_NE(file, kNoFile);
  ASSERT_TRUE(platform::open_file_status(file, &opened));
  ASSERT_TRUE(platform::file_status(path.c_str(), &named));
  ASSERT_TRUE(platform::file_status(dir.file("g").c_str(), &other));
  EXPECT_TRUE(opened.regular);
  EXPECT_EQ(opened.size, 5u);
  // Identity is device plus inode: the open handle and the name agree, and the other file differs
  // in at least one of the two.
  EXPECT_EQ(opened.device, named.device);
  EXPECT_EQ(opened.inode, named.inode);
  EXPECT_FALSE(other.device == named.device && other.inode == named.inode);
  EXPECT_TRUE(platform::close_file(file));
}

TEST(ReadAt, ReadsWhereAskedWithoutMovingThePosition) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("f"), "0123456789");
  File file = platform::open_for_reading(dir.file("f").c_str());
  ASSERT_NE(file, kNoFile);
  char buffer[16] = {};
  // read_at returns the count read, which is short at end of file (2 from offset 8 of 10 bytes)
  // and 0 at the end.
  EXPECT_EQ(platform::read_at(file, 4, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(platform::read_at(file, 8, buffer, 5), 2); // the end comes first
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(platform::read_at(file, 10, buffer, 5), 0);
  // read_next still starts at offset 0, which shows that read_at leaves the file position alone.
  EXPECT_EQ(platform::read_next(file, buffer, 3), 3); // still at the start
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_TRUE(platform::close_file(file));
  EXPECT_EQ(platform::open_for_reading(dir.file("missing").c_str()), kNoFile);
}

TEST(MapFile, GivesTheBytesAndOutlivesTheFile) {
  kvtest::TempDir dir;
  std::string bytes(200000, '\0');
  // The bytes cycle through 23 letters, so a mapping at a wrong offset would differ from the
  // original.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char('a' + i % 23);
  kvtest::write_file(dir.file("f"), bytes);
  File file = platform::open_for_reading(dir.file("f").c_str());
  ASSERT_NE(file, kNoFile);
  const uint8_t *mapped = platform::map_file(file, bytes.size());
  ASSERT_NE(mapped, nullptr);
  // The file is closed before the mapping is read, so the mapping must stay valid without the
  // handle. unmap_file takes the same size as map_file.
  EXPECT_TRUE(platform::close_file(file));
  platform::prefetch_mapping(mapped, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(mapped), bytes.size()), bytes);
  platform::unmap_file(mapped, bytes.size());
}

TEST(OpenStream, IsBinaryAndWithXNeverOpensAFileThatIsThere) {
  kvtest::TempDir dir;
  std::string path = dir.file("new");
  // 'x' makes the open fail when the file exists, and 'b' keeps "\n" unchanged.
  FILE *stream = platform::open_stream(path.c_str(), "wbx");
  ASSERT_NE(stream, nullptr);
  // Line ends stay as written, through the stream and past it.
  ASSERT_EQ(fwrite("a\nb", 1, 3, stream), 3u);
  ASSERT_EQ(fflush(stream), 0);
  // The stream is flushed before write_all writes to its underlying file, so the bytes land in the
  // order written.
  EXPECT_TRUE(platform::write_all(platform::stream_file(stream), "\r\n", 2));
  ASSERT_EQ(fclose(stream), 0);
  EXPECT_EQ(kvtest::read_file(path), "a\nb\r\n");

  errno = 0;
  // The failed open sets EEXIST and leaves the existing contents untouched.
  EXPECT_EQ(platform::open_stream(path.c_str(), "wbx"), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(kvtest::read_file(path), "a\nb\r\n");
  errno = 0;
  EXPECT_EQ(platform::open_stream(dir.file("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(CreateNewFile, RefusesAFileThatIsThere) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("old"), "old");
  errno = 0;
  // create_new_file refuses an existing name with EEXIST and leaves that file as it was.
  EXPECT_EQ(platform::create_new_file(dir.file("old").c_str()), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(kvtest::read_file(dir.file("old")), "old");

  FILE *stream = platform::create_new_file(dir.file("new").c_str());
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fwrite("x\n", 1, 2, stream), 2u);
  ASSERT_EQ(fclose(stream), 0);
  EXPECT_EQ(kvtest::read_file(dir.file("new")), "x\n");
}

TEST(ReplaceFile, PutsTheNewFileOverTheOldOrInAFreshPlace) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("target"), "old contents");
  kvtest::write_file(dir.file("temporary"), "new");
  // replace_file puts the temporary over an existing target, or creates the target when none
  // exists, and in both cases the temporary's name is gone afterward.
  ASSERT_TRUE(platform::replace_file(dir.file("temporary").c_str(), dir.file("target").c_str()));
  EXPECT_EQ(kvtest::read_file(dir.file("target")), "new");
  EXPECT_FALSE(kvtest::exists(dir.file("temporary")));

  kvtest::write_file(dir.file("temporary"), "fresh");
  ASSERT_TRUE(platform::replace_file(dir.file("temporary").c_str(), dir.file("made").c_str()));
  EXPECT_EQ(kvtest::read_file(dir.file("made")), "fresh");
  EXPECT_FALSE(kvtest::exists(dir.file("temporary")));

  // A temporary that is not there: the target stays.
  EXPECT_FALSE(platform::replace_file(dir.file("temporary").c_str(), dir.file("made").c_str()));
  EXPECT_EQ(kvtest::read_file(dir.file("made")), "fresh");
}

TEST(RenameWithoutReplacing, NeverReplacesAFile) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("a"), "a");
  kvtest::write_file(dir.file("b"), "b");
  errno = 0;
  // A taken name fails with EEXIST and leaves both files intact, and a free name takes the file.
  EXPECT_FALSE(platform::rename_without_replacing(dir.file("a").c_str(), dir.file("b").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(kvtest::read_file(dir.file("a")), "a");
  EXPECT_EQ(kvtest::read_file(dir.file("b")), "b");
  EXPECT_TRUE(platform::rename_without_replacing(dir.file("a").c_str(), dir.file("c").c_str()));
  EXPECT_FALSE(kvtest::exists(dir.file("a")));
  EXPECT_EQ(kvtest::read_file(dir.file("c")), "a");
}

TEST(DeleteFile, RemovesOnceThenFails) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("c"), "c");
  EXPECT_TRUE(platform::delete_file(dir.file("c").c_str()));
  EXPECT_FALSE(kvtest::exists(dir.file("c")));
  EXPECT_FALSE(platform::delete_file(dir.file("c").c_str()));
}

TEST(LockFile, HeldByOneOpenFileAtATimeUntilItIsClosed) {
  kvtest::TempDir dir;
  std::string path = dir.file("writers.lock");
  // Both handles come from one process, so a refused second lock shows that the lock is held per
  // open file.
  File first = platform::open_lock_file(path.c_str()); // made here
  ASSERT_NE(first, kNoFile);
  File second = platform::open_lock_file(path.c_str());
  ASSERT_NE(second, kNoFile);
  ASSERT_TRUE(platform::lock_file(first, false));
  errno = 0;
  EXPECT_FALSE(platform::lock_file(second, false));
  // Either EAGAIN or EACCES is accepted for a lock held elsewhere.
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << strerror(errno);
  platform::touch_file(first);
  EXPECT_TRUE(platform::close_file(first));
  EXPECT_TRUE(platform::lock_file(second, false));
  EXPECT_TRUE(platform::delete_file(path.c_str())); // deleted while held
  EXPECT_TRUE(platform::close_file(second));
}

TEST(LocalTime, BreaksDownATimeInAnyZone) {
  // prepare_local_time runs before any local_time call in this test.
  platform::prepare_local_time();
  // 2001-09-09 01:46:40 UTC, a Sunday: the 8th, 9th or 10th wherever the
  // clock stands, with the weekday to match.
  struct tm local;
  ASSERT_TRUE(platform::local_time(1000000000, &local));
  EXPECT_EQ(local.tm_year, 101);
  EXPECT_EQ(local.tm_mon, 8);
  EXPECT_GE(local.tm_mday, 8);
  EXPECT_LE(local.tm_mday, 10);
  // The 9th is a Sunday (0), so the 8th is 6 and the 10th is 1: (mday - 9 + 7) % 7.
  EXPECT_EQ(local.tm_wday, (local.tm_mday - 9 + 7) % 7);
  EXPECT_EQ(local.tm_sec, 40);
  // INT64_MAX cannot be broken down, and local_time reports false.
  EXPECT_FALSE(platform::local_time(INT64_MAX, &local));
  // Before 1970 and far after 3000 (the largest date a member header holds).
  ASSERT_TRUE(platform::local_time(-1, &local));
  // One second before the epoch is 1969 or 1970, depending on the zone.
  EXPECT_TRUE(local.tm_year == 69 || local.tm_year == 70) << local.tm_year;
  ASSERT_TRUE(platform::local_time(999999999999, &local));
  // The hour is left unchecked because it depends on the zone.
  EXPECT_EQ(local.tm_year, 33658 - 1900);
  EXPECT_EQ(local.tm_mon, 8);
  EXPECT_EQ(local.tm_mday, 27);
  EXPECT_EQ(local.tm_min, 46);
  EXPECT_EQ(local.tm_sec, 39);
}

} // namespace
