//===- fuzz_common.h - What the fuzz targets share ------------------------===//
//
// A private scratch directory for the files a target writes, and the
// clean-up the program itself never does (it ends after one archive), so
// that one process can run millions of inputs without leaking.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvfuzz {

// The process's scratch directory (on tmpfs when there is one), made on
// first use and removed with its contents when the process exits.
const std::string &scratch_dir();

// Writes the bytes to path, replacing the file; aborts when it cannot, since
// a target that cannot set up its input would report nothing useful.
void write_file(const std::string &path, const void *data, size_t size);

// The whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// The names in directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &directory);

// Lets the message sink take any number of errors: bad input produces
// errors by the thousand, and the sink's limit would end the fuzzer.
void allow_unlimited_errors();

// Aborts with the text when a property of the code under test fails, so that
// libFuzzer records the input as a finding.
[[noreturn]] void property_failed(const char *what);

} // namespace kvfuzz

#define KVFUZZ_CHECK(condition)                                                                   \
  do {                                                                                            \
    if (!(condition))                                                                             \
      ::kvfuzz::property_failed(#condition);                                                      \
  } while (false)
