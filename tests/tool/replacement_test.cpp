//===- replacement_test.cpp - How a new archive takes the old one's place -===//
//
// The new archive replaces the file a symbolic link leads to and the link
// stays; it keeps the old archive's mode (and owner and group, where the
// process may set them); an archive whose temporary cannot be created, or
// that exists but cannot be read, is left as it was.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using kvtest::make_file;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// The bytes kvlib gives for "rq lib.lib b.o" on the archive of a.o and b.o
// after b.o changed, run on a plain file.
struct Library {
  TempDir dir;
  std::string old_bytes;
  std::string new_bytes;
  Library() {
    make_file(dir.file("a.o"), read_file(kvtest::fixture("index/helper-i386.o")), kT);
    make_file(dir.file("b.o"), "b", kT);
    if (run_kvlib(dir.path(), {"aq", "lib.lib", "a.o", "b.o"}).status != 0)
      throw std::runtime_error("setup failed");
    old_bytes = read_file(dir.file("lib.lib"));
    make_file(dir.file("b.o"), "bb", kT + 1);
    if (run_kvlib(dir.path(), {"rq", "lib.lib", "b.o"}).status != 0)
      throw std::runtime_error("setup failed");
    new_bytes = read_file(dir.file("lib.lib"));
    kvtest::write_file(dir.file("lib.lib"), old_bytes);
  }
};

std::string link_target(const std::string &path) {
  char buffer[4096];
  ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string("(not a link)") : std::string(buffer, size_t(length));
}

mode_t mode_of(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(Replacement, ASymbolicLinkStaysAndTheFileItLeadsToIsReplaced) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links; // name, target
  };
  Library lib;
  std::string absolute = lib.dir.file("out/lib.lib");
  const Case cases[] = {
      {"relative", {{"link.lib", "out/lib.lib"}}},
      {"absolute", {{"link.lib", absolute}}},
      {"relative to the link's directory", {{"out/link.lib", "lib.lib"}}},
      {"a link to a link", {{"link.lib", "out/inner.lib"}, {"out/inner.lib", "lib.lib"}}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    mkdir(dir.file("out").c_str(), 0777);
    kvtest::write_file(dir.file("out/lib.lib"), lib.old_bytes);
    make_file(dir.file("b.o"), "bb", kT + 1);
    for (const auto &[name, target] : c.links) {
      std::string to = target == absolute ? dir.file("out/lib.lib") : target;
      ASSERT_EQ(symlink(to.c_str(), dir.file(name).c_str()), 0);
    }
    const std::string &name = c.links.front().first;
    auto before = kvtest::list_dir(dir.file("out"));
    auto r = run_kvlib(dir.path(), {"r", name, "b.o"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "  ==>  building archive '" + name + "'\n") << c.what;
    EXPECT_EQ(read_file(dir.file("out/lib.lib")), lib.new_bytes) << c.what;
    for (const auto &[link, target] : c.links)
      EXPECT_EQ(link_target(dir.file(link)), target == absolute ? dir.file("out/lib.lib") : target)
          << c.what;
    // Nothing is left beside the file: the temporary went with the rename.
    EXPECT_EQ(kvtest::list_dir(dir.file("out")), before) << c.what;
  }
}

TEST(Replacement, ALinkToNoFileYetCreatesTheFileItNames) {
  TempDir dir;
  mkdir(dir.file("out").c_str(), 0777);
  make_file(dir.file("b.o"), "b", kT);
  ASSERT_EQ(symlink("out/new.lib", dir.file("new.lib").c_str()), 0);
  auto r = run_kvlib(dir.path(), {"rq", "new.lib", "b.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(link_target(dir.file("new.lib")), "out/new.lib");
  EXPECT_EQ(read_file(dir.file("out/new.lib")).substr(0, 8), "!<arch>\n");
}

TEST(Replacement, TheNewArchiveKeepsTheOldOnesModeOwnerAndGroup) {
  for (mode_t mode : {mode_t(0640), mode_t(0444), mode_t(0600), mode_t(0664)}) {
    Library lib;
    ASSERT_EQ(chmod(lib.dir.file("lib.lib").c_str(), mode), 0);
    // Only root may give a file away; anyone may keep their own.
    bool root = geteuid() == 0;
    uid_t owner = root ? 1234 : geteuid();
    gid_t group = root ? 5678 : getegid();
    ASSERT_EQ(chown(lib.dir.file("lib.lib").c_str(), owner, group), 0);
    auto r = run_kvlib(lib.dir.path(), {"rq", "lib.lib", "b.o"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(lib.dir.file("lib.lib")), lib.new_bytes);
    struct stat status;
    ASSERT_EQ(stat(lib.dir.file("lib.lib").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
  }
}

TEST(Replacement, ANewArchiveGetsTheUmasksMode) {
  for (const char *umask_text : {"022", "077", "002"}) {
    TempDir dir;
    make_file(dir.file("b.o"), "b", kT);
    auto r = kvtest::run_shell(dir.path(), std::string("umask ") + umask_text + " && '" +
                                               kvtest::kvlib_program() + "' aq new.lib b.o");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(dir.file("new.lib")), 0666 & ~mode_t(strtol(umask_text, nullptr, 8)))
        << umask_text;
  }
}

// The shim refuses to create the temporary, as a directory the process may
// not write to does (which root, who runs CI, cannot be shown otherwise).
TEST(Replacement, ATemporaryThatCannotBeCreatedLeavesTheArchive) {
  Library lib;
  auto names = kvtest::list_dir(lib.dir.path());
  kvtest::RunOptions options;
  options.env = kvtest::shim_environment({"KVTEST_HOLD_FILE={GUID}", "KVTEST_FAIL_CREATE=1"});
  auto r = run_kvlib(lib.dir.path(), {"r", "lib.lib", "b.o"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  ==>  building archive 'lib.lib'\n");
  EXPECT_EQ(r.err, "  -->  error: Cannot create archive: 'lib.lib'\n");
  EXPECT_EQ(read_file(lib.dir.file("lib.lib")), lib.old_bytes);
  EXPECT_EQ(kvtest::list_dir(lib.dir.path()), names);

  // A link into a directory that does not exist: nowhere to put it.
  ASSERT_EQ(symlink("missing/lib.lib", lib.dir.file("dangling.lib").c_str()), 0);
  r = run_kvlib(lib.dir.path(), {"rq", "dangling.lib", "b.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "  -->  error: Cannot create archive: 'dangling.lib'\n");

  // Where the process really may not write (not as root, who may).
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(lib.dir.path().c_str(), 0555), 0);
    r = run_kvlib(lib.dir.path(), {"rq", "lib.lib", "b.o"});
    chmod(lib.dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  -->  error: Cannot create archive: 'lib.lib'\n");
    EXPECT_EQ(read_file(lib.dir.file("lib.lib")), lib.old_bytes);
  }
}

// An archive that is there but cannot be read is no new archive: replacing
// it by the new members alone would lose the others.
TEST(Replacement, AnArchiveThatCannotBeReadIsNotReplaced) {
  Library lib;
  for (const char *command : {"r", "a"}) {
    kvtest::RunOptions options;
    options.env = kvtest::shim_environment({"KVTEST_FAIL_OPEN=lib.lib"});
    auto r = run_kvlib(lib.dir.path(), {command, "lib.lib", "b.o"}, options);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, "  -->  error: cannot open archive: 'lib.lib'\n") << command;
    EXPECT_EQ(read_file(lib.dir.file("lib.lib")), lib.old_bytes) << command;
  }
}

// A circle of links, or a chain longer than the system follows (40 links),
// leads to no archive: no link of it may be replaced by a new archive.
TEST(Replacement, ACircleOfLinksOrTooLongAChainIsNoArchive) {
  Library lib;
  TempDir dir;
  make_file(dir.file("b.o"), "bb", kT + 1);
  ASSERT_EQ(symlink("b.lib", dir.file("a.lib").c_str()), 0);
  ASSERT_EQ(symlink("c.lib", dir.file("b.lib").c_str()), 0);
  ASSERT_EQ(symlink("a.lib", dir.file("c.lib").c_str()), 0);
  // The chain: l41.lib -> l40.lib -> ... -> l1.lib -> l0.lib, an archive.
  kvtest::write_file(dir.file("l0.lib"), lib.old_bytes);
  for (int i = 1; i <= 41; ++i)
    ASSERT_EQ(symlink(("l" + std::to_string(i - 1) + ".lib").c_str(),
                      dir.file("l" + std::to_string(i) + ".lib").c_str()),
              0);
  auto names = kvtest::list_dir(dir.path());
  for (const char *name : {"a.lib", "l41.lib"}) {
    for (const char *command : {"rq", "a", "d", "t", "x"}) {
      kvtest::expect_run(
          dir.path(), {command, name, "b.o"},
          {"", kvtest::error_line(std::string("cannot open archive: '") + name + "'"), 1},
          std::string(command) + " " + name);
    }
  }
  EXPECT_EQ(link_target(dir.file("a.lib")), "b.lib");
  EXPECT_EQ(link_target(dir.file("c.lib")), "a.lib");
  EXPECT_EQ(link_target(dir.file("l41.lib")), "l40.lib");
  EXPECT_EQ(read_file(dir.file("l0.lib")), lib.old_bytes);
  EXPECT_EQ(kvtest::list_dir(dir.path()), names);
  // Forty links are as many as the system follows: that chain leads to the
  // archive, which is replaced.
  auto r = run_kvlib(dir.path(), {"rq", "l40.lib", "b.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("l0.lib")), lib.new_bytes);
  EXPECT_EQ(link_target(dir.file("l40.lib")), "l39.lib");
}

} // namespace
