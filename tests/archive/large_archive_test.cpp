//===- large_archive_test.cpp - Archives that reach past 2 and 4 GiB ------===//
//
// Members of 99,999,998 bytes, the most the header's size field allows less
// one, put the later members of an archive past 2 and 4 GiB. The archives
// here are sparse: the headers and one real object are written at their
// offsets and the member data are holes, so reading them costs what the
// headers cost. Every member must be seen wherever it lies; a member that
// defines symbols where the index's 32-bit offsets cannot point at it gets
// a "/SYM64/" index of 64-bit offsets, which nm reads; and an archive past
// 4 GiB without symbols is written out in full and read back. Those tests
// write a few GB each and are left out of the sanitizer build, where they
// are slow.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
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

// The names s<first>.bin to s<last>.bin, one a line.
std::string big_names(int last, int first = 1) {
  std::string names;
  for (int i = first; i <= last; ++i)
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
    kvtest::write_file(dir.file(names.back()), "");
    struct timespec times[2] = {{kT, 0}, {kT, 0}};
    if (truncate(dir.file(names.back()).c_str(), kBigSize) != 0 ||
        utimensat(AT_FDCWD, dir.file(names.back()).c_str(), times, 0) != 0)
      throw std::runtime_error("truncate failed");
  }
  kvtest::make_file(dir.file("f1.o"), object_bytes(), kT);
  names.push_back("f1.o");
  return names;
}

// The table of contents of the lines of head, members s<first>.bin to
// s<last>.bin, then the lines of tail.
std::string table_of_contents(int last, const std::string &tail, int first = 1,
                              const std::string &head = "") {
  std::string text = "\n      SIZE   DATE                        FILE NAME"
                     "\n  --------   ------------------------    -----------------\n" +
                     head;
  for (int i = first; i <= last; ++i)
    text += "  99999998   Sun Sep  9 01:46:40 2001    " + big_name(i) + "\n";
  return text + tail;
}

// The table-of-contents line of a member of size bytes.
std::string object_line(size_t size = object_bytes().size(), const char *name = "f1.o") {
  char line[80];
  snprintf(line, sizeof line, "  %8zu   Sun Sep  9 01:46:40 2001    %s\n", size, name);
  return line;
}

std::string pread_string(const std::string &path, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = fd >= 0 ? pread(fd, bytes.data(), size, off_t(offset)) : -1;
  if (fd >= 0)
    close(fd);
  bytes.resize(got > 0 ? size_t(got) : 0);
  return bytes;
}

// The archive's first member alone behind the global header: its index, to
// be read with kvtest::read_index without reading the whole archive.
std::string index_member(const std::string &path) {
  std::string head = pread_string(path, 0, 68);
  if (head.size() < 68)
    return head;
  size_t size = std::stoul(head.substr(56, 10));
  return head + pread_string(path, 68, size);
}

// The index entries an archive of the members' objects points at: each of
// the lines "name in member" of nm's reading with the member's header
// offset.
std::vector<kvtest::IndexEntry> entries_at(const std::string &nm_lines,
                                           const std::map<std::string, uint64_t> &headers) {
  std::vector<kvtest::IndexEntry> entries;
  for (size_t at = 0, end; (end = nm_lines.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = nm_lines.substr(at, end - at);
    size_t in = line.find(" in ");
    entries.push_back({line.substr(0, in), headers.at(line.substr(in + 4))});
  }
  return entries;
}

// The data length of the "/SYM64/" index of the entries.
uint64_t wide_index_size(const std::vector<kvtest::IndexEntry> &entries) {
  uint64_t size = 8;
  for (const auto &entry : entries)
    size += 8 + entry.name.size() + 1;
  return size;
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
// them, added to an archive of one indexed object: the new object's header
// lies past 4 GiB, out of the reach of 32-bit offsets, and the index is
// written as "/SYM64/" with 64-bit ones, for the kept object below 4 GiB
// too. nm reads it as it reads GNU ar's index of the two objects, and the
// linkers find f1.o through it.
TEST(LargeArchive, IndexedMemberPastFourGiBGetsA64BitIndex) {
  if (kvtest::kAddressSanitizer)
    GTEST_SKIP() << "writes 4.4 GB: left to the plain build";
  TempDir dir;
  std::vector<std::string> args = {"rq", "lib.lib"};
  for (const std::string &name : make_member_files(dir, 44))
    args.push_back(name);
  std::string abc = read_file(kvtest::fixture("index/abc.o"));
  kvtest::make_file(dir.file("abc.o"), abc, kT);
  ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.lib", "abc.o"}).status, 0);
  ASSERT_EQ(kvtest::run_shell(dir.path(), "ar rcs gnu.a abc.o f1.o").status, 0);
  std::string gnu_index = kvtest::nm_index(dir.path(), "gnu.a");

  auto r = run_kvlib(dir.path(), args);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  std::string index = index_member(dir.file("lib.lib"));
  ASSERT_GE(index.size(), 68u);
  EXPECT_EQ(index.substr(8, 16), "/SYM64/         ");
  // abc.o behind the index, f1.o behind abc.o and the 44 large members.
  auto expected = entries_at(gnu_index, {{"abc.o", 0}, {"f1.o", 0}});
  uint64_t size = wide_index_size(expected);
  uint64_t abc_header = 8 + 60 + size + size % 2;
  uint64_t f1_header = abc_header + 60 + abc.size() + abc.size() % 2 + 44 * kBigStride;
  ASSERT_GE(f1_header, k4GiB);
  expected = entries_at(gnu_index, {{"abc.o", abc_header}, {"f1.o", f1_header}});
  EXPECT_EQ(kvtest::read_index(index), expected);
  EXPECT_EQ(pread_string(dir.file("lib.lib"), f1_header, 60),
            kvtest::header("f1.o/", kT, 0, long(object_bytes().size())));
  EXPECT_EQ(kvtest::nm_index(dir.path(), "lib.lib"), gnu_index);
  // Both linkers take f1.o, and f1.o alone, through the index: its entry
  // point is asked for, the symbols it refers to are left undefined.
  for (const char *linker : {"ld.lld", "ld"}) {
    auto link = kvtest::run_shell(dir.path(), std::string(linker) +
                                                  " -m elf_i386 --unresolved-symbols=ignore-all "
                                                  "-u entry -e entry -o prog lib.lib && nm prog");
    EXPECT_EQ(link.status, 0) << linker << ": " << link.err;
    EXPECT_NE(link.out.find(" T entry\n"), std::string::npos) << linker << link.out;
    EXPECT_EQ(link.out.find(" abc\n"), std::string::npos) << linker << ": abc.o is not needed";
  }

  r = run_kvlib(dir.path(), {"t", "lib.lib"});
  EXPECT_EQ(r.out, table_of_contents(44, object_line(), 1, object_line(abc.size(), "abc.o")));
  EXPECT_EQ(r.status, 0);
}

// An archive past 4 GiB written out in full, twice: a delete that leaves
// the object past 4 GiB indexes it, read from the old archive there, in a
// "/SYM64/" index; then deleting the object leaves members without symbols,
// which are written out and read back whole.
TEST(LargeArchive, ArchivePastFourGiBWithoutSymbolsIsRewrittenWhole) {
  if (kvtest::kAddressSanitizer)
    GTEST_SKIP() << "writes 8.6 GB: left to the plain build";
  TempDir dir;
  make_sparse_archive(dir.file("huge.lib"), 44);
  kvtest::make_file(dir.file("f1.o"), object_bytes(), kT);
  ASSERT_EQ(kvtest::run_shell(dir.path(), "ar rcs gnu.a f1.o && rm f1.o").status, 0);
  std::string gnu_index = kvtest::nm_index(dir.path(), "gnu.a");

  auto r = run_kvlib(dir.path(), {"dq", "huge.lib", "s01.bin"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"gnu.a", "huge.lib"}));
  auto expected = entries_at(gnu_index, {{"f1.o", 0}});
  uint64_t size = wide_index_size(expected);
  expected = entries_at(gnu_index, {{"f1.o", 8 + 60 + size + size % 2 + 43 * kBigStride}});
  EXPECT_EQ(kvtest::read_index(index_member(dir.file("huge.lib"))), expected);
  EXPECT_GE(expected.at(0).offset, k4GiB);

  r = run_kvlib(dir.path(), {"dq", "huge.lib", "f1.o"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"gnu.a", "huge.lib"}));

  // No index, no name table: the members one behind the other from offset 8.
  struct stat status;
  ASSERT_EQ(stat(dir.file("huge.lib").c_str(), &status), 0);
  EXPECT_EQ(uint64_t(status.st_size), 8 + 43 * kBigStride);
  int fd = open(dir.file("huge.lib").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int i = 2; i <= 44; ++i) {
    std::string header(60, '\0');
    ASSERT_EQ(pread(fd, header.data(), 60, off_t(8 + (i - 2) * kBigStride)), 60);
    EXPECT_EQ(header, kvtest::header(big_name(i) + "/", kT, 0, kBigSize)) << big_name(i);
  }
  close(fd);

  r = run_kvlib(dir.path(), {"t", "huge.lib"});
  EXPECT_EQ(r.out, table_of_contents(44, "", 2));
  EXPECT_EQ(r.status, 0);
  r = kvtest::run_program(dir.path(), "ar", {"t", "huge.lib"});
  EXPECT_EQ(r.out, big_names(44, 2));
}

} // namespace
