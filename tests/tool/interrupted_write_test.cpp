//===- interrupted_write_test.cpp - A long write stopped from outside -----===//
//
// kvlib writing a large archive or extracting a large member, stopped while
// the new file lies beside the old one under its braced-GUID name: by
// SIGINT (which reaches kvlib.exe under Wine as the console's Ctrl+C), and
// by a file system that fills up half way. No shim: the test watches the
// directory for the temporary and acts then, so the same test runs against
// kvlib.exe. Either way the temporary is deleted and the old file stays as
// it was.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using kvtest::error_line;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;
const std::regex kGuidName(
    R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");

// kvlib started in dir with args, its standard output and error going to
// files of a directory of their own.
struct Started {
  TempDir logs;
  pid_t pid;
  Started(const std::string &dir, const std::vector<std::string> &args) {
    const std::string &kvlib = kvtest::kvlib_program();
    std::vector<char *> argv = {const_cast<char *>(kvlib.c_str())};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string out = logs.file("out"), err = logs.file("err");
    pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDONLY);
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (chdir(dir.c_str()) != 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
          dup2(err_fd, 2) < 0)
        _exit(126);
      setenv("TZ", "UTC", 1);
      execv(kvlib.c_str(), argv.data());
      _exit(127);
    }
  }
  // Whether it still runs.
  bool running() { return waitpid(pid, &status_, WNOHANG) == 0; }
  kvtest::RunResult wait() {
    kvtest::RunResult result;
    if (waitpid(pid, &status_, 0) < 0 && errno != ECHILD)
      return result;
    result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    result.out = read_file(logs.file("out"));
    result.err = read_file(logs.file("err"));
    return result;
  }

private:
  int status_ = 0;
};

// The first braced-GUID name in dir, or "".
std::string temporary_in(const std::string &dir) {
  for (const std::string &name : kvtest::list_dir(dir))
    if (std::regex_match(name, kGuidName))
      return name;
  return "";
}

// The largest member a header holds (99,999,999 bytes), less one.
constexpr uint64_t kLargeMember = 99999998;

// Makes count files name0.bin... of kLargeMember zeros in dir (sparse
// files, made at once), whose copy keeps kvlib writing for a while; their
// names.
std::vector<std::string> large_members(const TempDir &dir, const std::string &name, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(name + std::to_string(i) + ".bin");
    kvtest::write_file(dir.file(names.back()), "");
    if (!kvtest::resize_file(dir.file(names.back()), kLargeMember))
      throw std::runtime_error("cannot make the large members");
  }
  return names;
}

// Waits for the first temporary in dir while kvlib runs; "" when it ended.
std::string wait_for_temporary(Started &kvlib, const std::string &dir) {
  std::string temporary;
  while (temporary.empty() && kvlib.running()) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    temporary = temporary_in(dir);
  }
  return temporary;
}

// A directory holding lib.a of two small members, and twenty large members
// (2 GB) to add.
struct LongWrite {
  TempDir dir;
  std::string old_bytes;
  std::vector<std::string> names;
  std::vector<std::string> args = {"rq", "lib.a"};
  LongWrite() {
    kvtest::copy_fixtures(dir.path(), {"index/abc.o", "index/main.o"}, kT);
    if (run_kvlib(dir.path(), {"rq", "lib.a", "abc.o", "main.o"}).status != 0)
      throw std::runtime_error("setup failed");
    old_bytes = read_file(dir.file("lib.a"));
    for (const std::string &name : large_members(dir, "zero", 20))
      args.push_back(name);
    names = kvtest::list_dir(dir.path());
  }
};

// SIGINT once the temporary is there: the run ends as a termination
// request, the temporary is deleted, the old archive stays.
TEST(InterruptedWrite, SigintWhileTheTemporaryIsWrittenLeavesTheOldArchive) {
  LongWrite w;
  Started kvlib(w.dir.path(), w.args);
  ASSERT_NE(wait_for_temporary(kvlib, w.dir.path()), "")
      << "kvlib ended before its temporary was seen";
  ASSERT_EQ(kill(kvlib.pid, SIGINT), 0);
  auto r = kvlib.wait();
  EXPECT_EQ(r.err, "[received a terminate signal]\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(w.dir.file("lib.a")), w.old_bytes);
  EXPECT_EQ(kvtest::list_dir(w.dir.path()), w.names);
}

// SIGINT while the first of four extracted files is written under its
// temporary name: the temporary is deleted, and every file is either as it
// was or, where its extraction finished before the signal arrived (Wine
// delivers the console's Ctrl+C late), the member whole; the last one is
// never reached.
TEST(InterruptedWrite, SigintDuringAnExtractionLeavesTheOldFiles) {
  TempDir dir;
  std::vector<std::string> args = {"rq", "lib.a"};
  for (const std::string &name : large_members(dir, "zero", 4))
    args.push_back(name);
  ASSERT_EQ(run_kvlib(dir.path(), args).status, 0);
  args[0] = "x";
  for (size_t i = 2; i < args.size(); ++i)
    kvtest::write_file(dir.file(args[i]), "before");
  std::vector<std::string> names = kvtest::list_dir(dir.path());
  Started kvlib(dir.path(), args);
  ASSERT_NE(wait_for_temporary(kvlib, dir.path()), "")
      << "kvlib ended before its temporary was seen";
  ASSERT_EQ(kill(kvlib.pid, SIGINT), 0);
  auto r = kvlib.wait();
  EXPECT_EQ(r.err, "[received a terminate signal]\n");
  EXPECT_EQ(r.status, 1);
  const std::string whole(kLargeMember, '\0');
  for (size_t i = 2; i < args.size(); ++i) {
    std::string bytes = read_file(dir.file(args[i]));
    EXPECT_TRUE(bytes == "before" || (i + 1 < args.size() && bytes == whole))
        << args[i] << ": " << bytes.size() << " bytes";
  }
  EXPECT_EQ(kvtest::list_dir(dir.path()), names);
}

// A file system that fills up while the new archive is written: the write
// fails part way through the members, and the run ends with the temporary
// deleted and the old archive whole. A small tmpfs, which only root may
// mount.
TEST(InterruptedWrite, AFileSystemThatFillsUpLeavesTheOldArchive) {
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempDir dir;
  const std::string full = dir.file("full");
  kvtest::make_directory(full);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  kvtest::copy_fixtures(full, {"index/abc.o", "index/main.o"}, kT);
  auto r = run_kvlib(full, {"rq", "lib.a", "abc.o", "main.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string old_bytes = read_file(full + "/lib.a");
  // Members from outside: 300 KB fits beside the old archive, 900 KB more
  // does not.
  kvtest::make_file(dir.file("a.bin"), std::string(300000, 'a'), kT);
  kvtest::make_file(dir.file("b.bin"), std::string(900000, 'b'), kT);
  std::vector<std::string> names = kvtest::list_dir(full);
  r = run_kvlib(full, {"rq", "lib.a", "../a.bin", "../b.bin"});
  std::string left = read_file(full + "/lib.a");
  std::vector<std::string> names_after = kvtest::list_dir(full);
  umount(full.c_str());
  EXPECT_EQ(r.out, "");
  // The library's report of the short write, then the writer's.
  EXPECT_EQ(r.err, ">> application error: pfwrite only wrote 0 elements; 1 were requested\n" +
                       error_line("Error writing archive"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(left == old_bytes) << "the old archive changed";
  EXPECT_EQ(names_after, names);
}

} // namespace
