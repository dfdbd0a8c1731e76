//===- changing_files_test.cpp - Files cut short while kvlib reads them ---===//
//
// Another program (a build still writing an object, a truncate) cuts a file
// short while kvlib reads it: a member file, or the old archive during a
// rewrite or an extraction. Whether kvlib meets the lost part in a mapping
// (SIGBUS), in a write from a mapping (EFAULT) or in a read, the run ends as
// any read failure does: an error line that names the file, no temporary
// left, status 1.
//
// The hold shim (tests/shim/hold_write.cpp) stops kvlib at the chosen point;
// the test cuts the file short and lets it go on.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

using kvtest::make_file;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// Bytes of no object format, many of them: files over a megabyte are mapped.
std::string filler(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = char(seed + i % 251);
  return bytes;
}

bool has_temporary(const TempDir &dir) {
  static const std::regex guid(R"(\{[0-9A-F-]{36}\})");
  for (const std::string &name : kvtest::list_dir(dir.path()))
    if (std::regex_match(name, guid))
      return true;
  return false;
}

// kvlib args in dir, held by the shim settings, with path cut to size bytes
// at the hold.
kvtest::RunResult run_cutting(const TempDir &dir, const std::vector<std::string> &args,
                              const std::vector<std::string> &settings, const std::string &path,
                              off_t size) {
  bool held = false;
  auto r = kvtest::run_held(
      dir.path(), args, settings,
      [&](int) { EXPECT_EQ(truncate(dir.file(path).c_str(), size), 0); }, &held);
  EXPECT_TRUE(held) << path;
  return r;
}

TEST(ChangingFiles, AMemberFileCutShortEndsTheRunNamingIt) {
  struct Case {
    const char *what;
    std::string file;
    size_t size;
    std::string hold; // where kvlib stops: right after mapping, or before reading
    off_t cut_to;
  };
  const Case cases[] = {
      {"mapped, all gone", "big.bin", 2 << 20, "KVTEST_HOLD_MAP=big.bin", 0},
      {"mapped, cut within", "big.bin", 3 << 20, "KVTEST_HOLD_MAP=big.bin", 1 << 20},
      {"read", "small.bin", 5000, "KVTEST_HOLD_OPEN=small.bin", 100},
  };
  for (const Case &c : cases) {
    TempDir dir;
    make_file(dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT);
    ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "abc.o"}).status, 0);
    const std::string old_bytes = read_file(dir.file("lib.a"));
    make_file(dir.file(c.file), filler(c.size, 'a'), kT);
    auto r = run_cutting(dir, {"r", "lib.a", c.file}, {c.hold}, c.file, c.cut_to);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "  ==>  building archive 'lib.a'\n") << c.what;
    EXPECT_EQ(r.err, "  -->  error: Cannot read file: '" + c.file + "'\n") << c.what;
    EXPECT_EQ(read_file(dir.file("lib.a")), old_bytes) << c.what;
    EXPECT_FALSE(has_temporary(dir)) << c.what;
  }
}

// The old archive, mapped, cut short by another program while the new one
// is being written: the kept member's bytes are gone.
TEST(ChangingFiles, TheOldArchiveCutShortDuringARewriteEndsTheRunNamingIt) {
  for (off_t cut_to : {off_t(0), off_t(1 << 20)}) {
    TempDir dir;
    make_file(dir.file("big.bin"), filler(3 << 20, 'b'), kT);
    make_file(dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT);
    ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "big.bin", "abc.o"}).status, 0);
    make_file(dir.file("abc.o"), read_file(kvtest::fixture("index/abc.o")), kT + 1);
    auto r = run_cutting(dir, {"rq", "lib.a", "abc.o"},
                         {"KVTEST_HOLD_FILE={GUID}", "KVTEST_HOLD_AFTER=100"}, "lib.a", cut_to);
    EXPECT_EQ(r.status, 1) << cut_to;
    EXPECT_TRUE(r.err.ends_with("  -->  error: Cannot read file: 'lib.a'\n")) << cut_to << r.err;
    EXPECT_FALSE(has_temporary(dir)) << cut_to;
  }
}

// Extraction writes from the archive's mapping: the write meets the lost
// part. The file being extracted is not left behind, and one of that name
// stays as it was.
TEST(ChangingFiles, TheArchiveCutShortDuringAnExtractionLeavesNoPartialFile) {
  for (off_t cut_to : {off_t(0), off_t(1 << 20)}) {
    TempDir dir;
    make_file(dir.file("big.bin"), filler(3 << 20, 'c'), kT);
    ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "big.bin"}).status, 0);
    make_file(dir.file("big.bin"), "the file before", kT);
    auto r = run_cutting(dir, {"x", "lib.a"}, {"KVTEST_HOLD_FILE={GUID}", "KVTEST_HOLD_AFTER=0"},
                         "lib.a", cut_to);
    EXPECT_EQ(r.status, 1) << cut_to;
    EXPECT_EQ(r.err, "  -->  error: cannot read 'big.bin' from 'lib.a': the archive ends within "
                     "its data\n")
        << cut_to;
    EXPECT_EQ(read_file(dir.file("big.bin")), "the file before") << cut_to;
    EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"big.bin", "lib.a"}));
  }
}

} // namespace
