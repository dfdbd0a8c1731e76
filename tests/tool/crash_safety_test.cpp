//===- crash_safety_test.cpp - The old archive survives every failed write ===//
//
// A write that fails half-way (the file-size limit), one that fails only when
// the new archive is closed, a write that fails at every byte offset of the
// new archive in turn, and signals delivered at many points while the new
// archive is being written: each time the old archive must still be under
// its name byte for byte, with no braced-GUID temporary left behind. SIGKILL,
// which no handler sees, at many points: the archive's name holds the old
// archive or the whole new one, never a part.
//
// The hold shim (tests/shim/hold_write.cpp) is preloaded to stop or fail
// kvlib at a chosen byte. In a sanitizer build ASan wants its runtime first
// in the library list; the shim goes first, which ASan accepts once told not
// to verify the order.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// An archive of a few members and a replacement file; the rewrite is about
// 40 KB, written in many pieces.
struct Rewrite {
  TempDir dir;
  std::string old_bytes;
  Rewrite() {
    for (int i = 0; i < 6; ++i)
      kvtest::make_file(dir.file("member_with_a_long_name_" + std::to_string(i) + ".o"),
                        std::string(5000 + i, char('a' + i)), kT);
    kvtest::make_file(dir.file("b.o"), "b", kT);
    std::vector<std::string> args = {"aq", "lib.lib", "b.o"};
    for (int i = 0; i < 6; ++i)
      args.push_back("member_with_a_long_name_" + std::to_string(i) + ".o");
    if (run_kvlib(dir.path(), args).status != 0)
      throw std::runtime_error("setup failed");
    old_bytes = read_file(dir.file("lib.lib"));
    kvtest::make_file(dir.file("b.o"), std::string(3001, 'B'), kT + 1);
  }
  std::vector<std::string> files_before() const {
    std::vector<std::string> names = kvtest::list_dir(dir.path());
    return names;
  }
  void expect_old_archive_unchanged(const std::vector<std::string> &names, const std::string &what) {
    EXPECT_EQ(read_file(dir.file("lib.lib")), old_bytes) << what;
    EXPECT_EQ(kvtest::list_dir(dir.path()), names) << what;
  }
};

// The environment that preloads the hold shim for the new archive, which is
// written under a braced-GUID temporary name.
std::vector<std::string> shim_environment() {
  return kvtest::shim_environment({"KVTEST_HOLD_FILE={GUID}"});
}

const std::regex kGuidName(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");

TEST(CrashSafety, WriteFailingHalfWayLeavesTheOldArchive) {
  for (long long limit : {0LL, 9LL, 200LL, 5000LL, 20000LL, 30000LL}) {
    Rewrite w;
    auto names = w.files_before();
    kvtest::RunOptions options;
    options.file_size_limit = limit;
    auto r = run_kvlib(w.dir.path(), {"r", "lib.lib", "b.o"}, options);
    EXPECT_EQ(r.status, 1) << limit;
    EXPECT_EQ(r.out, "  ==>  building archive 'lib.lib'\n") << limit;
    // The last line names the failure; the checked writes report theirs first.
    EXPECT_TRUE(r.err.ends_with("  -->  error: Error writing archive\n") ||
                r.err.ends_with("  -->  error: Cannot write archive: 'lib.lib'\n"))
        << limit << ": " << r.err;
    w.expect_old_archive_unchanged(names, "limit " + std::to_string(limit));
  }
}

// The whole new archive fits the stream's buffer, so the only failing write
// is the flush when the archive is closed.
TEST(CrashSafety, WriteFailingOnlyAtCloseLeavesTheOldArchive) {
  TempDir dir;
  kvtest::make_file(dir.file("a.o"), "small", kT);
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "lib.lib", "a.o"}).status, 0);
  std::string old_bytes = read_file(dir.file("lib.lib"));
  kvtest::make_file(dir.file("a.o"), std::string(300, 'n'), kT + 1);
  kvtest::RunOptions options;
  options.file_size_limit = 100;
  auto r = run_kvlib(dir.path(), {"rq", "lib.lib", "a.o"}, options);
  EXPECT_EQ(r.err, "  -->  error: Cannot write archive: 'lib.lib'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("lib.lib")), old_bytes);
  EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"a.o", "lib.lib"}));
}

// Runs kvlib with the hold shim and the hold setting given (such as
// KVTEST_HOLD_AFTER=n: it stops itself at its first write past n bytes of
// the new archive); then calls at_hold (which may send signals) and lets it
// continue. Returns the exit status, or 128 + the signal that ended it; out
// and err receive what it printed.
int run_held(const std::string &dir, const std::vector<std::string> &args,
             const std::string &hold, const std::function<void(pid_t)> &at_hold,
             std::string *out, std::string *err, bool *was_held) {
  kvtest::RunResult r =
      kvtest::run_held(dir, args, {"KVTEST_HOLD_FILE={GUID}", hold}, at_hold, was_held);
  *out = r.out;
  *err = r.err;
  return r.status;
}

std::string hold_after(long long bytes) { return "KVTEST_HOLD_AFTER=" + std::to_string(bytes); }

TEST(CrashSafety, TerminationRequestsWhileWritingLeaveTheOldArchive) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    for (long long point : {0LL, 8LL, 100LL, 7000LL, 25000LL}) {
      Rewrite w;
      auto names = w.files_before();
      std::string out, err;
      bool held = false;
      bool old_in_place = false;
      int temporaries = 0;
      int status = run_held(
          w.dir.path(), {"r", "lib.lib", "b.o"}, hold_after(point),
          [&](pid_t pid) {
            // Held mid-write: the archive's name holds the old archive, and
            // the partial new one lies beside it under a braced GUID name.
            old_in_place = read_file(w.dir.file("lib.lib")) == w.old_bytes;
            for (const auto &name : kvtest::list_dir(w.dir.path()))
              if (std::regex_match(name, kGuidName))
                ++temporaries;
            kill(pid, signal_number);
          },
          &out, &err, &held);
      std::string what = strsignal(signal_number) + (" at " + std::to_string(point));
      ASSERT_TRUE(held) << what;
      EXPECT_TRUE(old_in_place) << what;
      EXPECT_EQ(temporaries, 1) << what;
      EXPECT_EQ(status, 1) << what;
      EXPECT_EQ(err, "[received a terminate signal]\n") << what;
      EXPECT_EQ(out, "  ==>  building archive 'lib.lib'\n") << what;
      w.expect_old_archive_unchanged(names, what);
    }
  }
}

TEST(CrashSafety, FatalSignalsPrintTheReportAndLeaveTheOldArchive) {
  const std::pair<int, const char *> cases[] = {
      {SIGSEGV, "experienced a segmentation fault"},
      {SIGILL, "executed an illegal instruction"},
      {SIGFPE, "received a floating point exception"},
      {SIGABRT, "aborted"},
  };
  for (const auto &[signal_number, description] : cases) {
    Rewrite w;
    auto names = w.files_before();
    std::string out, err;
    bool held = false;
    int status = run_held(
        w.dir.path(), {"rq", "lib.lib", "b.o"}, hold_after(12000),
        [&](pid_t pid) { kill(pid, signal_number); }, &out, &err, &held);
    ASSERT_TRUE(held) << description;
    EXPECT_EQ(status, 1) << description;
    EXPECT_EQ(err, std::string("\nINTERNAL ERROR: ") + description +
                       "\n\n\nThis is a serious problem.  Please contact Customer\n"
                       "Support with this message and a copy of the input file\n"
                       "and help us to continue to make the tools more robust.\n\n")
        << description;
    w.expect_old_archive_unchanged(names, description);
  }
}

// A signal that arrives once the new archive is in place (held right after
// the rename) says so after its report: the old archive is gone, not put
// back.
TEST(CrashSafety, ASignalAfterTheRenameSaysTheNewArchiveIsInPlace) {
  std::string new_bytes;
  {
    Rewrite done;
    ASSERT_EQ(run_kvlib(done.dir.path(), {"rq", "lib.lib", "b.o"}).status, 0);
    new_bytes = read_file(done.dir.file("lib.lib"));
  }
  const std::string in_place = "  ==>  the new archive 'lib.lib' is in place\n";
  const std::pair<int, std::string> cases[] = {
      {SIGTERM, "[received a terminate signal]\n"},
      {SIGHUP, "[received a terminate signal]\n"},
      {SIGSEGV, "\nINTERNAL ERROR: experienced a segmentation fault\n\n\n"
                "This is a serious problem.  Please contact Customer\n"
                "Support with this message and a copy of the input file\n"
                "and help us to continue to make the tools more robust.\n\n"},
  };
  for (const auto &[signal_number, report] : cases) {
    Rewrite w;
    auto names = w.files_before();
    bool held = false;
    auto r = kvtest::run_held(
        w.dir.path(), {"rq", "lib.lib", "b.o"}, {"KVTEST_HOLD_RENAME=1"},
        [&](pid_t pid) { kill(pid, signal_number); }, &held);
    ASSERT_TRUE(held) << strsignal(signal_number);
    EXPECT_EQ(r.status, 1) << strsignal(signal_number);
    EXPECT_EQ(r.err, report + in_place) << strsignal(signal_number);
    EXPECT_EQ(read_file(w.dir.file("lib.lib")), new_bytes) << strsignal(signal_number);
    EXPECT_EQ(kvtest::list_dir(w.dir.path()), names) << strsignal(signal_number);
  }
}

TEST(CrashSafety, ANewArchiveInterruptedLeavesNothing) {
  TempDir dir;
  kvtest::make_file(dir.file("a.o"), std::string(9000, 'a'), kT);
  std::string out, err;
  bool held = false;
  int status = run_held(
      dir.path(), {"aq", "lib.lib", "a.o"}, hold_after(5000), [](pid_t pid) { kill(pid, SIGTERM); },
      &out, &err, &held);
  ASSERT_TRUE(held);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"a.o"}));
}

// A rewrite of a small archive (about 800 bytes): an object file, so that
// a symbol index comes first, a long name, so that a name table follows,
// and a member replaced by a file of odd length, so that a pad byte is
// written.
struct SmallRewrite {
  TempDir dir;
  std::string old_bytes;
  std::vector<std::string> names;
  SmallRewrite() {
    kvtest::make_file(dir.file("abs.o"), read_file(kvtest::fixture("index/abs.o")), kT);
    kvtest::make_file(dir.file("notes_with_a_long_name.txt"), std::string(101, 'n'), kT);
    kvtest::make_file(dir.file("b.o"), "b", kT);
    if (run_kvlib(dir.path(), {"aq", "lib.lib", "abs.o", "notes_with_a_long_name.txt", "b.o"})
            .status != 0)
      throw std::runtime_error("setup failed");
    old_bytes = read_file(dir.file("lib.lib"));
    kvtest::make_file(dir.file("b.o"), std::string(51, 'B'), kT + 1);
    names = kvtest::list_dir(dir.path());
  }
};

enum class Fault { ShortWrite, FileSizeLimit };

struct OffsetCase {
  Fault fault;
  int shard; // the offsets congruent to shard modulo kShards
};
constexpr int kShards = 2;

class EveryWriteOffset : public testing::TestWithParam<OffsetCase> {};

// The write fails at byte n of the new archive, for every n from 0 to its
// length: either the stdio write that reaches byte n comes back short (a
// full disk, seen by the write call that meets it) or the file-size limit
// is n (seen by the system call, mostly when the stream is flushed at
// close). One directory serves every offset: after each failure the old
// archive must be exactly as it was.
TEST_P(EveryWriteOffset, LeavesTheOldArchive) {
  const OffsetCase &c = GetParam();
  // The length of the new archive, from a rewrite that is let finish.
  size_t new_length;
  {
    SmallRewrite done;
    ASSERT_EQ(run_kvlib(done.dir.path(), {"rq", "lib.lib", "b.o"}).status, 0);
    new_length = read_file(done.dir.file("lib.lib")).size();
    ASSERT_GT(new_length, 600u);
    ASSERT_LT(new_length, 2048u);
  }
  SmallRewrite w;
  std::vector<std::string> failures;
  for (size_t n = size_t(c.shard); n < new_length; n += kShards) {
    kvtest::RunOptions options;
    if (c.fault == Fault::ShortWrite) {
      options.env = shim_environment();
      options.env.push_back("KVTEST_FAIL_AFTER=" + std::to_string(n));
    } else {
      options.file_size_limit = (long long)n;
    }
    auto r = run_kvlib(w.dir.path(), {"rq", "lib.lib", "b.o"}, options);
    bool unchanged = read_file(w.dir.file("lib.lib")) == w.old_bytes &&
                    kvtest::list_dir(w.dir.path()) == w.names;
    bool reported = r.status == 1 && r.err.find("  -->  error: ") != std::string::npos;
    if (!unchanged || !reported)
      failures.push_back("byte " + std::to_string(n) + ": status " + std::to_string(r.status) +
                         (unchanged ? "" : ", old archive changed") + ", err: " + r.err);
    if (failures.size() > 5)
      break;
  }
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);

  // A fault just past the end is never met: the rewrite then succeeds.
  if (c.shard == 0) {
    kvtest::RunOptions options;
    if (c.fault == Fault::ShortWrite) {
      options.env = shim_environment();
      options.env.push_back("KVTEST_FAIL_AFTER=" + std::to_string(new_length));
    } else {
      options.file_size_limit = (long long)new_length;
    }
    auto r = run_kvlib(w.dir.path(), {"rq", "lib.lib", "b.o"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(w.dir.file("lib.lib")).size(), new_length);
  }
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, EveryWriteOffset,
                         testing::Values(OffsetCase{Fault::ShortWrite, 0},
                                         OffsetCase{Fault::ShortWrite, 1},
                                         OffsetCase{Fault::FileSizeLimit, 0},
                                         OffsetCase{Fault::FileSizeLimit, 1}),
                         [](const testing::TestParamInfo<OffsetCase> &info) {
                           return std::string(info.param.fault == Fault::ShortWrite
                                                  ? "ShortWrite"
                                                  : "FileSizeLimit") +
                                  std::to_string(info.param.shard);
                         });

// SIGTERM, SIGINT and SIGHUP at many points of a 33 KB rewrite: every 1200
// bytes, each signal starting at its own offset so that together they hit
// a point about every 400 bytes, headers and block copies alike.
TEST(CrashSafety, TerminationAtManyPointsLeavesTheOldArchive) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  long long new_length;
  {
    Rewrite done;
    ASSERT_EQ(run_kvlib(done.dir.path(), {"rq", "lib.lib", "b.o"}).status, 0);
    new_length = (long long)read_file(done.dir.file("lib.lib")).size();
  }
  Rewrite w;
  auto names = w.files_before();
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    for (long long point = 400 * i; point < new_length; point += 1200) {
      std::string out, err;
      bool held = false;
      int status = run_held(
          w.dir.path(), {"rq", "lib.lib", "b.o"}, hold_after(point),
          [&](pid_t pid) { kill(pid, signals[i]); }, &out, &err, &held);
      std::string what = strsignal(signals[i]) + (" at " + std::to_string(point));
      ASSERT_TRUE(held) << what;
      EXPECT_EQ(status, 1) << what;
      EXPECT_EQ(err, "[received a terminate signal]\n") << what;
      w.expect_old_archive_unchanged(names, what);
      ++runs;
      if (testing::Test::HasFailure())
        return;
    }
  }
  EXPECT_GE(runs, 80);
}

} // namespace

namespace {

// SIGKILL, which no handler sees: while the member file's symbols are read
// (before anything of the new archive is written), and every 300 bytes of a
// 33 KB rewrite. The archive's name must hold the old archive or the whole
// new one, and at most the one temporary the process was writing may be left
// beside it.
TEST(CrashSafety, KillAtManyPointsLeavesTheOldOrTheNewArchive) {
  std::string new_bytes;
  {
    Rewrite done;
    ASSERT_EQ(run_kvlib(done.dir.path(), {"rq", "lib.lib", "b.o"}).status, 0);
    new_bytes = read_file(done.dir.file("lib.lib"));
  }
  std::vector<std::string> holds = {"KVTEST_HOLD_OPEN=b.o"};
  for (long long point = 0; point < (long long)new_bytes.size(); point += 300)
    holds.push_back(hold_after(point));

  Rewrite w;
  auto names = w.files_before();
  int kept_old = 0;
  for (const std::string &hold : holds) {
    std::string out, err;
    bool held = false;
    int status = run_held(
        w.dir.path(), {"rq", "lib.lib", "b.o"}, hold, [](pid_t pid) { kill(pid, SIGKILL); }, &out,
        &err, &held);
    ASSERT_TRUE(held) << hold;
    EXPECT_EQ(status, 128 + SIGKILL) << hold;
    std::string now = read_file(w.dir.file("lib.lib"));
    EXPECT_TRUE(now == w.old_bytes || now == new_bytes) << hold;
    kept_old += now == w.old_bytes;
    int temporaries = 0;
    for (const auto &name : kvtest::list_dir(w.dir.path())) {
      if (!std::regex_match(name, kGuidName))
        continue;
      ++temporaries;
      unlink(w.dir.file(name).c_str());
    }
    EXPECT_LE(temporaries, 1) << hold;
    EXPECT_EQ(kvtest::list_dir(w.dir.path()), names) << hold;
    // The next point starts from the old archive again.
    kvtest::write_file(w.dir.file("lib.lib"), w.old_bytes);
    if (testing::Test::HasFailure())
      return;
  }
  EXPECT_GE(holds.size(), 100u);
  // Every stop lies before the new archive's last bytes leave the process.
  EXPECT_EQ(kept_old, int(holds.size()));
}

} // namespace
