//===- failed_output_test.cpp - No failure ends in status 0 ---------------===//
//
// Standard output that cannot be written (a full device) ends the run with
// status 1 and one error line, after the archive is written or left as it
// was; a pipe whose reader has gone away ends it at once and quietly, by
// SIGPIPE, and never leaves a temporary or a half-replaced archive; an
// error the libraries report without ending the run still makes the exit
// status 1; what the libraries only say must end the run (a lack of memory,
// a fatal message) the front end ends there.
//
//===----------------------------------------------------------------------===//

#include "tool/diagnostics.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/object_file.h"
#include "ofe/of_section.h"
#include "support/file_replacement.h"
#include "support/memory.h"
#include "support/user_msg.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;
const std::string kFullDevice =
    "  -->  error: write error on standard output: No space left on device\n";

kvtest::RunOptions to_full_device() {
  kvtest::RunOptions options;
  options.stdout_file = "/dev/full";
  return options;
}

kvtest::RunOptions to_closed_pipe() {
  kvtest::RunOptions options;
  options.stdout_reader_gone = true;
  return options;
}

// A directory with lib.a holding abc.o, and the object itself.
struct Library {
  TempDir dir;
  std::string bytes;
  Library() {
    kvtest::make_file(dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT);
    if (run_kvlib(dir.path(), {"rq", "lib.a", "abc.o"}).status != 0)
      throw std::runtime_error("setup failed");
    bytes = read_file(dir.file("lib.a"));
  }
};

// Files with long names, so that the lines kvlib prints for them fill more
// than one output buffer.
std::vector<std::string> many_files(const TempDir &dir, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("a_member_with_a_rather_long_name_" + std::to_string(i) + ".o");
    kvtest::make_file(dir.file(names.back()), "data " + std::to_string(i), kT);
  }
  return names;
}

// What the archive becomes when kvlib args runs with its output captured,
// in a copy of the library's directory.
std::string archive_after(const std::vector<std::string> &args) {
  Library reference;
  auto r = run_kvlib(reference.dir.path(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(reference.dir.file("lib.a"));
}

TEST(FailedOutput, FullDeviceEndsWithStatusOneAfterTheWork) {
  struct Case {
    std::vector<std::string> args;
    bool rewrites;
  };
  const Case cases[] = {
      {{"t", "lib.a"}, false},
      {{"rvs", "lib.a", "abc.o"}, true},
      {{"xv", "lib.a", "abc.o"}, false},
      {{"--toolversion"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    Library lib;
    auto r = run_kvlib(lib.dir.path(), c.args, to_full_device());
    EXPECT_EQ(r.err, kFullDevice);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), c.rewrites ? archive_after(c.args) : lib.bytes);
    EXPECT_EQ(read_file(lib.dir.file("abc.o")), read_file(kvtest::fixture("index/abc.o")));
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), (std::vector<std::string>{"abc.o", "lib.a"}));
  }
}

// A listing longer than the output buffer fails in the middle of the run:
// it goes on, and the one error line comes at the end.
TEST(FailedOutput, FullDeviceDuringALongListing) {
  TempDir dir;
  std::vector<std::string> args = {"rq", "lib.a"};
  for (const std::string &name : many_files(dir, 300))
    args.push_back(name);
  ASSERT_EQ(run_kvlib(dir.path(), args).status, 0);
  auto r = run_kvlib(dir.path(), {"t", "lib.a"}, to_full_device());
  EXPECT_EQ(r.err, kFullDevice);
  EXPECT_EQ(r.status, 1);
}

TEST(FailedOutput, ClosedPipeEndsTheRunQuietly) {
  const int kSigpipeStatus = 128 + SIGPIPE;
  {
    SCOPED_TRACE("table of contents");
    Library lib;
    auto r = run_kvlib(lib.dir.path(), {"t", "lib.a"}, to_closed_pipe());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kSigpipeStatus);
  }
  {
    // The verbose lines fill the buffer before the archive is written: the
    // run ends there, and the old archive stays as it was.
    SCOPED_TRACE("verbose lines before the write");
    Library lib;
    std::vector<std::string> args = {"rv", "lib.a"};
    for (const std::string &name : many_files(lib.dir, 300))
      args.push_back(name);
    std::vector<std::string> before = kvtest::list_dir(lib.dir.path());
    auto r = run_kvlib(lib.dir.path(), args, to_closed_pipe());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kSigpipeStatus);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), lib.bytes);
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), before);
  }
  {
    // The symbol lines go out after the archive is written in full.
    SCOPED_TRACE("symbol lines after the write");
    Library lib;
    kvtest::make_file(lib.dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT + 1);
    const std::vector<std::string> args = {"rqs", "lib.a", "abc.o"};
    auto r = run_kvlib(lib.dir.path(), args, to_closed_pipe());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, kSigpipeStatus);
    Library reference;
    kvtest::make_file(reference.dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")),
                      kT + 1);
    ASSERT_EQ(run_kvlib(reference.dir.path(), args).status, 0);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), read_file(reference.dir.file("lib.a")));
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), (std::vector<std::string>{"abc.o", "lib.a"}));
  }
}

// kvlib run by the shell with the redirections given, such as ">&-" to
// close standard output.
kvtest::RunResult run_redirected(const TempDir &dir, const std::vector<std::string> &args,
                                 const std::string &redirections) {
  std::string command = "'" + kvtest::kvlib_program() + "'";
  for (const std::string &arg : args)
    command += " '" + arg + "'";
  return kvtest::run_shell(dir.path(), command + " " + redirections);
}

// A standard stream that is closed when kvlib starts lends its descriptor to
// no file: extracted files and archives stay whole, and what was meant for a
// closed standard output is output that could not be written.
TEST(FailedOutput, ClosedStandardStreamsLendNoDescriptor) {
  const std::string kClosed = "  -->  error: write error on standard output: Bad file descriptor\n";
  // Enough members that the verbose lines fill the output buffer many times.
  TempDir source;
  std::vector<std::string> names = many_files(source, 300);
  std::vector<std::string> args = {"rq", "lib.a"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(run_kvlib(source.path(), args).status, 0);
  for (const char *redirections : {">&-", "<&- >&- 2>/dev/null"}) {
    SCOPED_TRACE(redirections);
    TempDir out;
    auto r = run_redirected(out, {"xv", source.file("lib.a")}, redirections);
    EXPECT_EQ(r.status, 1);
    if (std::string(redirections) == ">&-") {
      EXPECT_EQ(r.err, kClosed);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(kvtest::list_dir(out.path()), sorted);
    for (const std::string &name : names)
      ASSERT_EQ(read_file(out.file(name)), read_file(source.file(name))) << name;
  }
  {
    SCOPED_TRACE("table of contents");
    auto r = run_redirected(source, {"t", "lib.a"}, ">&-");
    EXPECT_EQ(r.err, kClosed);
    EXPECT_EQ(r.status, 1);
  }
  {
    // The archive is written; the line it could not print makes status 1.
    SCOPED_TRACE("rewrite");
    Library lib;
    auto r = run_redirected(lib.dir, {"rs", "lib.a", "abc.o"}, ">&-");
    EXPECT_EQ(r.err, kClosed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), archive_after({"rs", "lib.a", "abc.o"}));
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), (std::vector<std::string>{"abc.o", "lib.a"}));
  }
  {
    // Nothing to print: nothing failed.
    SCOPED_TRACE("quiet rewrite");
    Library lib;
    auto r = run_redirected(lib.dir, {"rq", "lib.a", "abc.o"}, ">&-");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), archive_after({"rq", "lib.a", "abc.o"}));
  }
  {
    // Standard error closed: the error meant for it goes nowhere, never
    // into the new archive.
    SCOPED_TRACE("standard error closed");
    Library lib;
    auto r = run_redirected(lib.dir, {"rq", "lib.a", "abc.o", "missing.o"}, "2>&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(lib.dir.file("lib.a")), archive_after({"rq", "lib.a", "abc.o"}));
    EXPECT_EQ(kvtest::list_dir(lib.dir.path()), (std::vector<std::string>{"abc.o", "lib.a"}));
  }
}

// The checked file I/O reports its failures through the message sink and
// lets the caller carry on: the run must still end with status 1.
TEST(FailedOutput, ReportedLibraryErrorMakesTheStatusOne) {
  EXPECT_EQ(final_status(0), 0);
  EXPECT_EQ(final_status(1), 1);
  EXPECT_EXIT(
      {
        user_msg()->application_error("call to pftell failed:  %s", "Value too large");
        exit(final_status(0));
      },
      testing::ExitedWithCode(1), "application error: call to pftell failed");
}

// The libraries only report a lack of memory; the front end ends the run
// with status 1 and the message of the allocator that came short.
TEST(FailedOutput, LackOfMemoryEndsTheRunWithStatusOne) {
  if (!kvtest::failed_allocations_return_null())
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
  install_out_of_memory_handler();
  EXPECT_EXIT(xmalloc(SIZE_MAX), testing::ExitedWithCode(1), "^ERROR: out of memory\n$");
  EXPECT_EXIT(xrealloc(nullptr, SIZE_MAX), testing::ExitedWithCode(1),
              "^ERROR: out of memory\n$");
  // A pool's block that cannot be had, told as the pool tells it.
  OutOfMemoryHandler handler = set_out_of_memory_handler(nullptr);
  EXPECT_EXIT(handler(OutOfMemory::Pool), testing::ExitedWithCode(1),
              "^OUT OF MEMORY - APPLICATION ABORTED\n$");
}

// USER_MSG::message asking for abort(), as no shorthand of the sink does.
void message_asking_abort(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  user_msg()->message(USER_MSG::kFatal, arguments, format, true);
  va_end(arguments);
}

// The libraries' message sink only says that the run must end; the front
// end ends it, after the message, with status 1.
TEST(FailedOutput, MessageThatMustEndTheRunEndsItWithStatusOne) {
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *expected;
  };
  const Case cases[] = {
      {"fatal", [] { user_msg()->fatal("cannot go on: %s", "disk"); },
       "^>> fatal error: cannot go on: disk\n$"},
      {"internal", [] { user_msg()->internal_error("DATA_MAP::seek", "offset %d", 9); },
       "^>> internal error: DATA_MAP::seek: offset 9\n$"},
      // The place is text, not a format.
      {"place", [] { user_msg()->internal_error("100%s", "x"); },
       "^>> internal error: 100%s: x\n$"},
      {"severity", [] { user_msg()->report_message(50, "x"); },
       "^>> internal error: USER_MSG::message:  invalid error severity 50\n$"},
      {"warning level", [] { user_msg()->warning(6, "x"); },
       "^>> internal error: invalid warning level 6\n$"},
      {"threshold level", [] { user_msg()->set_warning_level(0); },
       "^>> internal error: invalid warning level 31\n$"},
      {"overflow", [] { user_msg()->error("%s", std::string(4095 - 12 + 1, 'm').c_str()); },
       "^>> internal error: USER_MSG::message:  attempt to generate a message "
       "> 4095 bytes, which would result in a buffer overflow; terminating "
       "program.\n$"},
      {"error limit",
       [] {
         for (int i = 1; i <= 99; ++i)
           user_msg()->error("e%d", i);
         fputs("alive\n", stderr);
         user_msg()->error("e100");
       },
       "alive\n>>   error: e100\ntoo many errors; aborting\n$"},
      {"lower limit",
       [] {
         user_msg()->set_error_limit(2);
         user_msg()->warning(1, "not counted");
         user_msg()->error("one");
         user_msg()->application_error("two");
       },
       "error: one\n>> application error: two\ntoo many errors; aborting\n$"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          install_message_end_handler();
          c.call();
          fputs("returned\n", stderr);
        },
        testing::ExitedWithCode(1), c.expected);
  }
  // Where the message asks for it, the end is abort().
#ifdef _WIN32
  const auto aborted = testing::ExitedWithCode(3);
#else
  const auto aborted = testing::KilledBySignal(SIGABRT);
#endif
  EXPECT_EXIT(
      {
        install_message_end_handler();
        message_asking_abort("stop %d", 1);
      },
      aborted, "^>> fatal error: stop 1\n$");
}

// The object-file library's internal error for a section of another format
// ends the run the same way.
TEST(FailedOutput, NoinitOfANonElfSectionEndsTheRun) {
  // A section object of no ELF file stands in for a QV-COFF section.
  class OtherSection : public OFE::OF_SECTION {
  public:
    using OFE::OF_SECTION::OF_SECTION;
    bool has_file_data() override { return false; }
    uint64_t get_size() override { return 0; }
  };
  EXPECT_EXIT(
      {
        install_message_end_handler();
        OFE::OF_FILE_DESCRIPTOR d;
        d.format = OFE::OF_FORMAT_ELF;
        d.machine = 2;
        OFE::OBJECT_FILE *file = OFE::OBJECT_FILE::create_from_descriptor(d, nullptr);
        OtherSection section(file, nullptr, 1);
        file->get_machine_db()->is_noinit(&section);
        fputs("returned\n", stderr);
      },
      testing::ExitedWithCode(1),
      "^>> internal error: JUNIPER_MACHINE_DB::is_noinit: Not an ELF section\n$");
}

// The name of the directory the exit handler below lists; a plain array, so
// that it outlives every destructor run at exit.
char listed_dir[4096];

void say_what_is_left() {
  std::string left = "left:";
  for (const std::string &name : kvtest::list_dir(listed_dir))
    left += " " + name;
  fprintf(stderr, "%s\n", left.c_str());
}

// Ending the run on a message passes by exit's handlers, which give up an
// extracted file still being written: its temporary is deleted.
TEST(FailedOutput, MessageThatEndsTheRunLeavesNoTemporary) {
  EXPECT_EXIT(
      {
        TempDir dir;
        snprintf(listed_dir, sizeof listed_dir, "%s", dir.path().c_str());
        atexit(say_what_is_left); // registered first, so it runs last
        check_output_at_exit();
        install_message_end_handler();
        // Never destroyed: the run ends with it under way.
        FileReplacement *extraction = new FileReplacement;
        if (extraction->create(dir.file("abc.o").c_str()) == nullptr)
          exit(2);
        current_extraction = extraction;
        fputs(kvtest::list_dir(dir.path()).size() == 1 ? "temporary made\n" : "none\n", stderr);
        user_msg()->fatal("cannot go on");
      },
      testing::ExitedWithCode(1), "^temporary made\n>> fatal error: cannot go on\nleft:\n$");
}

} // namespace
