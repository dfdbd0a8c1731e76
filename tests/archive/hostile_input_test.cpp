//===- hostile_input_test.cpp - Damaged archives cost what they hold ------===//
//
// Archives arrive from anywhere. Whatever counts and sizes a damaged member
// claims, kvlib allocates about what the file holds and finishes in time
// proportional to it; what it cannot write it refuses, and the old archive
// stays. The whole program is run under a small address-space limit
// (ulimit -v) so that any allocation sized by a claim fails visibly; that
// limit cannot be used under AddressSanitizer, which reserves terabytes of
// address space for itself, so there the runs go without it (and the fuzz
// targets watch the allocations).
//
//===----------------------------------------------------------------------===//

#include "support/memory.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"
#include "tests/ofe/ofe_test_util.h"
#include "tests/ofe/qvcoff_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using kvtest::read_file;
using kvtest::TempDir;
using ofetest::build_elf;
using ofetest::ElfLayout;
using ofetest::Section;
using ofetest::StringTable;
using ofetest::Sym;

namespace {

// The address space kvlib gets for a rewrite of a few kilobytes; none
// under AddressSanitizer.
constexpr int kMemoryLimitMb = kvtest::kAddressSanitizer ? 0 : 64;

constexpr long kT = 1000000000;
constexpr uint8_t kGlobalFunction = 0x12; // STB_GLOBAL << 4 | STT_FUNC

// An object with a .text section, its string table and its symbol table
// (sections 1, 2 and 3), defining the given global names in .text.
ElfLayout object_defining(const std::vector<std::string> &names) {
  StringTable strings;
  std::vector<Sym> symbols = {{0, 0, 0}};
  for (const std::string &name : names)
    symbols.push_back({strings.add(name), kGlobalFunction, 1});
  ElfLayout layout;
  layout.sections = {{".text", 1, std::string(4, '\x90')},
                   {".strtab", 3, strings.bytes},
                   {".symtab", 2, ofetest::symbol_bytes(symbols, false), 2, 16}};
  return layout;
}

// Runs "kvlib args" in dir, under an address-space limit of limit_mb when
// it is not 0, and a CPU-time limit of seconds.
kvtest::RunResult run_limited(const std::string &dir, const std::string &args, int limit_mb,
                              int seconds) {
  std::string command = "ulimit -t " + std::to_string(seconds) + " && ";
  if (limit_mb > 0)
    command += "ulimit -v " + std::to_string(limit_mb * 1024) + " && ";
  return kvtest::run_shell(dir, command + "exec '" + kvtest::kvlib_program() + "' " + args);
}

// The names of the archive's symbol index.
std::vector<std::string> index_names(const std::string &archive) {
  std::vector<std::string> names;
  for (const auto &entry : kvtest::read_index(archive))
    names.push_back(entry.name);
  return names;
}

// An archive of the damaged member and a healthy one is rewritten within the
// memory limit, and the healthy member's symbol still ends the index.
void expect_rewritten_within_the_limit(const TempDir &dir, const std::string &name_field,
                                       const std::string &damaged) {
  kvtest::write_file(dir.file("lib.a"),
                     "!<arch>\n" + kvtest::member(name_field, kT, damaged) +
                         kvtest::member("helper.o/", kT, build_elf(object_defining({"helper"}))));
  auto r = run_limited(dir.path(), "rq lib.a", kMemoryLimitMb, 20);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = index_names(read_file(dir.file("lib.a")));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "helper");
}

// A member whose header claims a table far larger than the file, next to an
// ordinary object that defines "helper": the rewrite must succeed within 64
// MB of address space and list the symbols the file really holds.
TEST(HostileInput, ClaimedCountsAndSizesCostOnlyTheBytesHeld) {
  struct Case {
    const char *what;
    void (*damage)(ElfLayout &layout);
  } cases[] = {
      {"symtab of 1-byte entries claims 2^32 - 16 symbols",
       [](ElfLayout &s) {
         s.sections[2].size = 0xFFFFFFF0u;
         s.sections[2].entsize = 1;
       }},
      {"symtab claims 2^28 symbols", [](ElfLayout &s) { s.sections[2].size = 0xFFFFFFF0u; }},
      {"string table claims 4 GiB", [](ElfLayout &s) { s.sections[1].size = 0xFFFFFFFFu; }},
      {"section header table claims 2^32 - 1 sections",
       [](ElfLayout &s) {
         s.shnum = 0;
         s.section0_size = 0xFFFFFFFFu;
       }},
      {"program headers claim 65535 entries of 65535 bytes",
       [](ElfLayout &s) {
         s.phoff = 52;
         s.phnum = 0xFFFF;
         s.phentsize = 0xFFFF;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ElfLayout layout = object_defining({"damaged_global"});
    c.damage(layout);
    expect_rewritten_within_the_limit(dir, "damaged.o/", build_elf(layout));
  }
}

// The same for QV-COFF members, whose symbol count (18 bytes an entry),
// section count and string-table length are 32-bit claims too.
TEST(HostileInput, ClaimedQvcoffCountsCostOnlyTheBytesHeld) {
  struct Case {
    const char *what;
    void (*damage)(qvwriter::Object &object);
  } cases[] = {
      {"2^32 - 1 symbols", [](qvwriter::Object &o) { o.symbol_count = 0xFFFFFFFFu; }},
      {"65535 sections", [](qvwriter::Object &o) { o.section_count = 0xFFFF; }},
      {"relocations claim 2^32 - 1 entries",
       [](qvwriter::Object &o) { o.sections[0].relocations = 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    qvwriter::Object object;
    object.sections.push_back(qvwriter::Section(".text", std::string(4, '\x90')));
    object.symbols.push_back(qvwriter::Symbol("qv_global", 0, 1, 0, qvwriter::kExt));
    c.damage(object);
    std::string damaged = qvwriter::build(object);
    if (std::string(c.what).starts_with("relocations")) {
      // The relocation count is the 32-bit field of the section header
      // behind its name (8), addresses (8), size (4) and three pointers (12).
      size_t counts = qvwriter::file_header_size(object.version) + 32;
      damaged.replace(counts, 4, "\xFF\xFF\xFF\xFF");
    }
    TempDir dir;
    expect_rewritten_within_the_limit(dir, "damaged.obj/", damaged);
  }
}

// A name table whose header claims 99,999,999 bytes in a file of a few
// hundred is refused before anything is allocated for it.
TEST(HostileInput, NameTableLargerThanTheFileIsRefused) {
  TempDir dir;
  std::string bytes = "!<arch>\n" + kvtest::header("//", 0, 0, 99999999) + "a_long_member_name.o/\n";
  kvtest::write_file(dir.file("lib.a"), bytes);
  auto r = run_limited(dir.path(), "t lib.a", kMemoryLimitMb, 20);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "  -->  error: Cannot read name table: 'lib.a'\n");
  EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
}

// Tables that reach past the end of their member read as zeros there, like
// tables that reach past the end of the file: the bytes of the members
// behind are not taken for symbols. Otherwise each of N such members would
// load and walk the whole rest of the archive, and the run would grow with
// N squared (with a symbol index full of names read from other members).
TEST(HostileInput, TablesEndWhereTheirMemberEnds) {
  // The symbol table comes last and claims two entries; the member ends
  // after the first, and the bytes behind it hold a global definition of
  // "behind".
  ElfLayout layout = object_defining({});
  layout.sections[1].contents = std::string("\0behind\0", 8);
  layout.sections[2].contents.clear();
  layout.sections[2].size = 32;
  layout.sections[2].offset = uint32_t(build_elf(layout).size());
  std::string member = build_elf(layout) + std::string(16, '\0'); // entry 0, the null symbol
  std::string behind = ofetest::symbol_bytes({{1, kGlobalFunction, 1}}, false);
  auto opened = ofetest::open_member(member, "", behind);
  ASSERT_NE(opened->object, nullptr);
  ofetest::WalkResult walk = ofetest::walk_symbols(opened->object);
  EXPECT_TRUE(walk.has_table);
  EXPECT_TRUE(walk.names.empty());

  // The same object as a whole file holds "behind" itself.
  auto whole = ofetest::open_member(member + behind);
  EXPECT_EQ(ofetest::walk_symbols(whole->object).names, std::vector<std::string>{"behind"});
}

// 6000 ELF members whose symbol table, string table and section headers
// each claim 4 GiB from the member's start, and 6000 QV-COFF members whose
// symbol table claims 2^32 - 1 entries: each rewrite finishes well within a
// CPU-time limit that a walk of the rest of the archive per member would
// exceed, and its index holds no names read from the members behind (it
// grew several times larger than the archive before).
TEST(HostileInput, ManyMembersClaimingTheRestOfTheArchiveFinishInLinearTime) {
  ElfLayout layout = object_defining({});
  layout.sections[0].size = 0xFFFFFFF0u; // .text
  layout.sections[1].size = 0xFFFFFFF0u; // .strtab
  layout.sections[2].offset = 0;         // .symtab: the member from its start
  layout.sections[2].size = 0xFFFFFFF0u;
  layout.shnum = 0;
  layout.section0_size = 0xFFFFFFFFu;
  qvwriter::Object object;
  object.sections.push_back(qvwriter::Section(".text", std::string(4, '\x90')));
  object.symbols.push_back(qvwriter::Symbol("qv_global", 0, 1, 0, qvwriter::kExt));
  object.symbol_count = 0xFFFFFFFFu;
  for (const std::string &member : {build_elf(layout), qvwriter::build(object)}) {
    std::string bytes = "!<arch>\n";
    for (int i = 0; i < 6000; ++i)
      bytes += kvtest::member("m" + std::to_string(i) + ".o/", kT, member);
    TempDir dir;
    kvtest::write_file(dir.file("lib.a"), bytes);
    auto r = run_limited(dir.path(), "rq lib.a", kvtest::kAddressSanitizer ? 0 : 256, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(read_file(dir.file("lib.a")).size(), bytes.size() + bytes.size() / 2);
  }
}

// The symbol index is written as a member and cannot hold 100,000,000 bytes
// or more. 1800 symbols that all name one 60,000-character string would
// need 108 MB of names: the write is refused once the names pass the limit,
// before more memory goes to them, and the old archive stays.
TEST(HostileInput, SymbolIndexBeyondTheMemberLimitIsRefused) {
  std::string long_name(60000, 'n');
  StringTable strings;
  uint32_t name = strings.add(long_name);
  std::vector<Sym> symbols = {{0, 0, 0}};
  for (int i = 0; i < 1800; ++i)
    symbols.push_back({name, kGlobalFunction, 1});
  ElfLayout layout;
  layout.sections = {{".text", 1, std::string(4, '\x90')},
                   {".strtab", 3, strings.bytes},
                   {".symtab", 2, ofetest::symbol_bytes(symbols, false), 2, 16}};
  TempDir dir;
  std::string bytes = "!<arch>\n" + kvtest::member("names.o/", kT, build_elf(layout));
  kvtest::write_file(dir.file("lib.a"), bytes);
  auto r = run_limited(dir.path(), "rq lib.a", kvtest::kAddressSanitizer ? 0 : 400, 60);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "  -->  error: Member file too large: '/'\n");
  EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
  EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"lib.a"});
}

// "/" and "\n" end an entry of a name table, so a name holding one (which
// only a damaged header's 16-byte field gives) cannot be written there: the
// archive would no longer read back. The rewrite is refused instead; in the
// original layout, where long names are cut in the header, it goes through.
TEST(HostileInput, NameThatANameTableCannotHoldIsRefused) {
  for (const char *field : {"abc/defghijklmno", "abc\ndefghijklmno"}) {
    SCOPED_TRACE(field);
    TempDir dir;
    std::string bytes = "!<arch>\n" + kvtest::member(field, kT, "data");
    kvtest::write_file(dir.file("lib.a"), bytes);
    auto r = kvtest::run_kvlib(dir.path(), {"rq2", "lib.a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  -->  error: Corrupt member name: '" + std::string(field) + "'\n");
    EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
    EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"lib.a"});

    EXPECT_EQ(kvtest::run_kvlib(dir.path(), {"rq0", "lib.a"}).status, 0);
  }
}

// A BSD long name can begin with "/", which no name field of the layouts
// kvlib writes may: it would read back as a broken name-table reference.
// Such an archive is listed, but its rewrite is refused in every layout.
TEST(HostileInput, NameBeginningWithASlashIsNotWritten) {
  TempDir dir;
  std::string bytes = "!<arch>\n" + kvtest::member("#1/4", kT, "/abcdata");
  kvtest::write_file(dir.file("lib.a"), bytes);
  kvtest::expect_run(dir.path(), {"t", "lib.a"},
                     {"\n      SIZE   DATE                        FILE NAME"
                      "\n  --------   ------------------------    -----------------\n"
                      "         4   Sun Sep  9 01:46:40 2001    /abc\n",
                      "", 0},
                     "listed");
  for (const char *option : {"rq", "rq0", "rq1", "rq2"}) {
    kvtest::expect_run(dir.path(), {option, "lib.a"},
                       {"", kvtest::error_line("Corrupt member name: '/abc'"), 1}, option);
    EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
    EXPECT_EQ(kvtest::list_dir(dir.path()), std::vector<std::string>{"lib.a"});
  }
}

// A name field that refers to a name that is not there, or has a form no
// layout gives, ends every command with an error that names the archive:
// nothing is listed, extracted or written under a name made up for the
// member, and the archive stays as it was.
TEST(HostileInput, NamesThatCannotBeResolvedEndTheRun) {
  const std::string ok = kvtest::member("ok.o/", kT, "healthy");
  const std::string later = kvtest::member("later.o/", kT, "after");
  const std::string table = kvtest::member("//", 0, "a_member_with_a_long_name.o/\n");
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"a reference past the name table", table + ok + kvtest::member("/30", kT, "x") + later},
      {"a reference without a name table", ok + kvtest::member("/0", kT, "x") + later},
      {"a reference that is not a number", table + ok + kvtest::member("/1x", kT, "x") + later},
      {"another field beginning with a slash", ok + kvtest::member("/abc", kT, "x") + later},
      {"a long-name entry that disagrees with the header",
       kvtest::member("<filenames>/", 0, "\na_member_with_a_long_name.o/\n", 1) + ok +
           kvtest::member("a_member_with_a/", kT, "x", 2) + later},
      {"a BSD name longer than its member", ok + kvtest::member("#1/20", kT, "short") + later},
      {"a BSD name past the end of the file",
       ok + kvtest::header("#1/40", kT, 0, 60) + "cut_short.o"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string bytes = "!<arch>\n" + c.bytes;
    kvtest::write_file(dir.file("lib.a"), bytes);
    kvtest::make_file(dir.file("new.o"), "new", kT);
    for (std::vector<std::string> args : {std::vector<std::string>{"t", "lib.a"},
                                          {"x", "lib.a"},
                                          {"d", "lib.a", "ok.o"},
                                          {"rq", "lib.a", "new.o"}}) {
      kvtest::expect_run(dir.path(), args,
                         {"", kvtest::error_line("Corrupt member name: 'lib.a'"), 1}, args[0]);
      EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
      EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"lib.a", "new.o"}));
    }
  }
}

// A thin archive holds its members' names, not their data: no command
// reads it, and "a" and "r" do not replace it by an archive of the new
// files alone.
TEST(HostileInput, ThinArchiveIsRefusedByEveryCommand) {
  TempDir dir;
  kvtest::copy_fixtures(dir.path(), {"index/abc.o", "index/dup.o"}, kT);
  ASSERT_EQ(kvtest::run_shell(dir.path(), "llvm-ar rcs --thin lib.a abc.o").status, 0);
  const std::string bytes = read_file(dir.file("lib.a"));
  ASSERT_EQ(bytes.substr(0, 8), "!<thin>\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"t", "lib.a"},
                                        {"x", "lib.a", "abc.o"},
                                        {"d", "lib.a", "abc.o"},
                                        {"r", "lib.a", "dup.o"},
                                        {"a", "lib.a", "dup.o"}}) {
    kvtest::expect_run(
        dir.path(), args,
        {"", kvtest::error_line("'lib.a' is a thin archive, which kvlib does not read"), 1},
        args[0]);
    EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
    EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"abc.o", "dup.o", "lib.a"}));
  }
}

// Records in the archive's pool (members, symbols) hold pointers; the pool
// itself only keeps allocations at even offsets, so records ask for their
// alignment.
TEST(HostileInput, PoolRecordsAreAligned) {
  POOL_ALLOCATOR pool;
  pool_create(&pool, 1024, "", 0);
  for (uint32_t size : {1u, 3u, 5u, 7u, 2u, 1021u, 9u}) {
    pool_alloc(&pool, size); // a name of odd length before the record
    void *record = pool_alloc_aligned(&pool, 40, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u) << size;
    memset(record, 0xFF, 40); // within its block (ASan would see otherwise)
  }
}

} // namespace
