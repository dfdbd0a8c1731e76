//===- cli_ar_test.cpp - kvlib started as kvlib-ar, end to end ------------===//
//
// Runs the built kvlib under the name kvlib-ar (and others) in a fresh
// directory (TZ=UTC) and compares standard output, standard error, the exit
// status and the archive's bytes. GNU ar and llvm-ar read what it writes,
// and where kvlib-ar speaks as GNU ar does, GNU ar's own output is the
// reference.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using kvtest::make_file;
using kvtest::Owner;
using kvtest::owned_member;
using kvtest::read_file;
using kvtest::RunResult;
using kvtest::TempDir;

namespace {

constexpr long kT1 = 1000000000; // Sun Sep  9 01:46:40 2001
constexpr long kT2 = 1100000000; // Tue Nov  9 11:33:20 2004
const std::string kMagic = "!<arch>\n";

RunResult ar(const TempDir &dir, const std::vector<std::string> &args) {
  return kvtest::run_kvlib_as("kvlib-ar", dir.path(), args);
}

void expect_result(const RunResult &result, const kvtest::Expected &expected,
                   const std::string &what) {
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  EXPECT_EQ(result.status, expected.status) << what;
}

// What a header says of a file this process made with the given mode: ids
// that do not fit six digits are stored as 0.
Owner owner_of_mine(unsigned mode) {
  auto id = [](long value) { return value <= 999999 ? value : 0; };
  return {id(long(getuid())), id(long(getgid())), mode};
}

void make_file_with_mode(const TempDir &dir, const std::string &name, const std::string &bytes,
                         long mtime, mode_t mode) {
  make_file(dir.file(name), bytes, mtime);
  ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0);
}

// The first line of a text.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(Personality, ChosenByTheProgramName) {
  TempDir dir;
  struct Case {
    const char *name;
    const char *first_line; // of the help, after the name as started
    int status;
  };
  const std::string ar_usage = " [-]{dqrstx}[cDosSuUv] [--format=gnu] archive-file file...";
  const std::string ranlib_usage = " [options] archive...";
  const Case cases[] = {
      {"kvlib-ar", "ar", 0},
      {"arm-none-eabi-ar", "ar", 0},
      {"KVLIB-AR.EXE", "ar", 0},
      {"kvlib-ranlib", "ranlib", 0},
      {"Kvlib-RanLib.Exe", "ranlib", 0},
      {"tools\\kvlib-ranlib", "ranlib", 0}, // a Windows separator
      {"kvlib", "kvlib", 1},
      {"kvlib-arm", "kvlib", 1},
      {"kvlib-ar.exe.old", "kvlib", 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(symlink(kvtest::kvlib_program().c_str(), dir.file(c.name).c_str()), 0) << c.name;
    std::string program = std::string("./") + c.name;
    RunResult result = kvtest::run_program(dir.path(), program, {"--help"});
    std::string expected = std::string(c.first_line) == "ar"       ? "Usage: " + program + ar_usage
                           : std::string(c.first_line) == "ranlib" ? "Usage: " + program + ranlib_usage
                                                                   : "JUNIPER Archiver";
    EXPECT_EQ(first_line(result.out).substr(0, expected.size()), expected) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

TEST(Ar, CreatesAppendsAndReplacesWithTheFilesModes) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "AAAAA", kT1, 0644);
  make_file_with_mode(dir, "b.o", "BBBB", kT1, 0755);
  expect_result(ar(dir, {"rv", "lib.a", "a.o", "b.o"}),
                {"a - a.o\na - b.o\n", "kvlib-ar: creating lib.a\n", 0}, "rv");
  Owner a_owner = owner_of_mine(0100644), b_owner = owner_of_mine(0100755);
  std::string b_member = owned_member("b.o/", kT1, b_owner, "BBBB");
  EXPECT_EQ(read_file(dir.file("lib.a")),
            kMagic + owned_member("a.o/", kT1, a_owner, "AAAAA") + b_member);

  // q appends, also a second member of a name; c keeps quiet about creating.
  make_file_with_mode(dir, "a.o", "new", kT2, 0644);
  expect_result(ar(dir, {"qcv", "lib.a", "a.o"}), {"a - a.o\n", "", 0}, "qcv");
  expect_result(ar(dir, {"qc", "other.a", "a.o"}), {"", "", 0}, "qc, new archive");

  // r replaces the first member of the name where it stands, with u only by
  // a newer file; D stores date, uid and gid 0 and mode 644.
  make_file_with_mode(dir, "b.o", "not newer", kT1, 0644);
  expect_result(ar(dir, {"ruvD", "lib.a", "a.o", "b.o"}), {"r - a.o\n", "", 0}, "ruvD");
  EXPECT_EQ(read_file(dir.file("lib.a")), kMagic + owned_member("a.o/", 0, {0, 0, 0644}, "new") +
                                              b_member +
                                              owned_member("a.o/", kT2, a_owner, "new"));
  // r with no files adds nothing and leaves the archive as it is.
  std::string before = read_file(dir.file("lib.a"));
  expect_result(ar(dir, {"r", "lib.a"}), {"", "", 0}, "r without files");
  EXPECT_EQ(read_file(dir.file("lib.a")), before);
  // A new archive without files is the bare global header.
  expect_result(ar(dir, {"rc", "empty.a"}), {"", "", 0}, "rc without files");
  EXPECT_EQ(read_file(dir.file("empty.a")), kMagic);
}

TEST(Ar, DeletesNamedMembers) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "A", kT1, 0644);
  make_file_with_mode(dir, "b.o", "B", kT1, 0644);
  ASSERT_EQ(ar(dir, {"rcD", "lib.a", "a.o", "b.o"}).status, 0);
  // d names the member as the list does; a name that is no member is said
  // as ar says it and fails the run.
  expect_result(ar(dir, {"dv", "lib.a", "dir/a.o", "c.o"}),
                {"d - dir/a.o\n", "no entry c.o in archive\n", 1}, "dv");
  EXPECT_EQ(read_file(dir.file("lib.a")), kMagic + owned_member("b.o/", 0, {0, 0, 0644}, "B"));
  // d with no names changes nothing.
  expect_result(ar(dir, {"d", "lib.a"}), {"", "", 0}, "d without names");
}

// GNU ar with D writes exactly the bytes kvlib-ar writes: the same headers
// and the same index, for objects of a firmware target.
TEST(Ar, DeterministicArchiveIsGnuArs) {
  TempDir dir;
  std::vector<std::string> objects = {"symbols-armv7.o", "helper-armv7.o", "abc.o"};
  kvtest::copy_fixtures(dir.path(), {"elf/symbols-armv7.o", "index/helper-armv7.o", "index/abc.o"},
                        kT1);
  std::vector<std::string> args = {"rcsD", "kvlib.a"};
  args.insert(args.end(), objects.begin(), objects.end());
  expect_result(ar(dir, args), {"", "", 0}, "rcsD");
  ASSERT_EQ(kvtest::run_shell(dir.path(), "ar rcsD gnu.a symbols-armv7.o helper-armv7.o abc.o")
                .status,
            0);
  EXPECT_EQ(read_file(dir.file("kvlib.a")), read_file(dir.file("gnu.a")));
}

// GNU ar and llvm-ar list the members with their files' modes and owners,
// and extract them as files that can be read.
TEST(Ar, PeersListAndExtractReadableFiles) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "AAAAA", kT1, 0644);
  make_file_with_mode(dir, "run.o", "R", kT2, 0750);
  ASSERT_EQ(ar(dir, {"rc", "lib.a", "a.o", "run.o"}).status, 0);
  Owner owner = owner_of_mine(0);
  std::string ids = std::to_string(owner.uid) + "/" + std::to_string(owner.gid);
  std::string listing = "rw-r--r-- " + ids + "      5 Sep  9 01:46 2001 a.o\n"
                        "rwxr-x--- " + ids + "      1 Nov  9 11:33 2004 run.o\n";
  for (const char *peer : {"ar", "llvm-ar"}) {
    RunResult listed = kvtest::run_shell(dir.path(), std::string(peer) + " tv lib.a");
    EXPECT_EQ(listed.out, listing) << peer;
    std::string out = std::string("out-") + peer;
    mkdir(dir.file(out).c_str(), 0755);
    ASSERT_EQ(kvtest::run_shell(dir.file(out), std::string(peer) + " x ../lib.a").status, 0);
    struct stat status;
    ASSERT_EQ(stat(dir.file(out + "/a.o").c_str(), &status), 0) << peer;
    EXPECT_NE(status.st_mode & S_IRUSR, 0u) << peer;
    EXPECT_EQ(read_file(dir.file(out + "/a.o")), "AAAAA") << peer;
  }
  EXPECT_EQ(ar(dir, {"tv", "lib.a"}).out, listing);
}

// The long table of contents is GNU ar's, line for line, whatever the
// headers hold: other owners, set-id and sticky bits, no mode at all, a date
// before 1970 and the last one signed 32 bits hold, a size wider than its
// column.
TEST(Ar, TableOfContentsAsGnuArWritesIt) {
  TempDir dir;
  std::string archive = kMagic + owned_member("a.o/", kT1, {1000, 100, 0100644}, "A") +
                        owned_member("b.o/", 0, {0, 0, 0644}, "BB") +
                        owned_member("s.o/", -1, {65534, 65534, 0104755}, "CCC") +
                        owned_member("t.o/", 2147483647, {1, 2, 0101777}, "") +
                        owned_member("z.o/", kT2, {0, 0, 0}, std::string(1234567, 'Z'));
  kvtest::write_file(dir.file("lib.a"), archive);
  RunResult gnu = kvtest::run_shell(dir.path(), "ar tv lib.a");
  ASSERT_EQ(gnu.status, 0);
  expect_result(ar(dir, {"tv", "lib.a"}), {gnu.out, "", 0}, "tv");
  expect_result(ar(dir, {"t", "lib.a"}), {"a.o\nb.o\ns.o\nt.o\nz.o\n", "", 0}, "t");
  // Named members only, in archive order; a missing name fails the run.
  expect_result(ar(dir, {"t", "lib.a", "z.o", "zz.o", "b.o"}),
                {"b.o\nz.o\n", "no entry zz.o in archive\n", 1}, "t with names");
}

TEST(Ar, ExtractsUnderMemberNamesKeepingDatesWithO) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "AAAAA", kT1, 0644);
  make_file_with_mode(dir, "b.o", "BB", kT2, 0644);
  ASSERT_EQ(ar(dir, {"rc", "lib.a", "a.o", "b.o"}).status, 0);
  mkdir(dir.file("out").c_str(), 0755);
  mkdir(dir.file("out/sub").c_str(), 0755);
  // A name with a directory part still extracts under the member's name
  // here; o gives the file the member's date.
  RunResult result = kvtest::run_kvlib_as("kvlib-ar", dir.file("out"),
                                          {"xov", "../lib.a", "sub/a.o", "c.o"});
  expect_result(result, {"x - a.o\n", "no entry c.o in archive\n", 1}, "xov");
  EXPECT_EQ(kvtest::list_dir(dir.file("out")), (std::vector<std::string>{"a.o", "sub"}));
  EXPECT_EQ(read_file(dir.file("out/a.o")), "AAAAA");
  struct stat status;
  ASSERT_EQ(stat(dir.file("out/a.o").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, kT1);
  // Without o the file has the time it was written.
  time_t before = time(nullptr);
  expect_result(kvtest::run_kvlib_as("kvlib-ar", dir.file("out"), {"x", "../lib.a"}),
                {"", "", 0}, "x");
  ASSERT_EQ(stat(dir.file("out/b.o").c_str(), &status), 0);
  EXPECT_GE(status.st_mtime, before);
  EXPECT_EQ(read_file(dir.file("out/b.o")), "BB");
}

// An archive that is missing, no archive, or a file that cannot be added:
// the run fails as ar's does and nothing is written or created.
TEST(Ar, MissingAndForeignFilesWriteNothing) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "A", kT1, 0644);
  ASSERT_EQ(ar(dir, {"rc", "lib.a", "a.o"}).status, 0);
  kvtest::write_file(dir.file("notes.txt"), "not an archive\n");
  std::string archive = read_file(dir.file("lib.a"));
  std::vector<std::string> files = kvtest::list_dir(dir.path());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"t", "none.a"}, "kvlib-ar: none.a: No such file or directory\n"},
      {{"x", "none.a"}, "kvlib-ar: none.a: No such file or directory\n"},
      {{"d", "none.a", "a.o"}, "kvlib-ar: none.a: No such file or directory\n"},
      {{"s", "none.a"}, "kvlib-ar: 'none.a': No such file\n"},
      {{"t", "notes.txt"}, "kvlib-ar: notes.txt: file format not recognized\n"},
      {{"r", "notes.txt", "a.o"}, "kvlib-ar: notes.txt: file format not recognized\n"},
      {{"t", "."}, "kvlib-ar: .: file format not recognized\n"},
      // Every file is checked before anything is written, for a new archive
      // too.
      {{"rc", "lib.a", "a.o", "gone.o"}, "kvlib-ar: gone.o: No such file or directory\n"},
      {{"q", "new.a", "gone.o"}, "kvlib-ar: gone.o: No such file or directory\n"},
  };
  for (const Case &c : cases) {
    expect_result(ar(dir, c.args), {"", c.err, 1}, c.args[0] + " " + c.args[1]);
    EXPECT_EQ(read_file(dir.file("lib.a")), archive);
    EXPECT_EQ(kvtest::list_dir(dir.path()), files) << c.args[0] << " " << c.args[1];
  }
}

// What ar offers beyond kvlib-ar ends the run before the archive is read:
// status 1, one line saying what is not supported, the archive untouched
// and nothing created (libtool's probe of a Microsoft-style librarian
// included, so that configure settles on the ar interface).
TEST(Ar, UnsupportedRequestsLeaveTheArchiveUntouched) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "A", kT1, 0644);
  ASSERT_EQ(ar(dir, {"rc", "lib.a", "a.o"}).status, 0);
  std::string archive = read_file(dir.file("lib.a"));
  std::vector<std::string> files = kvtest::list_dir(dir.path());
  const std::string na = " is not supported\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"p", "lib.a", "a.o"}, "kvlib-ar: operation 'p' (print members)" + na},
      {{"m", "lib.a", "a.o"}, "kvlib-ar: operation 'm' (move members)" + na},
      {{"ra", "a.o", "lib.a", "a.o"},
       "kvlib-ar: modifier 'a' (placing members) is not supported: new members go at the end\n"},
      {{"rb", "a.o", "lib.a", "a.o"},
       "kvlib-ar: modifier 'b' (placing members) is not supported: new members go at the end\n"},
      {{"ri", "a.o", "lib.a", "a.o"},
       "kvlib-ar: modifier 'i' (placing members) is not supported: new members go at the end\n"},
      {{"xN", "2", "lib.a", "a.o"}, "kvlib-ar: modifier 'N' (instance of a name)" + na},
      {{"dP", "lib.a", "a.o"}, "kvlib-ar: modifier 'P' (full path names)" + na},
      {{"rcT", "lib.a", "a.o"}, "kvlib-ar: modifier 'T' (thin archives)" + na},
      {{"--thin", "rc", "lib.a", "a.o"}, "kvlib-ar: option '--thin' (thin archives)" + na},
      {{"--format=bsd", "rc", "lib.a", "a.o"},
       "kvlib-ar: archive format 'bsd' is not supported: kvlib-ar writes the gnu format\n"},
      {{"--plugin", "liblto.so", "rc", "lib.a", "a.o"}, "kvlib-ar: option '--plugin'" + na},
      {{"rf", "lib.a", "a.o"}, "kvlib-ar: modifier 'f' (truncated names)" + na},
      {{"tO", "lib.a"}, "kvlib-ar: modifier 'O' (member offsets)" + na},
      {{"-NOLOGO", "-OUT:lib.a", "a.o"}, "kvlib-ar: modifier 'N' (instance of a name)" + na},
      {{"rt", "lib.a", "a.o"}, "kvlib-ar: two different operation options specified\n"},
      {{"cv", "lib.a", "a.o"}, "kvlib-ar: no operation specified\n"},
  };
  for (const Case &c : cases) {
    expect_result(ar(dir, c.args), {"", c.err, 1}, c.args[0]);
    EXPECT_EQ(read_file(dir.file("lib.a")), archive) << c.args[0];
    EXPECT_EQ(kvtest::list_dir(dir.path()), files) << c.args[0];
  }
  // --format=gnu is what is written anyway.
  expect_result(ar(dir, {"--format=gnu", "rc", "lib.a", "a.o"}), {"", "", 0}, "--format=gnu");
}

const char kHelp[] =
    " [-]{dqrstx}[cDosSuUv] [--format=gnu] archive-file file...\n"
    " commands:\n"
    "  d            - delete file(s) from the archive\n"
    "  q            - quick append file(s) to the archive\n"
    "  r[u]         - replace existing or insert new file(s) into the archive\n"
    "  s            - act as ranlib\n"
    "  t[v]         - display contents of the archive\n"
    "  x[o]         - extract file(s) from the archive\n"
    " command specific modifiers:\n"
    "  [D]          - use zero for timestamps and uids/gids\n"
    "  [U]          - use actual timestamps and uids/gids (default)\n"
    "  [o]          - preserve original dates\n"
    "  [u]          - only replace files that are newer than current archive contents\n"
    " generic modifiers:\n"
    "  [c]          - do not warn if the library had to be created\n"
    "  [s]          - create an archive index (cf. ranlib)\n"
    "  [S]          - accepted; the archive index is always written\n"
    "  [v]          - be verbose\n"
    "  @<file>      - read options from <file>\n"
    "  --format=gnu - the archive format (the only one written)\n"
    "  -h, --help   - display this help\n"
    "  --version    - display the version number\n";

TEST(Ar, HelpUsageAndVersion) {
  TempDir dir;
  const std::string help = "Usage: kvlib-ar" + std::string(kHelp);
  // Build systems read the help for what the archiver offers: Meson looks
  // for "[D]" and "@<file>", and would ask for thin archives on "[T]".
  EXPECT_NE(help.find("[D]"), std::string::npos);
  EXPECT_NE(help.find("@<file>"), std::string::npos);
  EXPECT_EQ(help.find("[T]"), std::string::npos);
  expect_result(ar(dir, {"-h"}), {help, "", 0}, "-h");
  expect_result(ar(dir, {"--help"}), {help, "", 0}, "--help");
  // Without an archive, or with a letter ar does not know, the usage goes
  // to standard error.
  expect_result(ar(dir, {}), {"", help, 1}, "no arguments");
  expect_result(ar(dir, {"rc"}), {"", help, 1}, "no archive");
  expect_result(ar(dir, {"rz", "lib.a"}), {"", "kvlib-ar: invalid option -- 'z'\n" + help, 1},
                "z");
  expect_result(ar(dir, {"--bogus", "t", "lib.a"}),
                {"", "kvlib-ar: unrecognized option '--bogus'\n" + help, 1}, "--bogus");
  RunResult version = kvtest::run_kvlib(dir.path(), {"--version"});
  expect_result(ar(dir, {"--version"}), {version.out, "", 0}, "--version");
}

// Response files read as GNU ar reads them: GNU ar's "no entry" lines show
// the arguments it took from them, which must be kvlib-ar's.
TEST(Ar, ResponseFilesAsGnuArReadsThem) {
  TempDir dir;
  make_file_with_mode(dir, "a.o", "A", kT1, 0644);
  make_file_with_mode(dir, "b c.o", "B", kT1, 0644);
  kvtest::write_file(dir.file("flags"), "rv lib.a \"b c.o\" @objects\n");
  kvtest::write_file(dir.file("objects"), "  a.o\n");
  expect_result(ar(dir, {"@flags"}), {"a - b c.o\na - a.o\n", "kvlib-ar: creating lib.a\n", 0},
                "nested @files");
  kvtest::write_file(dir.file("names"),
                     "'one two' \"three four\" five\\ six 'sev\\en' \"ei\\ght\" \"n\\\"ine\" "
                     "te\\\\n 'el\"even' \"\" twe\\\nlve @missing\t@empty @blank last");
  kvtest::write_file(dir.file("empty"), "");
  kvtest::write_file(dir.file("blank"), " \n\t ");
  RunResult gnu = kvtest::run_shell(dir.path(), "ar t lib.a @names");
  RunResult kvlib = ar(dir, {"t", "lib.a", "@names"});
  EXPECT_EQ(kvlib.err, gnu.err);
  EXPECT_NE(kvlib.err.find("no entry twe\nlve in archive\n"), std::string::npos);
  EXPECT_EQ(kvlib.status, 1);
  // A file that names itself, and one that names a directory, end the run.
  kvtest::write_file(dir.file("loop"), "@loop");
  mkdir(dir.file("folder").c_str(), 0755);
  expect_result(ar(dir, {"t", "lib.a", "@loop"}),
                {"", "kvlib-ar: error: too many @-files encountered\n", 1}, "@loop");
  expect_result(ar(dir, {"t", "lib.a", "@folder"}),
                {"", "kvlib-ar: error: @-file refers to a directory\n", 1}, "@folder");
}

} // namespace
