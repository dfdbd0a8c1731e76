//===- symbol_index_test.cpp - The archive's symbol index, end to end -----===//
//
// Archives of real ELF objects (little- and big-endian): which symbols the
// index lists and in what order, the member offsets it records, what option
// s prints, and that the peers' nm and linkers read it.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sstream>

using kvtest::index_as_nm_lines;
using kvtest::IndexEntry;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::run_shell;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

// Copies fixtures from tests/fixtures/index into dir with a fixed date.
void copy_objects(const TempDir &dir, std::initializer_list<const char *> names) {
  std::vector<std::string> paths;
  for (const char *name : names)
    paths.push_back(std::string("index/") + name);
  kvtest::copy_fixtures(dir.path(), paths, kT);
}

std::string symbol_lines(std::initializer_list<const char *> names) {
  std::string lines;
  for (const char *name : names)
    lines += std::string("  ==>  symbol defined: '") + name + "'\n";
  return lines;
}

const char *const kHelperSymbols[] = {"weak_fn", "helper", "common_block", "initialised_data",
                                      "call_out"};

TEST(SymbolIndex, GlobalAndWeakDefinitionsInMemberAndTableOrder) {
  TempDir dir;
  copy_objects(dir, {"helper-i386.o", "helper-mips.o", "dup.o", "abs.o", "main.o"});
  kvtest::make_file(dir.file("notes.txt"), "a text member adds no symbol\n", kT);
  auto r = run_kvlib(dir.path(), {"aqs", "lib.a", "helper-i386.o", "notes.txt", "helper-mips.o",
                                  "dup.o", "abs.o", "main.o"});
  // Static, undefined and local absolute symbols stay out; the name that two
  // members define is listed twice.
  std::string expected = symbol_lines({"weak_fn", "helper", "common_block", "initialised_data",
                                       "call_out", "weak_fn", "helper", "common_block",
                                       "initialised_data", "call_out", "helper", "dup_only",
                                       "ABSOLUTE_VALUE", "main"});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  std::string archive = read_file(dir.file("lib.a"));
  EXPECT_EQ(index_as_nm_lines(archive),
            "weak_fn in helper-i386.o\nhelper in helper-i386.o\ncommon_block in helper-i386.o\n"
            "initialised_data in helper-i386.o\ncall_out in helper-i386.o\n"
            "weak_fn in helper-mips.o\nhelper in helper-mips.o\ncommon_block in helper-mips.o\n"
            "initialised_data in helper-mips.o\ncall_out in helper-mips.o\n"
            "helper in dup.o\ndup_only in dup.o\nABSOLUTE_VALUE in abs.o\nmain in main.o\n");
}

// nm reads kvlib's index and finds the same mapping, for every layout of
// the name table and after each kind of rewrite.
TEST(SymbolIndex, NmReadsTheSameMapping) {
  TempDir dir;
  copy_objects(dir, {"helper-i386.o", "helper-armv7.o", "helper-mips.o", "dup.o", "abs.o"});
  auto nm_index = [&]() {
    auto nm = run_shell(dir.path(), "nm --print-armap lib.a | sed -n '/^Archive index:/,/^$/p'");
    EXPECT_EQ(nm.status, 0);
    return nm.out;
  };
  auto expect_same = [&](const std::string &what) {
    std::string archive = read_file(dir.file("lib.a"));
    EXPECT_EQ(nm_index(), "Archive index:\n" + index_as_nm_lines(archive) + "\n") << what;
  };
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "lib.a", "helper-i386.o", "helper-armv7.o",
                                   "helper-mips.o", "dup.o", "abs.o"})
                .status,
            0);
  expect_same("created");
  ASSERT_EQ(run_kvlib(dir.path(), {"dq", "lib.a", "helper-armv7.o"}).status, 0);
  expect_same("after a delete");
  kvtest::make_file(dir.file("helper-armv7.o"), read_file(dir.file("helper-armv7.o")), kT + 5);
  ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "helper-armv7.o", "dup.o"}).status, 0);
  expect_same("after a replace and an add");
}

TEST(SymbolIndex, TheLinkerFindsAMemberOnlyThroughTheIndex) {
  TempDir dir;
  copy_objects(dir, {"main.o", "abs.o", "dup.o"});
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "libdup.a", "abs.o", "dup.o"}).status, 0);
  for (const char *linker : {"ld.lld -m elf_i386", "ld -m elf_i386"}) {
    auto link = run_shell(dir.path(), std::string(linker) + " -e main -o prog main.o libdup.a && nm prog");
    EXPECT_EQ(link.status, 0) << linker << ": " << link.err;
    EXPECT_NE(link.out.find(" T helper\n"), std::string::npos) << linker;
    EXPECT_NE(link.out.find(" B dup_only\n"), std::string::npos) << linker;
    EXPECT_EQ(link.out.find("ABSOLUTE_VALUE"), std::string::npos) << "abs.o is not needed";
  }
  // The same archive with its index cut out: GNU ld cannot search it.
  std::string archive = read_file(dir.file("libdup.a"));
  long index_size = std::stol(archive.substr(8 + 48, 10));
  kvtest::write_file(dir.file("noindex.a"), archive.substr(0, 8) + archive.substr(68 + index_size));
  auto unsearchable = run_shell(dir.path(), "ld -m elf_i386 -e main -o prog2 main.o noindex.a");
  EXPECT_NE(unsearchable.status, 0);
  EXPECT_NE(unsearchable.err.find("archive has no index"), std::string::npos);
}

// One member of 1001 bytes defining one three-character symbol: the index
// data holds 12 bytes at 68..79, the member's header is at 80, its data at
// 140..1140, a pad at 1141, and the file is 1142 bytes long.
TEST(SymbolIndex, LayoutOfAOneSymbolArchive) {
  TempDir dir;
  std::string object = read_file(kvtest::fixture("index/abc.o"));
  ASSERT_LT(object.size(), 1001u);
  object.resize(1001, '\0'); // trailing bytes are no part of any section
  kvtest::make_file(dir.file("abc.o"), object, kT);
  ASSERT_EQ(run_kvlib(dir.path(), {"aq", "lib.a", "abc.o"}).status, 0);
  std::string expected = "!<arch>\n" + kvtest::header("/", 0, 0, 12) +
                         std::string("\0\0\0\1\0\0\0\x50" "abc\0", 12) +
                         kvtest::member("abc.o/", kT, object);
  std::string archive = read_file(dir.file("lib.a"));
  EXPECT_EQ(archive.size(), 1142u);
  EXPECT_EQ(archive, expected);
}

// A POSIX archive of a 101-byte member with a 20-character name defining one
// 8-character symbol, and a 40-byte member with a 3-character name defining
// one 1-character symbol: "/" at 8 (23 bytes of data and a NUL pad), "//" at
// 92, the members' headers at 174 and 336, a pad at 335, and the end at 436.
TEST(SymbolIndex, LayoutOfATwoMemberPosixArchive) {
  TempDir dir;
  std::string w101 = read_file(kvtest::fixture("qvcoff/w101.obj"));
  std::string w40 = read_file(kvtest::fixture("qvcoff/w40.obj"));
  ASSERT_EQ(w101.size(), 101u);
  ASSERT_EQ(w40.size(), 40u);
  kvtest::make_file(dir.file("twenty_char_name.obj"), w101, kT);
  kvtest::make_file(dir.file("w40"), w40, kT);
  auto r = run_kvlib(dir.path(), {"aqs", "lib.a", "twenty_char_name.obj", "w40"});
  EXPECT_EQ(r.out, symbol_lines({"symbol_8", "x"}));
  std::string expected =
      "!<arch>\n" + kvtest::header("/", 0, 0, 24) +
      std::string("\0\0\0\2\0\0\0\xae\0\0\x01\x50" "symbol_8\0x\0\0", 24) +
      kvtest::member("//", 0, "twenty_char_name.obj/\n") + kvtest::member("/0", kT, w101) +
      kvtest::member("w40/", kT, w40);
  std::string archive = read_file(dir.file("lib.a"));
  EXPECT_EQ(archive.size(), 436u);
  EXPECT_EQ(archive, expected);
}

// QV-COFF members of every version and byte order, between ELF members.
TEST(SymbolIndex, ElfAndQvcoffMembersTogether) {
  TempDir dir;
  copy_objects(dir, {"dup.o", "abs.o"});
  std::vector<std::string> args = {"aqs", "lib.a", "dup.o"};
  std::string expected = symbol_lines({"helper", "dup_only"});
  for (std::string version : {"v0", "v1", "v2"}) {
    for (std::string order : {"le", "be"}) {
      std::string name = "qvcoff_" + version + "_" + order + ".obj";
      kvtest::make_file(dir.file(name), read_file(kvtest::fixture("qvcoff/" + name)), kT);
      args.push_back(name);
      expected += "  ==>  symbol defined: 'entry_" + version + order + "'\n";
      expected += "  ==>  symbol defined: 'cnt_" + version + order + "'\n";
    }
  }
  args.push_back("abs.o");
  expected += symbol_lines({"ABSOLUTE_VALUE"});
  auto r = run_kvlib(dir.path(), args);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  std::string nm_lines = index_as_nm_lines(read_file(dir.file("lib.a")));
  EXPECT_NE(nm_lines.find("entry_v2be in qvcoff_v2_be.obj\n"), std::string::npos);
}

TEST(SymbolIndex, DamagedObjectsStayAndGiveWhatCanBeRead) {
  TempDir dir;
  std::string helper = read_file(kvtest::fixture("index/helper-i386.o"));
  kvtest::make_file(dir.file("cut.o"), helper.substr(0, 100), kT);
  kvtest::make_file(dir.file("short.o"), "\x7f" "ELF", kT);
  std::string garbled = helper;
  for (size_t i = 52; i < garbled.size(); i += 7)
    garbled[i] = char(~garbled[i]);
  kvtest::make_file(dir.file("garbled.o"), garbled, kT);
  copy_objects(dir, {"dup.o"});
  auto r = run_kvlib(dir.path(), {"aqs", "lib.a", "cut.o", "short.o", "garbled.o", "dup.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(symbol_lines({"helper", "dup_only"})), std::string::npos);
  auto listing = run_kvlib(dir.path(), {"tq", "lib.a"});
  EXPECT_NE(listing.out.find("cut.o"), std::string::npos);
  EXPECT_NE(listing.out.find("garbled.o"), std::string::npos);
}

TEST(SymbolIndex, NoGlobalSymbolsNoIndex) {
  TempDir dir;
  kvtest::make_file(dir.file("a.txt"), "text", kT);
  auto r = run_kvlib(dir.path(), {"aqs", "lib.a", "a.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("lib.a")), "!<arch>\n" + kvtest::member("a.txt/", kT, "text"));
}

} // namespace
