//===- other_writers_test.cpp - The 64-bit index and the BSD layout -------===//
//
// llvm-ar writes the layouts kvlib reads but does not write: GNU's with the
// 64-bit index "/SYM64/" (at any size with SYM64_THRESHOLD=0), the BSD
// layout ("#1/N" names at the start of the data, the "__.SYMDEF" index) and
// its darwin form, whose member data are padded with "\n" to 8 bytes. kvlib
// lists and extracts their members by their real names and data, and a
// rewrite that adds a member keeps every member, indexes all of them, and
// writes the POSIX layout: both linkers find a member of the old archive
// through the new index, and GNU ar and llvm-ar list the result.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::run_shell;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// The old archive's members: the helper main-x86_64.o needs, under a long
// name, and a text of 5 bytes; the rewrite adds symbols-x86_64.o.
const char kHelper[] = "helper_under_a_long_name.o";
const char kText[] = "note.txt";
const char kAdded[] = "symbols-x86_64.o";

std::string table_line(size_t size, const std::string &date, const std::string &name) {
  char line[160];
  snprintf(line, sizeof line, "  %8zu   %s    %s\n", size, date.c_str(), name.c_str());
  return line;
}

const std::string kTableHead = "\n      SIZE   DATE                        FILE NAME"
                               "\n  --------   ------------------------    -----------------\n";
const std::string kEpoch = "Thu Jan  1 00:00:00 1970";
const std::string kTDate = "Sun Sep  9 01:46:40 2001";

TEST(OtherWriters, ArchivesOfOtherLayoutsAreReadAndRewrittenWhole) {
  struct Case {
    const char *what;
    const char *make;         // the command that makes old.a of the members
    const char *first_member; // the old archive's first name field, trimmed
    bool padded;              // member data padded with "\n" to 8 bytes
  } cases[] = {
      {"GNU layout, 64-bit index", "SYM64_THRESHOLD=0 llvm-ar rcs --format=gnu", "/SYM64/", false},
      {"BSD layout", "llvm-ar rcs --format=bsd", "#1/12", false},
      {"darwin layout", "llvm-ar rcs --format=darwin", "#1/12", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    kvtest::copy_fixtures(
        dir.path(), {"elf64/main-x86_64.o", "elf64/helper-x86_64.o", "elf64/symbols-x86_64.o"}, kT);
    const std::string helper = read_file(kvtest::fixture("elf64/helper-x86_64.o"));
    ASSERT_EQ(helper.size() % 8, 0u) << "no padding in the darwin layout";
    kvtest::make_file(dir.file(kHelper), helper, kT);
    kvtest::make_file(dir.file(kText), "hello", kT);
    auto made = run_shell(dir.path(), std::string(c.make) + " old.a " + kText + " " + kHelper);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(read_file(dir.file("old.a")).substr(8, 16).find(c.first_member), 0u);
    // The text's data as the peers give it: padded in the darwin layout.
    const std::string text = c.padded ? "hello\n\n\n" : "hello";
    ASSERT_EQ(run_shell(dir.path(), std::string("llvm-ar p old.a ") + kText).out, text);

    kvtest::expect_run(dir.path(), {"t", "old.a"},
                       {kTableHead + table_line(text.size(), kEpoch, kText) +
                            table_line(helper.size(), kEpoch, kHelper),
                        "", 0},
                       "old archive listed");
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    kvtest::expect_run(dir.path() + "/out", {"x", "../old.a"}, {"", "", 0}, "extracted");
    EXPECT_EQ(kvtest::list_dir(dir.file("out")), (std::vector<std::string>{kHelper, kText}));
    EXPECT_EQ(read_file(dir.file("out/") + kHelper), helper);
    EXPECT_EQ(read_file(dir.file("out/") + kText), text);

    kvtest::expect_run(dir.path(), {"rq", "old.a", kAdded}, {"", "", 0}, "a member added");
    std::string rewritten = read_file(dir.file("old.a"));
    EXPECT_EQ(rewritten.substr(8, 16), "/               ") << "a 32-bit index";
    kvtest::expect_run(dir.path(), {"t", "old.a"},
                       {kTableHead + table_line(text.size(), kEpoch, kText) +
                            table_line(helper.size(), kEpoch, kHelper) +
                            table_line(read_file(dir.file(kAdded)).size(), kTDate, kAdded),
                        "", 0},
                       "rewritten archive listed");
    // Every member keeps its data, the old ones under their real names.
    const std::string names = std::string(kText) + "\n" + kHelper + "\n" + kAdded + "\n";
    EXPECT_EQ(run_shell(dir.path(), "llvm-ar t old.a").out, names);
    EXPECT_EQ(run_shell(dir.path(), "ar t old.a").out, names);
    EXPECT_EQ(run_shell(dir.path(), std::string("ar p old.a ") + kText).out, text);
    EXPECT_EQ(run_shell(dir.path(), std::string("ar p old.a ") + kHelper).out, helper);

    // The index covers the old members as GNU ar's covers the same files.
    kvtest::write_file(dir.file(kText), text);
    auto ar =
        run_shell(dir.path(), std::string("ar rcs gnu.a ") + kText + " " + kHelper + " " + kAdded);
    ASSERT_EQ(ar.status, 0) << ar.err;
    std::string expected = kvtest::nm_index(dir.path(), "gnu.a");
    EXPECT_EQ(kvtest::index_as_nm_lines(rewritten), expected);
    EXPECT_EQ(kvtest::nm_index(dir.path(), "old.a"), expected);
    EXPECT_NE(expected.find(std::string("helper_value in ") + kHelper), std::string::npos);

    // main needs helper_value, which only the old archive's helper defines.
    for (const char *linker : {"ld.lld", "ld -m elf_x86_64"}) {
      auto link = run_shell(dir.path(), std::string(linker) +
                                            " -e main -o prog main-x86_64.o old.a && nm prog");
      EXPECT_EQ(link.status, 0) << linker << ": " << link.err;
      EXPECT_NE(link.out.find(" T helper_value\n"), std::string::npos) << linker << link.out;
      EXPECT_EQ(link.out.find(" entry\n"), std::string::npos) << kAdded << " is not needed";
    }
  }
}

} // namespace
