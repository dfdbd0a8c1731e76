//===- parallel_writers_test.cpp - Writers of one archive take turns ------===//
//
// Sixteen kvlib processes started at once on one archive, as make -j starts
// them for lib.a(member.o) rules, each replacing its own member and adding
// one more, over several rounds, half of which begin with no archive at all
// (so sixteen processes race to create it). Every member of every writer
// must be in the archive afterwards, once, with its latest bytes, and the
// index must lead to each member's symbol. Readers listing and extracting
// the archive meanwhile must only ever see a whole archive.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr int kWriters = 16;
constexpr int kRounds = 4;
constexpr int kReads = 40;
constexpr long kT = 1000000000;
const std::string kWaitingLine = "  ==>  waiting for another kvlib to finish writing 'lib.a'\n";

// The writer fixture with its symbol parallel_writer_000 renamed to
// parallel_writer_<id> (three digits), plus padding bytes that make each
// round's copy of a member a size of its own.
std::string writer_object(int id, int padding) {
  std::string object = read_file(kvtest::fixture("index/writer.o"));
  char digits[8];
  snprintf(digits, sizeof digits, "%03d", id);
  const std::string name = "parallel_writer_000";
  for (size_t at = object.find(name); at != std::string::npos; at = object.find(name, at + 1))
    object.replace(at + name.size() - 3, 3, digits);
  return object + std::string(size_t(padding), '\0');
}

std::string symbol(int id) {
  char text[32];
  snprintf(text, sizeof text, "parallel_writer_%03d", id);
  return text;
}

// Member names and sizes from kvlib's table of contents.
std::multimap<std::string, long> table_of_contents(const std::string &dir,
                                                   const std::string &archive = "lib.a") {
  auto r = run_kvlib(dir, {"t", archive});
  EXPECT_EQ(r.status, 0) << r.err;
  std::multimap<std::string, long> members;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    long size;
    char name[256];
    // "  %8ld   <24-character date>    <name>"
    if (line.size() > 40 && sscanf(line.c_str(), "%ld", &size) == 1 &&
        sscanf(line.c_str() + 39, "%255s", name) == 1)
      members.emplace(name, size);
  }
  return members;
}

TEST(ParallelWriters, EveryWritersMembersAreKept) {
  TempDir dir;
  mkdir(dir.file("readers").c_str(), 0777);
  std::set<std::string> written; // every member file's bytes, all rounds
  int extracted_files = 0;
  std::map<std::string, std::pair<long, int>> expected; // name: size, symbol id
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds start with no archive: every writer may be the creator.
    if (round % 2 == 0) {
      unlink(dir.file("lib.a").c_str());
      expected.clear();
    }
    std::string script = "k='" + kvtest::kvlib_program() + "'\n";
    // A reader listing or extracting the archive again and again while the
    // writers run.
    script += "(i=0; while [ $i -lt " + std::to_string(kReads) +
              " ]; do if [ $((i % 2)) = 0 ]; then \"$k\" t lib.a >readers/$i.out 2>readers/$i.err;"
              " else mkdir -p readers/x$i && (cd readers/x$i && \"$k\" x ../../lib.a"
              " >../$i.out 2>../$i.err); fi; echo $? >readers/$i.status; i=$((i+1)); done) &\n";
    for (int w = 0; w < kWriters; ++w) {
      std::string own = "w" + std::to_string(w) + ".o";
      std::string added = "r" + std::to_string(round) + "w" + std::to_string(w) + ".o";
      kvtest::make_file(dir.file(own), writer_object(900 + w, round), kT + round);
      kvtest::make_file(dir.file(added), writer_object(100 * round + w, 0), kT + round);
      expected[own] = {long(writer_object(900 + w, round).size()), 900 + w};
      written.insert(writer_object(900 + w, round));
      written.insert(writer_object(100 * round + w, 0));
      expected[added] = {long(writer_object(100 * round + w, 0).size()), 100 * round + w};
      script += "\"$k\" rq lib.a " + own + " " + added + " >writer." + std::to_string(w) +
                ".out 2>&1 &\n";
    }
    script += "wait\n";
    auto r = kvtest::run_shell(dir.path(), script);
    ASSERT_EQ(r.status, 0) << r.err;
    // A writer that waited for the others more than about a second says so
    // (a loaded machine); nothing else.
    for (int w = 0; w < kWriters; ++w) {
      std::string out = read_file(dir.file("writer." + std::to_string(w) + ".out"));
      EXPECT_TRUE(out == "" || out == kWaitingLine) << "round " << round << ", writer " << w
                                                    << ": " << out;
    }

    // Every member once, with this round's bytes.
    auto members = table_of_contents(dir.path());
    std::multimap<std::string, long> wanted;
    for (const auto &[name, entry] : expected)
      wanted.emplace(name, entry.first);
    EXPECT_EQ(members, wanted) << "round " << round;

    // The index leads to every member's symbol.
    auto nm = kvtest::run_program(dir.path(), "nm", {"--print-armap", "lib.a"});
    EXPECT_EQ(nm.status, 0) << nm.err;
    for (const auto &[name, entry] : expected)
      EXPECT_NE(nm.out.find(symbol(entry.second) + " in " + name + "\n"), std::string::npos)
          << "round " << round << ": " << name;

    // Each reading saw a whole archive, or (while it was being created) none;
    // what an extraction wrote is one of the members' bytes of some round.
    for (int i = 0; i < kReads; ++i) {
      std::string n = std::to_string(i);
      std::string status = read_file(dir.file("readers/" + n + ".status"));
      std::string err = read_file(dir.file("readers/" + n + ".err"));
      if (status == "0\n") {
        EXPECT_EQ(err, "") << "round " << round << ", reading " << i;
        std::string extracted = dir.file("readers/x" + n);
        if (i % 2 == 1) {
          for (const std::string &name : kvtest::list_dir(extracted)) {
            EXPECT_TRUE(written.count(read_file(extracted + "/" + name)))
                << "round " << round << ", reading " << i << ": " << name;
            ++extracted_files;
          }
        }
      } else
        EXPECT_EQ(err, std::string("  -->  error: cannot open archive: '") +
                           (i % 2 == 1 ? "../../lib.a" : "lib.a") + "'\n")
            << "round " << round << ", reading " << i;
    }
    kvtest::run_shell(dir.path(), "rm -rf readers/*");
    if (testing::Test::HasFailure())
      return;
  }
  EXPECT_GT(extracted_files, 0); // the readers did read
  // No lock file or temporary was left behind.
  for (const std::string &name : kvtest::list_dir(dir.path()))
    EXPECT_TRUE(name == "lib.a" || name == "readers" || name.ends_with(".o") ||
                name.starts_with("writer."))
        << name;
}

// A build wrapped in the user's own flock on the archive's directory or on
// the archive (a common pattern) meets no lock of kvlib's: it finishes.
TEST(ParallelWriters, AUsersOwnFlockDoesNotHoldKvlibUp) {
  struct Case {
    const char *locked;
    std::vector<std::string> args;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {".", {"rq", "new.lib", "m1.o"}, {"m1.o"}},
      {"lib.a", {"r", "lib.a", "m3.o"}, {"m1.o", "m2.o", "m3.o"}},
      {"lib.a", {"dq", "lib.a", "m1.o"}, {"m2.o"}},
      {"lib.a", {"aq", "lib.a", "m3.o"}, {"m1.o", "m2.o", "m3.o"}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    for (const char *name : {"m1.o", "m2.o", "m3.o"})
      kvtest::make_file(dir.file(name), writer_object(name[1] - '0', 0), kT);
    ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "m1.o", "m2.o"}).status, 0);
    auto names = kvtest::list_dir(dir.path());
    // kvlib's own lock file lies in the temporary directory while it runs.
    TempDir temporary;
    std::string command = "TMPDIR='" + temporary.path() + "' timeout 60 flock " + c.locked +
                          " '" + kvtest::kvlib_program() + "'";
    for (const std::string &arg : c.args)
      command += " " + arg;
    auto r = kvtest::run_shell(dir.path(), command);
    std::string what = std::string("flock ") + c.locked + " kvlib " + c.args[0];
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    std::multimap<std::string, long> members;
    for (const auto &[name, size] : table_of_contents(dir.path(), c.args[1]))
      members.emplace(name, 0);
    std::multimap<std::string, long> wanted;
    for (const std::string &name : c.members)
      wanted.emplace(name, 0);
    EXPECT_EQ(members, wanted) << what;
    // Nothing beside the archive.
    std::vector<std::string> now = kvtest::list_dir(dir.path());
    if (c.args[1] == "new.lib")
      now.erase(std::find(now.begin(), now.end(), "new.lib"));
    EXPECT_EQ(now, names) << what;
    EXPECT_EQ(kvtest::list_dir(temporary.path()), std::vector<std::string>{}) << what;
  }
}

// Starts kvlib with args in dir, its standard output and error going to
// the file log; returns its process id.
pid_t start_kvlib(const std::string &dir, const std::vector<std::string> &args,
                  const std::string &log) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    const std::string &kvlib = kvtest::kvlib_program();
    std::vector<char *> argv = {const_cast<char *>(kvlib.c_str())};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(kvlib.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// A writer that waits for another kvlib more than about a second says so,
// once, on standard error, and goes on when the other is done.
TEST(ParallelWriters, ALongWaitIsSaidOnce) {
  TempDir dir, logs;
  kvtest::make_file(dir.file("a.o"), writer_object(1, 0), kT);
  kvtest::make_file(dir.file("b.o"), writer_object(2, 0), kT);
  bool held = false, line_seen = false, still_waiting = false;
  pid_t second = -1;
  // The first writer is held (stopped) while it reads its member file, with
  // the lock taken; the second starts then, and must wait until the first
  // is let go.
  auto first = kvtest::run_held(
      dir.path(), {"rq", "lib.a", "a.o"}, {"KVTEST_HOLD_OPEN=a.o"},
      [&](int) {
        second = start_kvlib(dir.path(), {"rq", "lib.a", "b.o"}, logs.file("second"));
        for (int i = 0; i < 600 && !line_seen; ++i) {
          usleep(50000);
          line_seen = read_file(logs.file("second")) == kWaitingLine;
        }
        int status;
        still_waiting = waitpid(second, &status, WNOHANG) == 0;
      },
      &held);
  ASSERT_TRUE(held);
  ASSERT_GT(second, 0);
  int status = -1;
  waitpid(second, &status, 0);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(line_seen);
  EXPECT_TRUE(still_waiting);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(logs.file("second")), kWaitingLine);
  auto members = table_of_contents(dir.path());
  EXPECT_EQ(members, (std::multimap<std::string, long>{
                         {"a.o", long(writer_object(1, 0).size())},
                         {"b.o", long(writer_object(2, 0).size())}}));
}

} // namespace
