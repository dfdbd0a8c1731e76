//===- cli_ranlib_test.cpp - kvlib started as kvlib-ranlib, end to end ----===//
//
// Runs the built kvlib under the name kvlib-ranlib in a fresh directory
// (TZ=UTC): the index it gives an archive is GNU ranlib's, an archive whose
// index is already right is not written again (same inode, same date), and
// missing or foreign archives end the run as GNU ranlib's do.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

using kvtest::read_file;
using kvtest::RunResult;
using kvtest::TempDir;

namespace {

constexpr long kT1 = 1000000000; // Sun Sep  9 01:46:40 2001
constexpr long kOld = 900000000; // a date no write of this run can give

RunResult ranlib(const TempDir &dir, const std::vector<std::string> &args) {
  return kvtest::run_kvlib_as("kvlib-ranlib", dir.path(), args);
}

void expect_result(const RunResult &result, const kvtest::Expected &expected,
                   const std::string &what) {
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  EXPECT_EQ(result.status, expected.status) << what;
}

// Three objects of a firmware target, and GNU ar to make archives of them.
struct Objects {
  TempDir dir;
  Objects() {
    kvtest::copy_fixtures(dir.path(),
                          {"elf/symbols-armv7.o", "index/helper-armv7.o", "index/abc.o"}, kT1);
  }
  void shell(const std::string &command) {
    RunResult result = kvtest::run_shell(dir.path(), command);
    ASSERT_EQ(result.status, 0) << command << ": " << result.err;
  }
  std::string bytes(const std::string &name) const { return read_file(dir.file(name)); }
};

// The archive's inode and modification time.
struct Identity {
  ino_t inode;
  time_t mtime;
  bool operator==(const Identity &) const = default;
};
Identity identity(const std::string &path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, status.st_mtime};
}
void set_old_date(const std::string &path) {
  struct timespec times[2] = {{kOld, 0}, {kOld, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// An archive without an index gets exactly the one GNU ranlib gives it.
TEST(Ranlib, IndexesAsGnuRanlib) {
  Objects o;
  o.shell("ar rcSD plain.a symbols-armv7.o helper-armv7.o abc.o && cp plain.a gnu.a && ranlib gnu.a");
  expect_result(ranlib(o.dir, {"plain.a"}), {"", "", 0}, "ranlib");
  EXPECT_EQ(o.bytes("plain.a"), o.bytes("gnu.a"));
  EXPECT_FALSE(kvtest::read_index(o.bytes("plain.a")).empty());
}

// Right after kvlib-ar, kvlib, or an earlier ranlib, the archive is read
// and left alone: the same file, with its old date. Every option says so.
TEST(Ranlib, LeavesAnArchiveWithTheRightIndexAlone) {
  Objects o;
  const std::string objects = " symbols-armv7.o helper-armv7.o abc.o";
  RunResult made = kvtest::run_kvlib_as("kvlib-ar", o.dir.path(),
                                        {"rcU", "ar.a", "symbols-armv7.o", "helper-armv7.o", "abc.o"});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(kvtest::run_kvlib(o.dir.path(), {"rq", "own.a", "symbols-armv7.o", "abc.o"}).status, 0);
  o.shell("ar rcSD gnu.a" + objects + " && ranlib gnu.a");
  const std::vector<std::vector<std::string>> runs = {
      {"ar.a"}, {"-D", "own.a"}, {"-U", "gnu.a"}, {"-t", "ar.a", "own.a"}};
  for (const std::vector<std::string> &args : runs) {
    std::vector<std::string> archives;
    std::vector<Identity> identities;
    std::vector<std::string> bytes;
    for (const std::string &name : args) {
      if (name[0] == '-')
        continue;
      set_old_date(o.dir.file(name));
      archives.push_back(name);
      identities.push_back(identity(o.dir.file(name)));
      bytes.push_back(o.bytes(name));
    }
    expect_result(ranlib(o.dir, args), {"", "", 0}, args.back());
    for (size_t i = 0; i < archives.size(); ++i) {
      EXPECT_EQ(identity(o.dir.file(archives[i])), identities[i]) << archives[i];
      EXPECT_EQ(o.bytes(archives[i]), bytes[i]) << archives[i];
    }
  }
  // So does kvlib-ar s, which the cc crate runs after its q.
  set_old_date(o.dir.file("ar.a"));
  Identity before = identity(o.dir.file("ar.a"));
  ASSERT_EQ(kvtest::run_kvlib_as("kvlib-ar", o.dir.path(), {"s", "ar.a"}).status, 0);
  EXPECT_EQ(identity(o.dir.file("ar.a")), before);
}

// An index that no longer matches the archive is written again, as a
// write of the same members gives it.
TEST(Ranlib, RewritesAStaleIndex) {
  Objects o;
  auto kvlib_ar = [&](const std::vector<std::string> &args) {
    RunResult result = kvtest::run_kvlib_as("kvlib-ar", o.dir.path(), args);
    ASSERT_EQ(result.status, 0) << result.err;
  };
  kvlib_ar({"rcD", "want.a", "symbols-armv7.o", "helper-armv7.o", "abc.o"});
  // A member appended without updating the index.
  kvlib_ar({"rcD", "appended.a", "symbols-armv7.o", "helper-armv7.o"});
  o.shell("ar qSD appended.a abc.o");
  // An index whose header is not the one kvlib writes (GNU's U dates it).
  kvlib_ar({"rcD", "dated.a", "symbols-armv7.o", "helper-armv7.o", "abc.o"});
  std::string dated = o.bytes("dated.a");
  dated.replace(8 + 16, 10, "1234567890");
  kvtest::write_file(o.dir.file("dated.a"), dated);
  for (const char *name : {"appended.a", "dated.a"}) {
    set_old_date(o.dir.file(name));
    expect_result(ranlib(o.dir, {name}), {"", "", 0}, name);
    EXPECT_EQ(o.bytes(name), o.bytes("want.a")) << name;
    EXPECT_NE(identity(o.dir.file(name)).mtime, kOld) << name;
  }
}

// The first archive that cannot be had ends the run; those before it have
// their index, those after it are not looked at, and nothing is created.
TEST(Ranlib, MissingAndForeignArchivesEndTheRun) {
  Objects o;
  o.shell("ar rcSD first.a abc.o && ar rcSD last.a abc.o && echo text > notes.txt");
  std::string last = o.bytes("last.a");
  expect_result(ranlib(o.dir, {"first.a", "none.a", "last.a"}),
                {"", "kvlib-ranlib: 'none.a': No such file\n", 1}, "none.a");
  EXPECT_FALSE(kvtest::read_index(o.bytes("first.a")).empty());
  EXPECT_EQ(o.bytes("last.a"), last);
  EXPECT_FALSE(kvtest::exists(o.dir.file("none.a")));
  expect_result(ranlib(o.dir, {"notes.txt"}),
                {"", "kvlib-ranlib: notes.txt: file format not recognized\n", 1}, "notes.txt");
  EXPECT_EQ(o.bytes("notes.txt"), "text\n");
  // An archive named twice, under two spellings, is indexed twice in turn.
  expect_result(ranlib(o.dir, {"last.a", "./last.a"}), {"", "", 0}, "twice");
  EXPECT_FALSE(kvtest::read_index(o.bytes("last.a")).empty());
  // Archive names from a response file, and after "--" a name with a dash.
  o.shell("cp last.a ./-dash.a && ar rcSD listed.a abc.o && echo listed.a > names");
  expect_result(ranlib(o.dir, {"@names", "--", "-dash.a"}), {"", "", 0}, "@names -- -dash.a");
  EXPECT_FALSE(kvtest::read_index(o.bytes("listed.a")).empty());
}

TEST(Ranlib, HelpUsageAndVersion) {
  TempDir dir;
  const std::string help =
      "Usage: kvlib-ranlib [options] archive...\n"
      " Generate an index to speed access to archives\n"
      " The options are:\n"
      "  @<file>                      Read options from <file>\n"
      "  -D                           Use zero for symbol map timestamp (default)\n"
      "  -U                           Accepted; the symbol map timestamp is always zero\n"
      "  -t                           Accepted; the symbol map has no timestamp to update\n"
      "  -h --help                    Print this help message\n"
      "  -v --version                 Print version information\n";
  expect_result(ranlib(dir, {"-h"}), {help, "", 0}, "-h");
  expect_result(ranlib(dir, {"--help"}), {help, "", 0}, "--help");
  expect_result(ranlib(dir, {}), {"", help, 1}, "no archive");
  expect_result(ranlib(dir, {"-Dz", "lib.a"}), {"", "kvlib-ranlib: invalid option -- 'z'\n" + help, 1},
                "-Dz");
  expect_result(ranlib(dir, {"--bogus", "lib.a"}),
                {"", "kvlib-ranlib: unrecognized option '--bogus'\n" + help, 1}, "--bogus");
  expect_result(ranlib(dir, {"--plugin", "liblto.so", "lib.a"}),
                {"", "kvlib-ranlib: option '--plugin' is not supported\n", 1}, "--plugin");
  RunResult version = kvtest::run_kvlib(dir.path(), {"--version"});
  for (const char *option : {"-v", "-V", "--version"})
    expect_result(ranlib(dir, {option, "lib.a"}), {version.out, "", 0}, option);
  EXPECT_TRUE(kvtest::list_dir(dir.path()).empty());
}

} // namespace
