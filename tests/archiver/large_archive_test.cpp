//===- large_archive_test.cpp - Archives that reach past 2 and 4 GiB ------===//
//
// Members of 99,999,998 bytes, the most the header's size field allows less
// one, put the later members of an archive past 2 and 4 GiB. The archives
// here are sparse: the headers and one real object are written at their
// offsets and the member data are holes, so reading them costs what the
// headers cost. Every member must be seen wherever it lies; a member that
// defines symbols must be refused where the index's 32-bit offsets cannot
// point at it, with the old archive left as it was; and one archive past
// 4 GiB without symbols is written out in full and read back (a few GB
// written once; not in the sanitizer build, where it is slow).
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;
constexpr long kBigSize = 99999998;
constexpr uint64_t kBigStride = 60 + kBigSize; // even: no pad byte
constexpr uint64_t k4GiB = uint64_t(1) << 32;

std::string big_name(int i) {
  char name[16];
  snprintf(name, sizeof name, "s%02d.bin", i);
  return name;
}

// The names s01.bin... one a line.
std::string big_names(int count) {
  std::string names;
  for (int i = 1; i <= count; ++i)
    names += big_name(i) + "\n";
  return names;
}

std::string object_bytes() { return read_file(kvtest::fixture("elf/symbols-i386.o")); }

void write_at(int fd, const std::string &bytes, uint64_t offset) {
  if (pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size()))
    throw std::runtime_error("pwrite failed");
}

// A sparse archive without symbol index: big_count members s01.bin... of
// kBigSize bytes (holes), then f1.o holding the i386 object. Returns the
// header offset of f1.o.
uint64_t make_sparse_archive(const std::string &path, int big_count) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot create " + path);
  write_at(fd, "!<arch>\n", 0);
  uint64_t offset = 8;
  for (int i = 1; i <= big_count; ++i, offset += kBigStride)
    write_at(fd, kvtest::header(big_name(i) + "/", kT, 0, kBigSize), offset);
  std::string object = object_bytes();
  write_at(fd, kvtest::member("f1.o/", kT, object), offset);
  close(fd);
  return offset;
}

// Sparse member files s01.bin... of kBigSize bytes and f1.o, dated kT.
std::vector<std::string> make_member_files(const TempDir &dir, int big_count) {
  std::vector<std::string> names;
  for (int i = 1; i <= big_count; ++i) {
    names.push_back(big_name(i));
    kvtest::make_file(dir.file(names.back()), "", kT);
    if (truncate(dir.file(names.back()).c_str(), kBigSize) != 0)
      throw std::runtime_error("truncate failed");
  }
  kvtest::make_file(dir.file("f1.o"), object_bytes(), kT);
  names.push_back("f1.o");
  return names;
}

// The table of contents of members s01.bin..., then the lines of tail.
std::string table_of_contents(int big_count, const std::string &tail) {
  std::string text = "\n      SIZE   DATE                        FILE NAME"
                     "\n  --------   ------------------------    -----------------\n";
  for (int i = 1; i <= big_count; ++i)
    text += "  99999998   Sun Sep  9 01:46:40 2001    " + big_name(i) + "\n";
  return text + tail;
}

// The table-of-contents line of f1.o.
std::string object_line() {
  char line[80];
  snprintf(line, sizeof line, "  %8zu   Sun Sep  9 01:46:40 2001    f1.o\n", object_bytes().size());
  return line;
}

// The bytes of a file expected to be small; its size alone when it is not
// (an archive written past 4 GiB by mistake is not read into memory).
std::string small_file(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    return "(no file)";
  if (status.st_size > (1 << 20))
    return "(" + std::to_string(status.st_size) + " bytes)";
  return read_file(path);
}

// The file's bytes where it holds data, by offset: equal for two sparse
// files only when they are equal byte for byte.
std::vector<std::pair<off_t, std::string>> data_extents(const std::string &path) {
  std::vector<std::pair<off_t, std::string>> extents;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return extents;
  off_t end = lseek(fd, 0, SEEK_END);
  for (off_t at = lseek(fd, 0, SEEK_DATA); at >= 0 && at < end;) {
    off_t hole = lseek(fd, at, SEEK_HOLE);
    std::string bytes(size_t(hole - at), '\0');
    if (pread(fd, bytes.data(), bytes.size(), at) != ssize_t(bytes.size()))
      break;
    extents.emplace_back(at, std::move(bytes));
    at = lseek(fd, hole, SEEK_DATA);
  }
  extents.emplace_back(end, ""); // the size
  close(fd);
  return extents;
}

TEST(LargeArchive, TableAndExtractSeeEveryMemberPastFourGiB) {
  TempDir dir;
  uint64_t tail = make_sparse_archive(dir.file("huge.lib"), 44);
  ASSERT_GT(tail, k4GiB);
  ASSERT_GT(8 + 43 * kBigStride, k4GiB) << "s44.bin lies past 4 GiB too";

  auto r = run_kvlib(dir.path(), {"t", "huge.lib"});
  EXPECT_EQ(r.out, table_of_contents(44, object_line()));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = run_kvlib(dir.path(), {"t", "huge.lib", "f1.o", "s44.bin", "s01.bin"});
  EXPECT_EQ(r.out, std::string("\n      SIZE   DATE                        FILE NAME"
                               "\n  --------   ------------------------    -----------------\n"
                               "  99999998   Sun Sep  9 01:46:40 2001    s01.bin\n"
                               "  99999998   Sun Sep  9 01:46:40 2001    s44.bin\n") +
                       object_line());
  EXPECT_EQ(r.status, 0);

  r = run_kvlib(dir.path(), {"xv", "huge.lib", "f1.o"});
  EXPECT_EQ(r.out, "  ==>  extract 'f1.o'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("f1.o")), object_bytes());

  // The peer lists the same members.
  r = kvtest::run_program(dir.path(), "ar", {"t", "huge.lib"});
  EXPECT_EQ(r.out, big_names(44) + "f1.o\n");
}

// A kept member whose data lies past 2 GiB in the old archive is read for
// the index like any other, without a word from the file I/O.
TEST(LargeArchive, KeptMemberPastTwoGiBEntersTheIndex) {
  TempDir dir;
  ASSERT_GT(make_sparse_archive(dir.file("lib.lib"), 22), uint64_t(INT32_MAX));
  std::vector<std::string> args = {"dq", "lib.lib"};
  for (int i = 1; i <= 22; ++i)
    args.push_back(big_name(i));
  auto r = run_kvlib(dir.path(), args);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The same as an archive made from the object alone.
  kvtest::make_file(dir.file("f1.o"), object_bytes(), kT);
  ASSERT_EQ(run_kvlib(dir.path(), {"rq", "ref.lib", "f1.o"}).status, 0);
  std::string bytes = small_file(dir.file("lib.lib"));
  EXPECT_EQ(bytes, read_file(dir.file("ref.lib")));
  EXPECT_EQ(kvtest::read_index(bytes).size(), 6u);
}

// Forty-four members of 99,999,998 bytes and an object with symbols behind
// them: the object's header would lie past 4 GiB, out of the index's reach.
TEST(LargeArchive, IndexedMemberPastFourGiBIsRefused) {
  const std::string kRefusal =
      "  -->  error: Archive too large for its symbol index: 'f1.o' would lie past 4 GiB\n";
  for (bool old_archive : {false, true}) {
    SCOPED_TRACE(old_archive ? "over an old archive" : "a new archive");
    TempDir dir;
    std::vector<std::string> args = {"rq", "lib.lib"};
    for (const std::string &name : make_member_files(dir, 44))
      args.push_back(name);
    std::string old_bytes;
    if (old_archive) {
      kvtest::make_file(dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT);
      ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.lib", "abc.o"}).status, 0);
      old_bytes = read_file(dir.file("lib.lib"));
    }
    std::vector<std::string> before = kvtest::list_dir(dir.path());

    auto r = run_kvlib(dir.path(), args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kRefusal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kvtest::list_dir(dir.path()), before) << "no temporary, no new archive";
    if (old_archive) {
      EXPECT_EQ(small_file(dir.file("lib.lib")), old_bytes);
    }
  }
}

// The one test that writes an archive past 4 GiB in full: first a delete
// that leaves the object past 4 GiB is refused and the old archive stays
// byte for byte; then deleting the object leaves members without symbols,
// which are written out and read back whole.
TEST(LargeArchive, ArchivePastFourGiBWithoutSymbolsIsRewrittenWhole) {
  if (kvtest::kAddressSanitizer)
    GTEST_SKIP() << "writes 4.4 GB: left to the plain build";
  TempDir dir;
  make_sparse_archive(dir.file("huge.lib"), 44);
  auto extents = data_extents(dir.file("huge.lib"));

  auto r = run_kvlib(dir.path(), {"dq", "huge.lib", "s01.bin"});
  EXPECT_EQ(r.err,
            "  -->  error: Archive too large for its symbol index: 'f1.o' would lie past 4 GiB\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"huge.lib"});
  EXPECT_TRUE(data_extents(dir.file("huge.lib")) == extents) << "the old archive changed";

  r = run_kvlib(dir.path(), {"dq", "huge.lib", "f1.o"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"huge.lib"});

  // No index, no name table: the members one behind the other from offset 8.
  struct stat status;
  ASSERT_EQ(stat(dir.file("huge.lib").c_str(), &status), 0);
  EXPECT_EQ(uint64_t(status.st_size), 8 + 44 * kBigStride);
  int fd = open(dir.file("huge.lib").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int i = 1; i <= 44; ++i) {
    std::string header(60, '\0');
    ASSERT_EQ(pread(fd, header.data(), 60, off_t(8 + (i - 1) * kBigStride)), 60);
    EXPECT_EQ(header, kvtest::header(big_name(i) + "/", kT, 0, kBigSize)) << big_name(i);
  }
  close(fd);

  r = run_kvlib(dir.path(), {"t", "huge.lib"});
  EXPECT_EQ(r.out, table_of_contents(44, ""));
  EXPECT_EQ(r.status, 0);
  r = kvtest::run_program(dir.path(), "ar", {"t", "huge.lib"});
  EXPECT_EQ(r.out, big_names(44));
}

} // namespace
