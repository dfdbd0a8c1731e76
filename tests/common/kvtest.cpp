//===- kvtest.cpp - Helpers shared by the test programs -------------------===//
//
// The parts every system shares; kvtest_posix.cpp and kvtest_win32.cpp
// start programs and handle files and directories.
//
//===----------------------------------------------------------------------===//

#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvtest {

namespace {

// A path from UTF-8 text, which names the same file on every system (the
// narrow constructor would take the Windows code page).
std::filesystem::path utf8_path(const std::string &path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

const std::string &kvlib_program() {
  static const std::string program = [] {
    const char *dir = getenv("KVLIB_UNDER_TEST");
    return dir && *dir ? std::string(dir) + "/kvlib" : std::string(KVLIB_PATH);
  }();
  return program;
}

std::string error_line(const std::string &text) { return "  -->  error: " + text + "\n"; }

void expect_run(const std::string &dir, const std::vector<std::string> &args,
                const Expected &expected, const std::string &what) {
  RunResult result = run_kvlib(dir, args);
  EXPECT_EQ(result.out, expected.out) << what;
  EXPECT_EQ(result.err, expected.err) << what;
  EXPECT_EQ(result.status, expected.status) << what;
}

std::string read_file(const std::string &path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void make_directory(const std::string &path) {
  std::filesystem::create_directory(utf8_path(path));
}

std::string fixture(const std::string &relative) {
  return std::string(KVLIB_FIXTURES) + "/" + relative;
}

} // namespace kvtest
