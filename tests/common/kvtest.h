//===- kvtest.h - Helpers shared by the test programs ---------------------===//
//
// Running the built kvlib in a fresh temporary directory and comparing what a
// user sees (standard output, standard error, exit status, file bytes), and
// small file helpers for fixtures.
//
// kvtest.cpp holds what every system shares; kvtest_posix.cpp and
// kvtest_win32.cpp start programs and handle files each on its own system.
// What only the POSIX side has (preloading, resource limits, sh) is marked
// so below.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kvtest {

// Whether this program is built with AddressSanitizer, which keeps its own
// heap count and makes the heaviest tests too slow.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Whether an allocation that cannot be had comes back as null, which the
// tests of running out of memory need: AddressSanitizer's allocator aborts
// instead unless ASAN_OPTIONS asks for allocator_may_return_null=1.
inline bool failed_allocations_return_null() {
  const char *options = std::getenv("ASAN_OPTIONS");
  return !kAddressSanitizer || (options && std::strstr(options, "allocator_may_return_null=1"));
}

// The kvlib program the tests run: kvlib in the directory the environment
// variable KVLIB_UNDER_TEST names when it is set (such as wrappers that run
// kvlib.exe under Wine, beside kvlib-ar and kvlib-ranlib), else the kvlib of
// this build (KVLIB_PATH).
const std::string &kvlib_program();

// What one run of a program gave.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;      // exit status, or 128 + signal number
};

// A fresh, empty temporary directory, removed with its contents on
// destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string &name) const;

private:
  std::string path_;
};

// How a program is started besides its arguments.
struct RunOptions {
  std::string stdin_text;          // given on standard input
  std::vector<std::string> env;    // extra "NAME=value" settings
  // POSIX only (a Windows run refuses them):
  long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1: unchanged
  long long open_file_limit = -1;  // RLIMIT_NOFILE; -1: unchanged
  // Standard output goes to this file (such as /dev/full) instead of being
  // captured; none: captured.
  std::string stdout_file;
  // Standard output is a pipe whose reading end is already closed (POSIX).
  bool stdout_reader_gone = false;
};

// Runs program with args in directory dir, with TZ=UTC and the environment
// otherwise inherited. On Windows the output is given as the program wrote it
// (CR LF line ends in text mode).
RunResult run_program(const std::string &dir, const std::string &program,
                      const std::vector<std::string> &args,
                      const RunOptions &options = {});

// Runs kvlib (kvlib_program()) in dir. On Windows CR LF in its output is
// given as LF, so that tests compare the texts of every system alike.
RunResult run_kvlib(const std::string &dir,
                    const std::vector<std::string> &args,
                    const RunOptions &options = {});

// Runs kvlib in dir under the name of a link beside it (such as
// "kvlib-ar"), found through the PATH as a build system finds it: the
// program's own name is then that bare name. POSIX only.
RunResult run_kvlib_as(const std::string &name, const std::string &dir,
                       const std::vector<std::string> &args, RunOptions options = {});

// POSIX only: the environment that preloads the hold shim
// (tests/shim/hold_write.cpp) with the given settings, such as
// "KVTEST_HOLD_FILE={GUID}". A sanitizer build wants its runtime first in
// the library list; the shim goes first, which it accepts once told not to
// verify the order.
std::vector<std::string> shim_environment(const std::vector<std::string> &settings);

// POSIX only: runs the built kvlib (KVLIB_PATH) with args in dir with the
// hold shim preloaded with settings (such as "KVTEST_HOLD_FILE={GUID}" and
// "KVTEST_HOLD_AFTER=100"). When the shim stops it, calls at_hold with its process id (which may send signals
// or run other programs) and lets it continue. *was_held tells whether it
// stopped. The status is the exit status, or 128 + the ending signal.
RunResult run_held(const std::string &dir, const std::vector<std::string> &args,
                   const std::vector<std::string> &settings,
                   const std::function<void(int pid)> &at_hold, bool *was_held);

// The front end's error line: "  -->  error: ", the text, a newline.
std::string error_line(const std::string &text);

// What a run of kvlib must give.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// Runs kvlib with args in dir and checks standard output, standard error and
// the exit status against expected (gtest expectations, naming what).
void expect_run(const std::string &dir, const std::vector<std::string> &args,
                const Expected &expected, const std::string &what);

// Runs a shell command line in dir: sh -c (cmd /c on Windows).
RunResult run_shell(const std::string &dir, const std::string &command);

// Bytes the heap holds now (0 under sanitizers, which keep their own count).
size_t heap_in_use();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
// Sets a file's modification (and access) time to seconds since 1970.
void set_modification_time(const std::string &path, long long seconds);
// Whether anything (a file, a directory, a link even to nothing) is there.
bool exists(const std::string &path);
// Makes the directory path (its parent must exist); throws when it cannot.
void make_directory(const std::string &path);
// Creates path (emptying a file that is there) with bytes at offset and
// nothing before them, as a sparse file where the file system has them.
// False when the bytes could not be written there (no such large files).
bool write_at(const std::string &path, uint64_t offset, const std::string &bytes);
// Sets the size of the file path, which grows by a hole where the file
// system has them (sparse). False when it cannot.
bool resize_file(const std::string &path, uint64_t size);
// Sets this process's environment variable name to value, or removes it
// when value is null.
void set_environment(const std::string &name, const char *value);
// A pipe of the C runtime: fds[0] reads what fds[1] writes.
bool make_pipe(int fds[2]);
// The device that reads nothing and takes everything: /dev/null, or NUL.
const char *null_device();
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &dir);
// A fixture file's path below tests/fixtures.
std::string fixture(const std::string &relative);

} // namespace kvtest
