//===- extraction_test.cpp - Extracted files are whole or not there -------===//
//
// Each member is written under a braced-GUID temporary beside its file and
// renamed into place once whole: a failed extraction (a full disk, the
// file-size limit, a signal) leaves no partial file, an existing file stays
// as it was until its replacement is complete, and the error names the file
// and the system's reason. Extracted files keep the modes they had.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using kvtest::error_line;
using kvtest::make_file;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;
const std::string kBig(200000, 'B'); // written in one piece, larger than every limit below

// A directory holding lib.a with big.o and small.o, and big.o as it stood
// before (which an extraction must leave whole when it fails).
struct Library {
  TempDir dir;
  Library() {
    make_file(dir.file("big.o"), kBig, kT);
    make_file(dir.file("small.o"), "small", kT);
    if (run_kvlib(dir.path(), {"rq", "lib.a", "big.o", "small.o"}).status != 0)
      throw std::runtime_error("setup failed");
    make_file(dir.file("big.o"), "the big.o before", kT);
    unlink(dir.file("small.o").c_str());
  }
  // No file but those named, and big.o as it was.
  void expect_untouched(const std::vector<std::string> &names, const std::string &what) const {
    EXPECT_EQ(read_file(dir.file("big.o")), "the big.o before") << what;
    EXPECT_EQ(kvtest::list_dir(dir.path()), names) << what;
  }
};

mode_t mode_of(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(Extraction, AFailedWriteLeavesNoPartialFileAndTheOldOneWhole) {
  struct Case {
    const char *what;
    kvtest::RunOptions options;
    std::string reason;
  };
  kvtest::RunOptions size_limit;
  size_limit.file_size_limit = 4096;
  kvtest::RunOptions full_disk;
  full_disk.env = kvtest::shim_environment({"KVTEST_HOLD_FILE={GUID}", "KVTEST_FAIL_AFTER=70000"});
  const Case cases[] = {
      {"file-size limit", size_limit, "File too large"},
      {"full disk", full_disk, "No space left on device"},
  };
  for (const Case &c : cases) {
    Library lib;
    // Over an existing file, and as a new file in another directory.
    auto r = run_kvlib(lib.dir.path(), {"xv", "lib.a", "small.o", "big.o"}, c.options);
    EXPECT_EQ(r.out, "  ==>  extract 'big.o'\n") << c.what;
    EXPECT_EQ(r.err, error_line("cannot write 'big.o': " + c.reason)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    lib.expect_untouched({"big.o", "lib.a"}, c.what);
    mkdir(lib.dir.file("out").c_str(), 0755);
    r = run_kvlib(lib.dir.path(), {"x", "lib.a", "out/big.o"}, c.options);
    EXPECT_EQ(r.err, error_line("cannot write 'out/big.o': " + c.reason)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(kvtest::list_dir(lib.dir.file("out")), std::vector<std::string>{}) << c.what;
  }
}

// A file system that is really full: a small tmpfs, which only root may
// mount.
TEST(Extraction, AFullFileSystemLeavesNoPartialFile) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  Library lib;
  const std::string mount_point = lib.dir.file("full");
  mkdir(mount_point.c_str(), 0755);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  make_file(mount_point + "/big.o", "the big.o before", kT);
  auto r = run_kvlib(lib.dir.path(), {"x", "lib.a", "full/big.o"});
  std::string left = read_file(mount_point + "/big.o");
  std::vector<std::string> names = kvtest::list_dir(mount_point);
  umount(mount_point.c_str());
  EXPECT_EQ(r.err, error_line("cannot write 'full/big.o': No space left on device"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(left, "the big.o before");
  EXPECT_EQ(names, std::vector<std::string>{"big.o"});
}

TEST(Extraction, ATerminationRequestLeavesNoPartialFile) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    Library lib;
    bool held = false;
    auto r = kvtest::run_held(
        lib.dir.path(), {"x", "lib.a", "big.o"},
        {"KVTEST_HOLD_FILE={GUID}", "KVTEST_HOLD_AFTER=1000"},
        [&](int pid) {
          // Held mid-write: the partial file lies beside big.o.
          EXPECT_EQ(kvtest::list_dir(lib.dir.path()).size(), 3u);
          kill(pid, signal_number);
        },
        &held);
    ASSERT_TRUE(held);
    EXPECT_EQ(r.err, "[received a terminate signal]\n");
    EXPECT_EQ(r.status, 1);
    lib.expect_untouched({"big.o", "lib.a"}, strsignal(signal_number));
  }
}

// An existing file keeps its mode, and its owner and group where the process
// may set them; a new file gets 0666 less the umask. A file the process may
// not write is not replaced (root may write any).
TEST(Extraction, ModesAreAsAWriteWouldLeaveThem) {
  Library lib;
  for (const char *umask_text : {"022", "077"}) {
    unlink(lib.dir.file("small.o").c_str());
    auto r = kvtest::run_shell(lib.dir.path(), std::string("umask ") + umask_text + " && '" +
                                                   kvtest::kvlib_program() + "' x lib.a small.o");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode_of(lib.dir.file("small.o")), 0666 & ~mode_t(strtol(umask_text, nullptr, 8)))
        << umask_text;
  }
  bool root = geteuid() == 0;
  for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0444)}) {
    make_file(lib.dir.file("small.o"), "before", kT);
    ASSERT_EQ(chmod(lib.dir.file("small.o").c_str(), mode), 0);
    uid_t owner = root ? 1234 : geteuid();
    gid_t group = root ? 5678 : getegid();
    ASSERT_EQ(chown(lib.dir.file("small.o").c_str(), owner, group), 0);
    auto r = run_kvlib(lib.dir.path(), {"x", "lib.a", "small.o"});
    bool writable = root || (mode & 0200);
    EXPECT_EQ(r.status, writable ? 0 : 1) << std::oct << mode;
    EXPECT_EQ(r.err, writable ? "" : error_line("cannot create 'small.o': Permission denied"))
        << std::oct << mode;
    EXPECT_EQ(read_file(lib.dir.file("small.o")), writable ? "small" : "before")
        << std::oct << mode;
    struct stat status;
    ASSERT_EQ(stat(lib.dir.file("small.o").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
  }
}

// A symbolic link leads to the file written, and stays; a FIFO, which no
// rename may replace, takes the bytes itself.
TEST(Extraction, LinksAndFifosAreWrittenThrough) {
  Library lib;
  mkdir(lib.dir.file("real").c_str(), 0755);
  make_file(lib.dir.file("real/small.o"), "before", kT);
  ASSERT_EQ(symlink("real/small.o", lib.dir.file("small.o").c_str()), 0);
  auto r = run_kvlib(lib.dir.path(), {"x", "lib.a", "small.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(lib.dir.file("real/small.o")), "small");
  char target[64] = {};
  EXPECT_GT(readlink(lib.dir.file("small.o").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/small.o");
  EXPECT_EQ(kvtest::list_dir(lib.dir.file("real")), std::vector<std::string>{"small.o"});

  unlink(lib.dir.file("small.o").c_str());
  ASSERT_EQ(mkfifo(lib.dir.file("small.o").c_str(), 0644), 0);
  r = kvtest::run_shell(lib.dir.path(), std::string("cat small.o >got & '") + kvtest::kvlib_program() +
                                            "' x lib.a small.o; status=$?; wait; exit $status");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(lib.dir.file("got")), "small");
  struct stat status;
  ASSERT_EQ(lstat(lib.dir.file("small.o").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A member whose data the archive does not hold whole (the archive was cut
// short): nothing is written for it.
TEST(Extraction, AMemberTheArchiveDoesNotHoldWholeIsNotWritten) {
  TempDir dir;
  std::string member = kvtest::member("c.o/", kT, "0123456789");
  kvtest::write_file(dir.file("cut.a"), "!<arch>\n" + member.substr(0, member.size() - 4));
  kvtest::expect_run(
      dir.path(), {"x", "cut.a"},
      {"", error_line("cannot read 'c.o' from 'cut.a': the archive ends within its data"), 1},
      "cut");
  EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"cut.a"});
}

} // namespace
