//===- elf64_index_test.cpp - Archives of 64-bit ELF objects --------------===//
//
// kvlib indexes 64-bit members (x86-64, AArch64, big-endian MIPS64, and what
// the host's compiler makes) exactly as GNU ar does: nm --print-armap shows
// the same symbol-to-member mapping for both archives of the same objects.
// The linkers then find a member through kvlib's index.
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

void copy_fixtures(const TempDir &dir, const std::vector<std::string> &paths) {
  kvtest::copy_fixtures(dir.path(), paths, kT);
}

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += " " + name;
  return text;
}

} // namespace

TEST(Elf64Index, SameMappingAsGnuArForTheSameObjects) {
  struct Case {
    const char *what;
    std::vector<std::string> fixtures;
    const char *host_compiled; // sources to compile with the host's cc first, or ""
    size_t symbols;            // entries the index must have
  } cases[] = {
      {"x86-64",
       {"elf64/symbols-x86_64.o", "elf64/helper-x86_64.o", "elf64/main-x86_64.o"}, "", 10},
      {"AArch64", {"elf64/symbols-aarch64.o", "elf64/helper-aarch64.o"}, "", 9},
      {"MIPS64, big endian", {"elf64/symbols-mips64.o", "elf64/helper-mips64.o"}, "", 9},
      {"every 64-bit target, with 32-bit members among them",
       {"elf64/helper-x86_64.o", "elf/symbols-i386.o", "elf64/symbols-aarch64.o",
        "elf64/helper-mips64.o", "elf/symbols-mips.o", "elf64/main-x86_64.o"},
       "", 24},
      {"objects of the host's compiler", {"elf64/symbols.c", "elf64/helper.c", "elf64/main.c"},
       "symbols.c helper.c main.c", 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_fixtures(dir, c.fixtures);
    std::vector<std::string> objects;
    if (*c.host_compiled != '\0') {
      auto cc = run_shell(dir.path(), std::string("for f in ") + c.host_compiled +
                                          "; do cc -O1 -fcommon -c $f || exit 1; done");
      ASSERT_EQ(cc.status, 0) << cc.err;
      for (const char *object : {"symbols.o", "helper.o", "main.o"})
        objects.push_back(object);
    } else {
      for (const std::string &path : c.fixtures)
        objects.push_back(path.substr(path.rfind('/') + 1));
    }

    std::vector<std::string> args = {"aqs", "lib.a"};
    args.insert(args.end(), objects.begin(), objects.end());
    auto kv = run_kvlib(dir.path(), args);
    ASSERT_EQ(kv.status, 0) << kv.out << kv.err;
    EXPECT_EQ(kv.err, "");
    auto ar = run_shell(dir.path(), "ar rcs gnu.a" + joined(objects));
    ASSERT_EQ(ar.status, 0) << ar.err;

    std::string expected = nm_index(dir.path(), "gnu.a");
    std::string kv_index = index_as_nm_lines(read_file(dir.file("lib.a")));
    EXPECT_EQ(kv_index, expected);
    EXPECT_EQ(nm_index(dir.path(), "lib.a"), expected) << "nm reads kvlib's index";
    EXPECT_EQ(size_t(std::count(kv_index.begin(), kv_index.end(), '\n')), c.symbols);

    // Option s lists the same names in the same order.
    std::string listed;
    for (size_t at = 0; (at = expected.find(" in ", at)) != std::string::npos;) {
      size_t line = expected.rfind('\n', at);
      line = line == std::string::npos ? 0 : line + 1;
      listed += "  ==>  symbol defined: '" + expected.substr(line, at - line) + "'\n";
      at = expected.find('\n', at);
    }
    EXPECT_EQ(kv.out, listed);
  }
}

// main-x86_64.o calls helper_value, which only helper-x86_64.o defines;
// symbols-x86_64.o, first in the archive, is not needed. A linker finds the
// helper member through the index alone.
TEST(Elf64Index, TheLinkersFindAMemberThroughTheIndex) {
  TempDir dir;
  copy_fixtures(dir, {"elf64/main-x86_64.o", "elf64/symbols-x86_64.o", "elf64/helper-x86_64.o",
                      "elf64/main.c"});
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "libhelp.a", "symbols-x86_64.o", "helper-x86_64.o"})
                .status,
            0);
  for (const char *linker : {"ld.lld", "ld -m elf_x86_64"}) {
    auto link = run_shell(dir.path(), std::string(linker) +
                                          " -e main -o prog main-x86_64.o libhelp.a && nm prog");
    EXPECT_EQ(link.status, 0) << linker << ": " << link.err;
    EXPECT_NE(link.out.find(" T helper_value\n"), std::string::npos) << linker << link.out;
    EXPECT_NE(link.out.find(" B helper_calls\n"), std::string::npos) << linker << link.out;
    EXPECT_EQ(link.out.find(" entry\n"), std::string::npos) << "symbols-x86_64.o is not needed";
  }
#if defined(__x86_64__) && defined(__linux__)
  // The host's compiler driver links its own object against the archive,
  // and the program runs: helper_value returned 42.
  auto run = run_shell(dir.path(), "cc -c main.c -o host-main.o && cc -o prog-cc host-main.o "
                                   "libhelp.a && ./prog-cc");
  EXPECT_EQ(run.status, 0) << run.err;
#endif
}
