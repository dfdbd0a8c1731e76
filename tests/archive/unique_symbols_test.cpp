//===- unique_symbols_test.cpp - C++ symbols of GNU's unique binding ------===//
//
// g++ gives a template's static data member and an inline function's static
// local the binding STB_GNU_UNIQUE. They are definitions the linker must
// find through the index like any global one: kvlib lists them exactly as
// GNU ar does (nm --print-armap shows the same mapping, in the same order),
// in 64-bit objects (read through the object-file library) and in 32-bit
// ones (read straight from their bytes), and a program whose main needs
// them links through the index alone and runs.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using kvtest::index_as_nm_lines;
using kvtest::nm_index;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::run_shell;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += " " + name;
  return text;
}

TEST(UniqueSymbols, IndexedAsGnuArIndexesThem) {
  struct Case {
    const char *what;
    std::vector<std::string> objects; // below tests/fixtures/unique
    size_t symbols;                   // entries the index must have
  } cases[] = {
      {"an object whose only symbol is unique", {"only.o"}, 1},
      {"x86-64 without -fPIC", {"counter.o", "only.o"}, 4},
      {"x86-64 with -fPIC", {"only-pic.o", "counter-pic.o"}, 4},
      {"i386", {"counter-i386.o", "only-i386.o"}, 4},
      {"all of them", {"only.o", "counter-i386.o", "counter-pic.o", "only-i386.o"}, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> fixtures;
    for (const std::string &object : c.objects)
      fixtures.push_back("unique/" + object);
    kvtest::copy_fixtures(dir.path(), fixtures, kT);
    std::vector<std::string> args = {"aqs", "lib.a"};
    args.insert(args.end(), c.objects.begin(), c.objects.end());
    auto kv = run_kvlib(dir.path(), args);
    ASSERT_EQ(kv.status, 0) << kv.out << kv.err;
    EXPECT_EQ(kv.err, "");
    auto ar = run_shell(dir.path(), "ar rcs gnu.a" + joined(c.objects));
    ASSERT_EQ(ar.status, 0) << ar.err;

    std::string expected = nm_index(dir.path(), "gnu.a");
    std::string kv_index = index_as_nm_lines(read_file(dir.file("lib.a")));
    EXPECT_EQ(kv_index, expected);
    EXPECT_EQ(nm_index(dir.path(), "lib.a"), expected) << "nm reads kvlib's index";
    EXPECT_EQ(size_t(std::count(kv_index.begin(), kv_index.end(), '\n')), c.symbols);
    EXPECT_NE(kv.out.find("  ==>  symbol defined: '_ZN4OnlyIcE1vE'\n"), std::string::npos)
        << kv.out;
  }
}

// main.o needs Only<char>::v, which only only.o defines, and bump(), which
// counter.o defines. Linked against a library of only.o alone (whose one
// symbol is unique) and one of counter.o, and against one library of both,
// by GNU ld and by ld.lld, the program runs and finds both right.
TEST(UniqueSymbols, ProgramLinksThroughTheIndexAndRuns) {
#if !(defined(__x86_64__) && defined(__linux__))
  GTEST_SKIP() << "links and runs x86-64 Linux objects";
#endif
  for (const std::string variant : {"", "-pic"}) {
    SCOPED_TRACE(variant.empty() ? "without -fPIC" : "with -fPIC");
    TempDir dir;
    const std::string only = "only" + variant + ".o", counter = "counter" + variant + ".o";
    kvtest::copy_fixtures(dir.path(), {"unique/main.o", "unique/" + only, "unique/" + counter}, kT);
    ASSERT_EQ(run_kvlib(dir.path(), {"aq", "libonly.a", only}).status, 0);
    ASSERT_EQ(run_kvlib(dir.path(), {"aq", "libcounter.a", counter}).status, 0);
    ASSERT_EQ(run_kvlib(dir.path(), {"aq", "libboth.a", counter, only}).status, 0);
    for (const char *linker : {"bfd", "lld"}) {
      for (const char *libraries : {"libonly.a libcounter.a", "libboth.a"}) {
        auto run = run_shell(dir.path(), std::string("g++ -no-pie -fuse-ld=") + linker +
                                             " -o prog main.o " + libraries + " && ./prog");
        EXPECT_EQ(run.status, 0) << linker << " with " << libraries << ": " << run.err;
      }
    }
  }
}

} // namespace
