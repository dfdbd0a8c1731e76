//===- many_members_test.cpp - Libraries of many members, end to end ------===//
//
// The archive's bytes do not depend on how kvlib reaches the member files:
// whether it may keep them all open or must open them again, whether a
// member is small or large enough to be mapped. And matching the file list
// keeps its rules on long lists: the first unconsumed entry of a name wins.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// 300 members: ELF objects and text, names short and long.
std::vector<std::string> make_members(const TempDir &dir) {
  std::string helper = read_file(kvtest::fixture("index/helper-i386.o"));
  std::string dup = read_file(kvtest::fixture("index/dup.o"));
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = (i % 3 == 0 ? "m" : "a_member_with_a_long_name_") + std::to_string(i) +
                       (i % 5 == 0 ? ".txt" : ".o");
    std::string bytes = i % 5 == 0 ? "text " + std::to_string(i) : i % 2 ? helper : dup;
    kvtest::make_file(dir.file(name), bytes, kT + i);
    names.push_back(name);
  }
  return names;
}

TEST(ManyMembers, TheArchiveDoesNotDependOnTheOpenFileLimit) {
  TempDir dir;
  std::vector<std::string> names = make_members(dir);
  std::vector<std::string> args = {"aq", "lib.a"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(run_kvlib(dir.path(), args).status, 0);
  std::string plenty = read_file(dir.file("lib.a"));
  unlink(dir.file("lib.a").c_str());
  kvtest::RunOptions few;
  few.open_file_limit = 160; // most member files must be opened twice
  auto r = run_kvlib(dir.path(), args, few);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("lib.a")), plenty);

  // Every index entry points at a member that defines the name.
  auto members = kvtest::members_by_offset(plenty);
  auto index = kvtest::read_index(plenty);
  EXPECT_EQ(index.size(), 120u * 5 + 120u * 2); // odd: helper's 5, even: dup's 2
  for (const auto &entry : index) {
    const std::string &member = members[entry.offset];
    int i = std::stoi(member.substr(member[0] == 'm' ? 1 : 26));
    EXPECT_NE(i % 5, 0) << member << " is text";
    if (entry.name == "dup_only") {
      EXPECT_EQ(i % 2, 0) << member;
    }
  }
  // Rewriting from the archive itself, kept members and all, changes nothing.
  ASSERT_EQ(run_kvlib(dir.path(), {"dq", "lib.a", "no_such_member.o"}).status, 1);
  EXPECT_EQ(read_file(dir.file("lib.a")), plenty);
}

TEST(ManyMembers, LargeMembersAreCopiedWhole) {
  TempDir dir;
  std::string large(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = char(i * 131 + (i >> 12));
  kvtest::make_file(dir.file("large.bin"), large, kT);
  kvtest::make_file(dir.file("small.o"), read_file(kvtest::fixture("index/dup.o")), kT);
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "lib.a", "large.bin", "small.o"}).status, 0);
  std::string archive = read_file(dir.file("lib.a"));
  EXPECT_NE(archive.find(kvtest::member("large.bin/", kT, large)), std::string::npos);
  mkdir(dir.file("x").c_str(), 0755);
  ASSERT_EQ(run_kvlib(dir.file("x"), {"xq", "../lib.a"}).status, 0);
  EXPECT_EQ(read_file(dir.file("x/large.bin")), large);
  // And again when the archive itself is the source.
  ASSERT_EQ(run_kvlib(dir.path(), {"dq", "lib.a", "small.o"}).status, 0);
  EXPECT_EQ(read_file(dir.file("lib.a")),
            "!<arch>\n" + kvtest::member("large.bin/", kT, large));
}

// Names repeat in the archive and in the list: each entry selects the first
// member of its name not yet taken, in archive order, and entries that match
// nothing are added, in list order, twice if named twice. (Both entries
// differ from the members' name in case; an entry of exactly the name would
// take the first member before them.)
TEST(ManyMembers, MatchingKeepsListOrderAmongEqualNames) {
  TempDir dir;
  kvtest::write_file(dir.file("lib.a"), "!<arch>\n" + kvtest::member("a.o/", kT, "a1") +
                                            kvtest::member("b.o/", kT, "b1") +
                                            kvtest::member("a.o/", kT, "a2"));
  mkdir(dir.file("one").c_str(), 0755);
  mkdir(dir.file("two").c_str(), 0755);
  kvtest::make_file(dir.file("one/A.O"), "first", kT + 1);
  kvtest::make_file(dir.file("two/A.o"), "second", kT + 2);
  kvtest::make_file(dir.file("c.o"), "c", kT + 3);
  auto r = run_kvlib(dir.path(), {"rv", "lib.a", "one/A.O", "c.o", "two/A.o", "c.o"});
  EXPECT_EQ(r.out, "  ==>  replace 'a.o'\n  ==>  replace 'a.o'\n  ==>  add 'c.o'\n"
                   "  ==>  add 'c.o'\n  ==>  building archive 'lib.a'\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("lib.a")),
            "!<arch>\n" + kvtest::member("a.o/", kT + 1, "first") + kvtest::member("b.o/", kT, "b1") +
                kvtest::member("a.o/", kT + 2, "second") + kvtest::member("c.o/", kT + 3, "c") +
                kvtest::member("c.o/", kT + 3, "c"));
  // Delete and table take the same rule: one entry, one member.
  auto t = run_kvlib(dir.path(), {"tq", "lib.a", "c.o", "A.O"});
  EXPECT_EQ(t.out.substr(t.out.rfind("-\n") + 2),
            "         5   Sun Sep  9 01:46:41 2001    a.o\n"
            "         1   Sun Sep  9 01:46:43 2001    c.o\n");
}

} // namespace
