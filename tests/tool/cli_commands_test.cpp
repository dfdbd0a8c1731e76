//===- cli_commands_test.cpp - The five commands, end to end --------------===//
//
// Each test runs the built kvlib in a fresh directory (TZ=UTC) and compares
// standard output, standard error, the exit status and the archive's bytes.
// Member files get fixed modification times so that the bytes are known.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using kvtest::error_line;
using kvtest::header;
using kvtest::make_file;
using kvtest::member;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT1 = 1000000000; // Sun Sep  9 01:46:40 2001
constexpr long kT2 = 1100000000; // Tue Nov  9 11:33:20 2004
const std::string kMagic = "!<arch>\n";
const std::string kTableHead = "\n      SIZE   DATE                        FILE NAME"
                               "\n  --------   ------------------------    -----------------\n";

// Runs kvlib in dir and checks what it gives; failures name the option word.
void expect_run(const TempDir &dir, const std::vector<std::string> &args,
                const kvtest::Expected &expected) {
  kvtest::expect_run(dir.path(), args, expected, args[0]);
}

// A directory with a.o (odd size), b.o and lib.lib holding both.
struct Library {
  TempDir dir;
  Library() {
    make_file(dir.file("a.o"), "AAAAA", kT1);
    make_file(dir.file("b.o"), "BBBB", kT1);
    auto r = run_kvlib(dir.path(), {"a", "lib", "a.o", "b.o"});
    if (r.status != 0)
      throw std::runtime_error("setup failed: " + r.err);
  }
  std::string bytes() const { return read_file(dir.file("lib.lib")); }
};

TEST(Add, NewArchiveWithProgressLines) {
  TempDir dir;
  make_file(dir.file("a.o"), "AAAAA", kT1);
  make_file(dir.file("b.o"), "", kT2);
  expect_run(dir, {"a", "lib", "a.o", "b.o"},
             {"  ==>  new archive 'lib.lib'\n  ==>  building archive 'lib.lib'\n", "", 0});
  // The odd member is padded with "\n"; the empty one is a header alone.
  EXPECT_EQ(read_file(dir.file("lib.lib")),
            kMagic + member("a.o/", kT1, "AAAAA") + header("b.o/", kT2, 0, 0));
}

TEST(Add, VerboseQuietAndMissingFiles) {
  TempDir dir;
  make_file(dir.file("a.o"), "A", kT1);
  expect_run(dir, {"av", "lib", "a.o", "gone.o"},
             {"  ==>  new archive 'lib.lib'\n  ==>  add 'a.o'\n  ==>  building archive 'lib.lib'\n",
              error_line("'gone.o' not found"), 1});
  // The archive is written without the missing file.
  EXPECT_EQ(read_file(dir.file("lib.lib")), kMagic + member("a.o/", kT1, "A"));
  // q keeps only the verbose lines.
  expect_run(dir, {"aqv", "lib", "a.o"}, {"  ==>  add 'a.o'\n", "", 0});
  // Adding a file that is already a member gives a second member.
  EXPECT_EQ(read_file(dir.file("lib.lib")),
            kMagic + member("a.o/", kT1, "A") + member("a.o/", kT1, "A"));
}

TEST(Add, EmptyListWritesAnEmptyArchive) {
  TempDir dir;
  expect_run(dir, {"a", "lib"}, {"  ==>  building archive 'lib.lib'\n", "", 0});
  EXPECT_EQ(read_file(dir.file("lib.lib")), kMagic);
}

TEST(Add, FileNamesTakeTheirSpellingOnDisk) {
  TempDir dir;
  make_file(dir.file("Boot.OBJ"), "B", kT1);
  expect_run(dir, {"aqv", "lib", "boot.obj"}, {"  ==>  add 'Boot.OBJ'\n", "", 0});
  EXPECT_EQ(read_file(dir.file("lib.lib")), kMagic + member("Boot.OBJ/", kT1, "B"));
}

TEST(Replace, KeepsPlaceAndStoredName) {
  Library lib;
  make_file(lib.dir.file("A.O"), "new", kT2);
  // The list entry names the file on disk; the member keeps its name a.o.
  expect_run(lib.dir, {"rv", "lib", "A.O", "c.o"},
             {"  ==>  replace 'a.o'\n  ==>  building archive 'lib.lib'\n", error_line("'c.o' not found"),
              1});
  EXPECT_EQ(lib.bytes(), kMagic + member("a.o/", kT2, "new") + member("b.o/", kT1, "BBBB"));
}

TEST(Replace, UpdateOnlyWithStrictlyNewerFiles) {
  Library lib;
  make_file(lib.dir.file("a.o"), "same time", kT1);
  make_file(lib.dir.file("b.o"), "newer", kT2);
  make_file(lib.dir.file("c.o"), "new member", kT1);
  expect_run(lib.dir, {"uv", "lib", "a.o", "b.o", "c.o"},
             {"  ==>  replace 'b.o'\n  ==>  add 'c.o'\n  ==>  building archive 'lib.lib'\n", "",
              0});
  EXPECT_EQ(lib.bytes(), kMagic + member("a.o/", kT1, "AAAAA") + member("b.o/", kT2, "newer") +
                             member("c.o/", kT1, "new member"));
}

TEST(Replace, EmptyListReplacesMembersWhoseFilesExist) {
  Library lib;
  make_file(lib.dir.file("b.o"), "bb", kT2);
  unlink(lib.dir.file("a.o").c_str());
  make_file(lib.dir.file("other.o"), "not added", kT2);
  expect_run(lib.dir, {"r", "lib"}, {"  ==>  building archive 'lib.lib'\n", "", 0});
  EXPECT_EQ(lib.bytes(), kMagic + member("a.o/", kT1, "AAAAA") + member("b.o/", kT2, "bb"));
}

TEST(Replace, DisappearedFileIsConsumedSilently) {
  Library lib;
  unlink(lib.dir.file("a.o").c_str());
  std::string before = lib.bytes();
  expect_run(lib.dir, {"r", "lib", "a.o"}, {"  ==>  building archive 'lib.lib'\n", "", 0});
  EXPECT_EQ(lib.bytes(), before);
}

TEST(Replace, IntoAnEmptyArchiveIsAdd) {
  TempDir dir;
  kvtest::write_file(dir.file("lib.lib"), kMagic);
  make_file(dir.file("a.o"), "A", kT1);
  expect_run(dir, {"r", "lib", "a.o"},
             {"  ==>  new archive 'lib.lib'\n  ==>  building archive 'lib.lib'\n", "", 0});
}

TEST(Delete, NamedMembersCaseInsensitively) {
  Library lib;
  expect_run(lib.dir, {"dv", "lib", "A.O", "zz.o"},
             {"  ==>  delete 'a.o'\n  ==>  building archive 'lib.lib'\n", error_line("'zz.o' not found"),
              1});
  EXPECT_EQ(lib.bytes(), kMagic + member("b.o/", kT1, "BBBB"));
  expect_run(lib.dir, {"dq", "lib", "b.o"}, {"", "", 0});
  EXPECT_EQ(lib.bytes(), kMagic);
}

// Members foo.o (defines abc) and FOO.o (defines main): a file list entry
// of exactly a member's name selects that member, whatever case the other
// one has; only where no member has exactly the entry's name does case not
// count.
TEST(Matching, AnExactNameWinsOverOneThatDiffersOnlyInCase) {
  const std::string abc = read_file(kvtest::fixture("index/abc.o"));
  const std::string main_o = read_file(kvtest::fixture("index/main.o"));
  const std::string dup = read_file(kvtest::fixture("index/dup.o"));
  const std::string foo = member("foo.o/", kT1, abc);
  const std::string big_foo = member("FOO.o/", kT1, main_o);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string members; // the archive's members afterwards
    std::string index;   // its index, as nm --print-armap shows it
  };
  const Case cases[] = {
      {{"rv", "c.lib", "FOO.o"},
       "  ==>  replace 'FOO.o'\n  ==>  building archive 'c.lib'\n",
       foo + member("FOO.o/", kT2, dup),
       "abc in foo.o\nhelper in FOO.o\ndup_only in FOO.o\n"},
      {{"ruv", "c.lib", "FOO.o"},
       "  ==>  replace 'FOO.o'\n  ==>  building archive 'c.lib'\n",
       foo + member("FOO.o/", kT2, dup),
       "abc in foo.o\nhelper in FOO.o\ndup_only in FOO.o\n"},
      {{"dv", "c.lib", "FOO.o"},
       "  ==>  delete 'FOO.o'\n  ==>  building archive 'c.lib'\n",
       foo,
       "abc in foo.o\n"},
      {{"dv", "c.lib", "foo.o"},
       "  ==>  delete 'foo.o'\n  ==>  building archive 'c.lib'\n",
       big_foo,
       "main in FOO.o\n"},
      // No member is named Foo.O: the first that matches ignoring case.
      {{"dv", "c.lib", "Foo.O"},
       "  ==>  delete 'foo.o'\n  ==>  building archive 'c.lib'\n",
       big_foo,
       "main in FOO.o\n"},
      {{"tq", "c.lib", "FOO.o"},
       kTableHead + "       604   Sun Sep  9 01:46:40 2001    FOO.o\n",
       foo + big_foo,
       "abc in foo.o\nmain in FOO.o\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    make_file(dir.file("foo.o"), abc, kT1);
    make_file(dir.file("FOO.o"), main_o, kT1);
    ASSERT_EQ(run_kvlib(dir.path(), {"rq", "c.lib", "foo.o", "FOO.o"}).status, 0);
    make_file(dir.file("FOO.o"), dup, kT2);
    // d and t read no file; without them a name keeps the spelling given
    // (a file on disk would lend it its own).
    if (c.args[0][0] != 'r') {
      unlink(dir.file("foo.o").c_str());
      unlink(dir.file("FOO.o").c_str());
    }
    expect_run(dir, c.args, {c.out, "", 0});
    std::string bytes = read_file(dir.file("c.lib"));
    EXPECT_TRUE(bytes.ends_with(c.members)) << c.args[0] << " " << c.args[2];
    EXPECT_EQ(kvtest::index_as_nm_lines(bytes), c.index) << c.args[0] << " " << c.args[2];
  }
  // x takes the member of exactly the name asked for.
  TempDir dir, out;
  make_file(dir.file("foo.o"), abc, kT1);
  make_file(dir.file("FOO.o"), main_o, kT1);
  ASSERT_EQ(run_kvlib(dir.path(), {"rq", "c.lib", "foo.o", "FOO.o"}).status, 0);
  expect_run(out, {"x", dir.file("c.lib"), "FOO.o"}, {"", "", 0});
  EXPECT_EQ(read_file(out.file("FOO.o")), main_o);
  EXPECT_EQ(kvtest::list_dir(out.path()), std::vector<std::string>{"FOO.o"});
}

TEST(Delete, EmptyListLeavesTheArchiveAlone) {
  Library lib;
  struct stat before, after;
  stat(lib.dir.file("lib.lib").c_str(), &before);
  expect_run(lib.dir, {"d", "lib"}, {"", "", 0});
  stat(lib.dir.file("lib.lib").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(Table, ListsSelectedMembersInArchiveOrder) {
  Library lib;
  expect_run(lib.dir, {"tq", "lib"},
             {kTableHead + "         5   Sun Sep  9 01:46:40 2001    a.o\n"
                           "         4   Sun Sep  9 01:46:40 2001    b.o\n",
              "", 0});
  expect_run(lib.dir, {"t", "lib", "B.o", "nope.o", "a.o"},
             {kTableHead + "         5   Sun Sep  9 01:46:40 2001    a.o\n"
                           "         4   Sun Sep  9 01:46:40 2001    b.o\n",
              error_line("'nope.o' not found"), 1});
  // An empty name names nothing.
  expect_run(lib.dir, {"t", "lib", ""}, {kTableHead, error_line("'' not found"), 1});
}

TEST(Table, EmptyArchiveAndUnconvertibleDates) {
  TempDir dir;
  kvtest::write_file(dir.file("e.a"), kMagic);
  expect_run(dir, {"t", "e.a"}, {kTableHead, "", 0});
  kvtest::write_file(dir.file("neg.a"), kMagic + member("old.o/", -5, "x"));
  expect_run(dir, {"t", "neg.a"},
             {kTableHead + "         1   (date unknown)              old.o\n", "", 0});
}

TEST(Extract, AllMembersUnderTheirNames) {
  Library lib;
  TempDir out;
  auto r = kvtest::run_kvlib(out.path(), {"xv", lib.dir.file("lib.lib")});
  EXPECT_EQ(r.out, "  ==>  extract 'a.o'\n  ==>  extract 'b.o'\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(out.file("a.o")), "AAAAA");
  EXPECT_EQ(read_file(out.file("b.o")), "BBBB");
  EXPECT_EQ(kvtest::list_dir(out.path()), (std::vector<std::string>{"a.o", "b.o"}));
}

TEST(Extract, ListedPathsAreWrittenAsGiven) {
  Library lib;
  mkdir(lib.dir.file("sub").c_str(), 0755);
  expect_run(lib.dir, {"x", "lib", "sub/B.O", "none.o"}, {"", error_line("'none.o' not found"), 1});
  EXPECT_EQ(read_file(lib.dir.file("sub/B.O")), "BBBB");
  expect_run(lib.dir, {"x", "lib", "nodir/a.o"},
             {"", error_line("cannot create 'nodir/a.o': No such file or directory"), 1});
}

TEST(Extract, TheLaterOfTwoSameNamedMembersWins) {
  TempDir dir;
  kvtest::write_file(dir.file("two.a"), kMagic + member("m.o/", kT1, "first") +
                                            member("m.o/", kT1, "second"));
  expect_run(dir, {"x", "two.a"}, {"", "", 0});
  EXPECT_EQ(read_file(dir.file("m.o")), "second");
}

// Names read from an archive never lead a write out of the current directory.
TEST(Extract, UnsafeMemberNamesEndTheRunBeforeAnythingIsOpened) {
  struct Case {
    std::string name_field;
    std::string message;
  };
  const Case cases[] = {
      {"../evil.o/", "cannot extract member '../evil.o': the name contains a directory separator"},
      {"sub\\x.o/", "cannot extract member 'sub\\x.o': the name contains a directory separator"},
      {"../", "cannot extract member '..': the name is a directory, not a file"},
      {"./", "cannot extract member '.': the name is a directory, not a file"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    mkdir(dir.file("work").c_str(), 0755);
    kvtest::write_file(dir.file("work/bad.a"), kMagic + member("ok.o/", kT1, "fine") +
                                                   member(c.name_field, kT1, "evil") +
                                                   member("late.o/", kT1, "late"));
    auto r = run_kvlib(dir.file("work"), {"x", "bad.a"});
    EXPECT_EQ(r.err, error_line(c.message)) << c.name_field;
    EXPECT_EQ(r.status, 1);
    // What came before stays; nothing was written for the bad name or after.
    EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"work"}));
    EXPECT_EQ(kvtest::list_dir(dir.file("work")), (std::vector<std::string>{"bad.a", "ok.o"}));
  }
  // An empty name (a name-table entry of no characters).
  TempDir dir;
  kvtest::write_file(dir.file("empty.a"),
                     kMagic + member("//", 0, "/\n") + member("/0", kT1, "evil"));
  auto r = run_kvlib(dir.path(), {"x", "empty.a"});
  EXPECT_EQ(r.err, error_line("cannot extract member '': the name is empty"));
  EXPECT_EQ(r.status, 1);
}

TEST(Errors, ArchivesThatCannotBeRead) {
  const std::string kNotAnArchive =
      "This is a plain text file of more than sixty-eight bytes: it is no archive.\n";
  TempDir dir;
  kvtest::write_file(dir.file("text.a"), kNotAnArchive);
  kvtest::write_file(dir.file("tiny.a"), "tiny");
  make_file(dir.file("a.o"), "A", kT1);
  for (const char *command : {"t", "x", "d"}) {
    expect_run(dir, {command, "text.a", "a.o"}, {"", error_line("'text.a' is not an archive"), 1});
    expect_run(dir, {command, "none.a", "a.o"}, {"", error_line("cannot open archive: 'none.a'"), 1});
  }
  // Add and Replace take a file of at most 8 bytes as an empty archive ...
  expect_run(dir, {"rq", "tiny.a", "a.o"}, {"", "", 0});
  EXPECT_EQ(read_file(dir.file("tiny.a")), kMagic + member("a.o/", kT1, "A"));
  // ... and read a longer one, whose "header" is corrupt.
  expect_run(dir, {"rq", "text.a", "a.o"}, {"", error_line("Corrupt member header: 'text.a'"), 1});
  EXPECT_EQ(read_file(dir.file("text.a")), kNotAnArchive);
  // A directory is not an archive and is never moved aside.
  mkdir(dir.file("d.a").c_str(), 0755);
  expect_run(dir, {"t", "d.a"}, {"", error_line("cannot open archive: 'd.a'"), 1});
  expect_run(dir, {"rq", "d.a", "a.o"}, {"", error_line("Cannot create archive: 'd.a'"), 1});
  EXPECT_TRUE(kvtest::exists(dir.file("d.a/.")));
}

// Every reading error leaves the archive untouched, also for commands that
// would rewrite it.
TEST(Errors, CorruptHeadersAndNames) {
  const std::string good = member("a.o/", kT1, "A");
  std::string bad_terminator = header("b.o/", kT1, 0, 1);
  bad_terminator[58] = '!';
  std::string blank_date = header("b.o/", kT1, 0, 1);
  blank_date.replace(16, 12, std::string(12, ' '));
  struct Case {
    const char *what;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"bad terminator", kMagic + good + bad_terminator + "B\n", "Corrupt member header: 'c.a'"},
      {"size not numeric", kMagic + good + header("b.o/", kT1, 0, 1).replace(48, 10, "abc       ") +
                               "B\n",
       "Corrupt member header: 'c.a'"},
      {"negative size", kMagic + good + header("b.o/", kT1, 0, -70), "Corrupt member header: 'c.a'"},
      {"blank date", kMagic + good + blank_date + "B\n", "Corrupt member header: 'c.a'"},
      {"header cut after 30 bytes", kMagic + good + header("b.o/", kT1, 0, 1).substr(0, 30),
       "Cannot read member header: 'c.a'"},
      {"reference past the name table",
       kMagic + member("//", 0, "abcdefghijklmnopq.o/\n") + member("/123", kT1, "x"),
       "Corrupt member name: 'c.a'"},
      {"name table past the end", kMagic + header("//", 0, 0, 5000) + "abc",
       "Cannot read name table: 'c.a'"},
      {"long-name entry that disagrees",
       kMagic + member("<filenames>/", 0, "\nabcdefghijklmnopq.o/\n", 1) +
           member("zzzzzzzzzzzzzzz/", kT1, "x", 1),
       "Corrupt member name: 'c.a'"},
  };
  for (const auto &c : cases) {
    TempDir dir;
    kvtest::write_file(dir.file("c.a"), c.bytes);
    make_file(dir.file("a.o"), "new", kT2);
    for (const char *command : {"t", "rq"}) {
      auto r = run_kvlib(dir.path(), {command, "c.a", "a.o"});
      EXPECT_EQ(r.err, error_line(c.message)) << c.what << " / " << command;
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(read_file(dir.file("c.a")), c.bytes) << c.what;
      EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"a.o", "c.a"}));
    }
  }
}

TEST(Errors, TablesMayHaveBlankDatesAndACutFileReadsShorter) {
  TempDir dir;
  // GNU-style name table header: blank date, uid, gid and mode.
  std::string table_header = "//" + std::string(46, ' ') + "20        `\n";
  std::string bytes = kMagic + table_header + "abcdefghijklmnopq.o/" + member("/0", kT1, "L") +
                      member("short.o/", kT1, "S");
  kvtest::write_file(dir.file("g.a"), bytes);
  expect_run(dir, {"tq", "g.a"},
             {kTableHead + "         1   Sun Sep  9 01:46:40 2001    abcdefghijklmnopq.o\n"
                           "         1   Sun Sep  9 01:46:40 2001    short.o\n",
              "", 0});
  // Cut exactly at a header boundary: the archive simply ends there.
  kvtest::write_file(dir.file("cut.a"), bytes.substr(0, bytes.size() - 62));
  expect_run(dir, {"tq", "cut.a"},
             {kTableHead + "         1   Sun Sep  9 01:46:40 2001    abcdefghijklmnopq.o\n", "", 0});
}

} // namespace
