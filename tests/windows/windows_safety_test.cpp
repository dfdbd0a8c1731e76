//===- windows_safety_test.cpp - The old archive stays whole on Windows ---===//
//
// kvlib.exe started as Windows programs start it (CreateProcessW), meeting
// what other Windows programs do to it and its files: a member file or the
// archive held open without sharing, a reader (an indexer, a virus scanner)
// holding the archive open while kvlib replaces it, attributes on the
// archive, an end from outside, a closed pipe, and sixteen writers of one
// archive at once. Each time the archive is the old one, whole, or the new
// one, and no temporary is left beside it (but by an end from outside).
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest_win32.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using kvtest::error_line;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// Opens path for reading with the given sharing, as another program would.
struct Holder {
  HANDLE handle;
  Holder(const std::string &path, DWORD sharing)
      : handle(CreateFileW(kvtest::wide(path).c_str(), GENERIC_READ, sharing, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { release(); }
  void release() {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

// A directory with lib.a holding abc.o and main.o, and two more object
// files to add.
struct Library {
  TempDir dir;
  std::string bytes;
  Library() {
    kvtest::copy_fixtures(dir.path(), {"index/abc.o", "index/main.o", "index/dup.o"}, kT);
    kvtest::make_file(dir.file("helper.o"), read_file(kvtest::fixture("index/helper-i386.o")),
                      kT);
    if (run_kvlib(dir.path(), {"rq", "lib.a", "abc.o", "main.o"}).status != 0)
      throw std::runtime_error("setup failed");
    bytes = read_file(dir.file("lib.a"));
  }
  std::vector<std::string> names() const {
    return {"abc.o", "dup.o", "helper.o", "lib.a", "main.o"};
  }
};

// A member file that another program holds without sharing cannot be read:
// the run ends once the temporary exists, naming the file, and the old
// archive stays as it was with nothing beside it. The members before it
// were read already (a large one among them).
TEST(WindowsSafety, AMemberFileHeldWithoutSharingLeavesTheOldArchive) {
  Library lib;
  kvtest::make_file(lib.dir.file("big.o"), std::string(3 << 20, 'B'), kT);
  Holder holder(lib.dir.file("helper.o"), 0);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  auto r = run_kvlib(lib.dir.path(), {"rq", "lib.a", "dup.o", "big.o", "helper.o"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, error_line("Cannot open file: 'helper.o'"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes);
  std::vector<std::string> names = lib.names();
  names.insert(names.begin() + 1, "big.o");
  EXPECT_EQ(kvtest::list_dir(lib.dir.path()), names);
}

// A reader that holds the archive open without delete sharing keeps
// Windows from replacing it. kvlib tries again for about two seconds: when
// the reader lets go in that time the new archive takes the old one's place;
// when it does not, the run ends with the old archive whole and the
// temporary deleted.
TEST(WindowsSafety, AReaderHoldingTheArchiveDelaysTheReplacement) {
  Library reference;
  ASSERT_EQ(run_kvlib(reference.dir.path(), {"rq", "lib.a", "dup.o"}).status, 0);
  const std::string replaced = read_file(reference.dir.file("lib.a"));

  {
    Library lib;
    Holder reader(lib.dir.file("lib.a"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
    auto start = std::chrono::steady_clock::now();
    auto r = run_kvlib(lib.dir.path(), {"rq", "lib.a", "dup.o"});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.err, error_line("Cannot create archive: 'lib.a'"));
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(seconds, 1.5) << "kvlib gave up without trying again";
    reader.release();
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes);
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), lib.names());
  }
  {
    Library lib;
    Holder reader(lib.dir.file("lib.a"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
    kvtest::ChildProcess kvlib(lib.dir.path(), kvtest::kvlib_program(), {"rq", "lib.a", "dup.o"});
    EXPECT_FALSE(kvlib.wait_for(700)) << "the archive was replaced while a reader held it";
    reader.release();
    auto r = kvlib.wait();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), replaced);
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), lib.names());
  }
}

// An archive that another program holds without sharing cannot be read:
// no command replaces it by the new members alone, which would lose the
// others.
TEST(WindowsSafety, AnArchiveHeldWithoutSharingIsNotReplaced) {
  Library lib;
  Holder holder(lib.dir.file("lib.a"), 0);
  ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
  for (const char *command : {"r", "a", "t", "x"}) {
    auto r = run_kvlib(lib.dir.path(), {command, "lib.a", "dup.o"});
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, error_line("cannot open archive: 'lib.a'")) << command;
    EXPECT_EQ(r.status, 1) << command;
  }
  holder.release();
  EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes);
  EXPECT_EQ(kvtest::list_dir(lib.dir.path()), lib.names());
}

// The replacement keeps the old archive's attributes (read-only and hidden
// among them), and a read-only archive is replaced like any other.
TEST(WindowsSafety, TheNewArchiveKeepsTheOldOnesAttributes) {
  Library reference;
  ASSERT_EQ(run_kvlib(reference.dir.path(), {"rq", "lib.a", "dup.o"}).status, 0);
  Library lib;
  const std::wstring archive = kvtest::wide(lib.dir.file("lib.a"));
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(archive.c_str(), kept));
  auto r = run_kvlib(lib.dir.path(), {"rq", "lib.a", "dup.o"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(GetFileAttributesW(archive.c_str()) & kept, kept);
  SetFileAttributesW(archive.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(lib.dir.file("lib.a")), read_file(reference.dir.file("lib.a")));
  EXPECT_EQ(kvtest::list_dir(lib.dir.path()), lib.names());
}

// kvlib.exe ended from outside at once (TerminateProcess, as the task
// manager or a build tool's timeout ends it) while it writes: the archive's
// name holds the old archive, whole; at most the one temporary is left.
TEST(WindowsSafety, AWriterEndedFromOutsideLeavesTheOldArchive) {
  Library lib;
  std::vector<std::string> args = {"rq", "lib.a"};
  for (int i = 0; i < 20; ++i) {
    args.push_back("zero" + std::to_string(i) + ".bin");
    kvtest::write_file(lib.dir.file(args.back()), "");
    ASSERT_TRUE(kvtest::resize_file(lib.dir.file(args.back()), 99999998));
  }
  std::vector<std::string> before = kvtest::list_dir(lib.dir.path());
  kvtest::ChildProcess kvlib(lib.dir.path(), kvtest::kvlib_program(), args);
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (const std::string &name : kvtest::list_dir(lib.dir.path()))
      if (name.size() == 38 && name.front() == '{' && name.back() == '}')
        found.push_back(name);
    return found;
  };
  while (temporaries().empty() && !kvlib.wait_for(0))
    Sleep(1);
  ASSERT_FALSE(kvlib.wait_for(0)) << "kvlib ended before its temporary was seen";
  kvlib.terminate();
  kvlib.wait();
  EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes);
  std::vector<std::string> left = temporaries();
  EXPECT_LE(left.size(), 1u);
  std::vector<std::string> after = kvtest::list_dir(lib.dir.path());
  for (const std::string &name : left)
    after.erase(std::find(after.begin(), after.end(), name));
  EXPECT_EQ(after, before);
}

// Standard output a pipe whose reader has gone: kvlib ends at once and
// quietly with status 1 (Windows has no SIGPIPE), and an archive it was
// writing is abandoned, the old one staying.
TEST(WindowsSafety, AClosedPipeOnStandardOutputEndsTheRunQuietly) {
  Library lib;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"t", "lib.a"}, std::vector<std::string>{"rv", "lib.a", "dup.o"}}) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE reader, writer;
    ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
    CloseHandle(reader);
    TempDir logs;
    kvtest::write_file(logs.file("err"), "");
    HANDLE err = CreateFileW(kvtest::wide(logs.file("err")).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer;
    startup.hStdError = err;
    std::vector<std::string> line = {kvtest::kvlib_program()};
    line.insert(line.end(), args.begin(), args.end());
    std::wstring command = kvtest::command_line(line);
    std::wstring directory = kvtest::wide(lib.dir.path());
    PROCESS_INFORMATION info = {};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.c_str(), &startup, &info);
    CloseHandle(writer);
    CloseHandle(err);
    ASSERT_TRUE(started);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(info.hProcess, &status);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(status, 1u) << args[0];
    EXPECT_EQ(read_file(logs.file("err")), "") << args[0];
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes) << args[0];
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), lib.names()) << args[0];
  }
}

// The writer fixture with its symbol parallel_writer_000 renamed to
// parallel_writer_<id> (three digits).
std::string writer_object(int id) {
  std::string object = read_file(kvtest::fixture("index/writer.o"));
  char digits[8];
  snprintf(digits, sizeof digits, "%03d", id);
  const std::string name = "parallel_writer_000";
  for (size_t at = object.find(name); at != std::string::npos; at = object.find(name, at + 1))
    object.replace(at + name.size() - 3, 3, digits);
  return object;
}

// Sixteen kvlib.exe started at once on one archive, each replacing its own
// member and adding one of its own, take turns through the writers' lock
// (LockFileEx): every member is there once afterwards, and the index leads
// to each one's symbol. The first round begins with no archive, so that all
// sixteen race to create it.
TEST(WindowsSafety, SixteenWritersAtOnceLoseNoMember) {
  constexpr int kWriters = 16;
  const std::string waiting = "  ==>  waiting for another kvlib to finish writing 'lib.a'\n";
  TempDir dir;
  std::map<std::string, std::string> expected; // member name: bytes
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<kvtest::ChildProcess>> writers;
    for (int w = 0; w < kWriters; ++w) {
      std::string own = "w" + std::to_string(w) + ".o";
      std::string added = "r" + std::to_string(round) + "w" + std::to_string(w) + ".o";
      expected[own] = writer_object(900 + w) + std::string(size_t(round), '\0');
      expected[added] = writer_object(100 * round + w);
      kvtest::make_file(dir.file(own), expected[own], kT + round);
      kvtest::make_file(dir.file(added), expected[added], kT + round);
    }
    for (int w = 0; w < kWriters; ++w)
      writers.push_back(std::make_unique<kvtest::ChildProcess>(
          dir.path(), kvtest::kvlib_program(),
          std::vector<std::string>{"rq", "lib.a", "w" + std::to_string(w) + ".o",
                                   "r" + std::to_string(round) + "w" + std::to_string(w) + ".o"}));
    for (int w = 0; w < kWriters; ++w) {
      auto r = writers[size_t(w)]->wait();
      EXPECT_EQ(r.status, 0) << "round " << round << ", writer " << w << ": " << r.err;
      EXPECT_EQ(r.out, "") << "round " << round << ", writer " << w;
      EXPECT_TRUE(r.err == "" || r.err == waiting) << "round " << round << ", writer " << w
                                                   << ": " << r.err;
    }
    // Every member once, with its latest bytes: extracted into a directory
    // of its own.
    auto table = run_kvlib(dir.path(), {"t", "lib.a"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::istringstream lines(table.out);
    std::multiset<std::string> listed;
    for (std::string line; std::getline(lines, line);)
      if (line.size() > 40 && line.find(".o") != std::string::npos)
        listed.insert(line.substr(line.rfind(' ') + 1));
    std::multiset<std::string> wanted;
    for (const auto &[name, bytes] : expected)
      wanted.insert(name);
    EXPECT_EQ(listed, wanted) << "round " << round;
    TempDir out;
    ASSERT_EQ(run_kvlib(out.path(), {"x", dir.file("lib.a")}).status, 0);
    for (const auto &[name, bytes] : expected)
      EXPECT_EQ(read_file(out.file(name)), bytes) << "round " << round << ": " << name;
    // The index names every writer's symbol once.
    std::string archive = read_file(dir.file("lib.a"));
    std::map<std::string, int> symbols;
    for (const kvtest::IndexEntry &entry : kvtest::read_index(archive))
      ++symbols[entry.name];
    for (int w = 0; w < kWriters; ++w)
      for (int id : {900 + w, 100 * round + w}) {
        char symbol[32];
        snprintf(symbol, sizeof symbol, "parallel_writer_%03d", id);
        EXPECT_EQ(symbols[symbol], 1) << "round " << round << ": " << symbol;
      }
  }
  // Nothing but the archive and the member files.
  EXPECT_EQ(kvtest::list_dir(dir.path()).size(), expected.size() + 1);
}

} // namespace
