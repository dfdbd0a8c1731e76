//===- elf_reader_test.cpp - Reading ELF objects written in the test ------===//
//
// Objects of either class (32- and 64-bit) and either byte order, written
// field by field. Most cases run in every combination: the two classes must
// give the same answers wherever the values fit the 32-bit model.
//
//===----------------------------------------------------------------------===//

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section.h"
#include "ofe/elf/elf_section_table.h"
#include "ofe/elf/elf_segment_table.h"
#include "ofe/elf/elf_symbol.h"
#include "ofe/elf/elf_symbol_table.h"
#include "ofe/oalloc.h"
#include "ofe/of_section_table.h"
#include "tests/common/kvtest.h"
#include "tests/ofe/ofe_test_util.h"

#include <gtest/gtest.h>


#include <chrono>

using namespace OFE;
using namespace ofetest;

namespace {

struct SymDef {
  std::string name;
  uint8_t info;
  uint16_t shndx;
  uint64_t value = 0;
  uint64_t size = 0;
};

// Sections: 1 .text, 2 .strtab, 3 .symtab (linked to 2), 4 .shstrtab. Symbol
// 0 is the null symbol; the others follow in order. wide: a 64-bit file.
ElfLayout object_with(const std::vector<SymDef> &defs, bool big_endian = false,
                      bool wide = false) {
  StringTable strings;
  std::vector<Sym> symbols = {{0, 0, 0}};
  for (const SymDef &d : defs)
    symbols.push_back({strings.add(d.name), d.info, d.shndx, d.value, d.size});
  ElfLayout layout;
  layout.big_endian = big_endian;
  layout.wide = wide;
  layout.sections = {
      {".text", 1, std::string(16, '\x90'), 0, 0, 0x6},
      {".strtab", 3, strings.bytes},
      {".symtab", 2, symbol_bytes(symbols, big_endian, wide), 2, wide ? 24u : 16u},
  };
  return layout;
}

// Every class and byte order, for the cases that hold in all of them.
struct Variant {
  bool wide;
  bool big;
};
const Variant kVariants[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string describe(const Variant &v) {
  return std::string(v.wide ? "64-bit " : "32-bit ") + (v.big ? "big endian" : "little endian");
}

const std::vector<SymDef> kMixedSymbols = {
    {"local_data", 0x01, 1},        // local: never indexed
    {"global_func", 0x12, 1},       // global function
    {"weak_data", 0x21, 1},         // weak object
    {"undefined", 0x10, 0},         // global, undefined
    {"weak_undefined", 0x20, 0},    // weak, undefined
    {"absolute", 0x10, 0xFFF1},     // global absolute
    {"common", 0x11, 0xFFF2},       // global common
    {"reserved", 0x10, 0xFF05},     // global, reserved index: kind other
    {"binding_three", 0x30, 1},     // binding 3 in the file: other
};
const std::vector<std::string> kMixedIndexed = {"global_func", "weak_data", "absolute", "common"};

} // namespace

TEST(ElfRead, WalkYieldsGlobalAndWeakDefinitionsInTableOrder) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(describe(v));
    auto opened = open_member(build_elf(object_with(kMixedSymbols, v.big, v.wide)));
    ASSERT_NE(opened->object, nullptr);
    EXPECT_EQ(opened->object->get_byte_order(), v.big ? 2u : 1u);
    EXPECT_EQ(opened->object->get_symbol_table()->get_entry_size(), v.wide ? 24u : 16u);
    WalkResult walk = walk_symbols(opened->object);
    EXPECT_EQ(walk.names, kMixedIndexed);
    EXPECT_EQ(walk.steps, kMixedSymbols.size() + 1);
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
}

// A table whose symbol records cannot be had, as when the pool gets no
// block.
class StarvedTable : public ELF_SYMBOL_TABLE {
public:
  using ELF_SYMBOL_TABLE::ELF_SYMBOL_TABLE;
  OF_SYMBOL *create_symbol(uint32_t) override { return nullptr; }
};

// Without memory for a record the symbol stays absent, as an entry the file
// does not hold: nothing is dereferenced and the table keeps its count.
TEST(ElfRead, SymbolsWhoseRecordsCannotBeHadStayAbsent) {
  auto opened = open_member(build_elf(object_with(kMixedSymbols)));
  ASSERT_NE(opened->object, nullptr);
  auto *real = static_cast<ELF_SYMBOL_TABLE *>(opened->object->get_symbol_table());
  StarvedTable starved(real->get_section());
  ASSERT_EQ(starved.get_num_symbols(), kMixedSymbols.size() + 1);
  EXPECT_EQ(starved.load_symbol(2), -1);
  EXPECT_EQ(starved.get_symbol(2), nullptr);
  EXPECT_EQ(starved.find_symbol("global_func"), nullptr);
  EXPECT_EQ(starved.add_symbol("added"), nullptr);
  EXPECT_EQ(starved.get_num_symbols(), kMixedSymbols.size() + 1);
  EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  // The object's own table still reads the symbol.
  ASSERT_NE(real->get_symbol(2), nullptr);
  EXPECT_STREQ(real->get_symbol(2)->name, "global_func");
}

TEST(ElfRead, SymbolPropertiesFollowTheRecord) {
  struct Case {
    uint8_t info;
    uint16_t shndx;
    uint32_t binding, type, kind;
    bool has_section;
  } cases[] = {
      {0x12, 5, 2, 2, 2, true},       // global function in section 5
      {0x21, 5, 3, 1, 2, true},       // weak object
      {0x30, 5, 0, 0, 2, true},       // binding 3 in the file is "other"
      {0xA1, 5, 4, 1, 2, true},       // STB_GNU_UNIQUE object: unique
      {0xB1, 5, 0, 1, 2, true},       // binding 11 is "other"
      {0x10, 0xFFF1, 2, 0, 3, false}, // SHN_ABS: absolute
      {0x10, 0xFFF2, 2, 0, 4, false}, // SHN_COMMON: common
      {0x10, 0, 2, 0, 1, false},      // SHN_UNDEF: undefined
      {0x10, 0xFF05, 2, 0, 0, false}, // reserved index: other for the generic machine
      {0x16, 5, 2, 6, 2, true},       // STT_TLS
      {0x17, 5, 2, 0, 2, true},       // type 7: none
      {0x10, 0xFFFF, 2, 0, 2, true},  // SHN_XINDEX counts as a section
  };
  for (const Variant &v : kVariants) {
    std::vector<SymDef> defs;
    for (const Case &c : cases)
      defs.push_back({"s", c.info, c.shndx, 0x12345678, 0x9ABC});
    auto opened = open_member(build_elf(object_with(defs, v.big, v.wide)));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->get_num_symbols(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(testing::Message() << describe(v) << ", case " << i);
      OF_SYMBOL *s = table->get_symbol(uint32_t(i + 1));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->get_binding(), cases[i].binding);
      EXPECT_EQ(s->get_type(), cases[i].type);
      EXPECT_EQ(s->get_kind(), cases[i].kind);
      EXPECT_EQ(s->has_section(), cases[i].has_section);
      EXPECT_EQ(s->get_value(), 0x12345678u);
      EXPECT_EQ(s->get_size(), 0x9ABCu);
      EXPECT_STREQ(s->name, "s");
    }
    EXPECT_EQ(table->get_symbol(table->get_num_symbols()), nullptr);
  }
}

TEST(ElfRead, EiDataZeroIsReadAsBigEndian) {
  ElfLayout layout = object_with(kMixedSymbols, /*big_endian=*/true);
  layout.data_byte = 0;
  auto opened = open_member(build_elf(layout));
  ASSERT_NE(opened->object, nullptr);
  EXPECT_EQ(opened->object->get_byte_order(), 0u);
  EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
}

TEST(ElfRead, HeaderAnswers) {
  // Machines the library has no database for (x86-64 62, AArch64 183, MIPS
  // 8) get the generic one and answer 0x10000 + e_machine.
  struct Case {
    bool wide;
    bool big;
    uint16_t machine;
    uint32_t expected_machine;
  } cases[] = {{false, false, 105, 2}, {false, true, 105, 2}, {false, true, 40, 1},
               {false, false, 142, 0x1008E}, {false, false, 3, 0x10003},
               {true, false, 62, 0x1003E}, {true, false, 183, 0x100B7},
               {true, true, 8, 0x10008}, {true, true, 105, 2}};
  for (const Case &c : cases) {
    ElfLayout layout = object_with({}, c.big, c.wide);
    layout.machine = c.machine;
    auto opened = open_member(build_elf(layout));
    ASSERT_NE(opened->object, nullptr);
    EXPECT_EQ(opened->object->get_machine(), c.expected_machine) << c.machine;
    EXPECT_EQ(opened->object->get_file_type(), 1u);
    EXPECT_EQ(opened->object->get_format_version(), 4u);
    EXPECT_EQ(opened->object->get_section_table()->get_num_sections(), 5u);
  }
}

TEST(ElfRead, ExtendedSectionCountComesFromSectionZero) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(describe(v));
    ElfLayout layout = object_with(kMixedSymbols, v.big, v.wide);
    layout.shnum = 0;
    layout.section0_size = 5;
    auto opened = open_member(build_elf(layout));
    EXPECT_EQ(opened->object->get_section_table()->get_num_sections(), 5u);
    EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
  }
}

TEST(ElfRead, NameTableIndexFromSectionZeroWhenShstrndxIsXindex) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(describe(v));
    ElfLayout layout = object_with(kMixedSymbols, v.big, v.wide);
    layout.shstrndx = 0xFFFF;
    layout.section0_link = shstrtab_index(layout);
    auto opened = open_member(build_elf(layout));
    OF_SECTION_TABLE *sections = opened->object->get_section_table();
    EXPECT_STREQ(sections->get_section(1)->get_name(), ".text");
    EXPECT_STREQ(sections->get_section(4)->get_name(), ".shstrtab");
    EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
  }
}

TEST(ElfRead, NoNameTableAddsAnEmptyOneAndAnEmptySymtab) {
  // e_shstrndx 0: no section has a name, so ".symtab" is not found either.
  ElfLayout layout = object_with(kMixedSymbols);
  layout.shstrndx = 0;
  auto opened = open_member(build_elf(layout));
  OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->get_num_symbols(), 0u);
  OF_SECTION_TABLE *sections = opened->object->get_section_table();
  EXPECT_EQ(sections->get_num_sections(), 7u); // 5 read, ".shstrtab" and ".symtab" added
  EXPECT_STREQ(sections->get_section(1)->get_name(), "");
  EXPECT_STREQ(sections->get_section(5)->get_name(), ".shstrtab");
  EXPECT_STREQ(sections->get_section(6)->get_name(), ".symtab");
  EXPECT_EQ(static_cast<ELF_FILE *>(opened->object)->header().e_shstrndx, 5);
}

TEST(ElfRead, ZeroEntrySizeReadsEntriesOfTheRecordSize) {
  for (bool wide : {false, true}) {
    ElfLayout layout = object_with(kMixedSymbols, false, wide);
    layout.sections[2].entsize = 0;
    auto opened = open_member(build_elf(layout));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    EXPECT_EQ(table->get_entry_size(), wide ? 24u : 16u);
    EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
  }
}

// Only ELFCLASS64 selects the 64-bit records: any other class byte, even
// one that is not a class, reads the 32-bit ones as before.
TEST(ElfRead, ClassByteOtherThan64ReadsThe32BitRecords) {
  for (uint8_t class_byte : {0, 1, 3, 0xFF}) {
    SCOPED_TRACE(int(class_byte));
    ElfLayout layout = object_with(kMixedSymbols, true);
    layout.class_byte = class_byte;
    auto opened = open_member(build_elf(layout));
    EXPECT_EQ(opened->object->get_symbol_table()->get_entry_size(), 16u);
    EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
  }
}

TEST(ElfRead, PartialLastEntryIsNotCounted) {
  ElfLayout layout = object_with({{"first", 0x10, 1}, {"second", 0x10, 1}});
  layout.sections[2].contents += std::string(10, '\x11');
  auto opened = open_member(build_elf(layout));
  EXPECT_EQ(opened->object->get_symbol_table()->get_num_symbols(), 3u);
  EXPECT_EQ(walk_symbols(opened->object).names, (std::vector<std::string>{"first", "second"}));
}

TEST(ElfRead, NameOffsetAtOrPastTheStringTableGivesNullName) {
  ElfLayout layout = object_with({{"named", 0x10, 1}, {"x", 0x10, 1}, {"y", 0x10, 1}});
  uint32_t strtab_size = uint32_t(layout.sections[1].contents.size());
  std::vector<Sym> symbols = {{0, 0, 0}, {1, 0x10, 1}, {strtab_size, 0x10, 1},
                              {strtab_size + 100, 0x10, 1}};
  layout.sections[2].contents = symbol_bytes(symbols, false);
  auto opened = open_member(build_elf(layout));
  OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
  EXPECT_STREQ(table->get_symbol(1)->name, "named");
  EXPECT_EQ(table->get_symbol(2)->name, nullptr);
  EXPECT_EQ(table->get_symbol(3)->name, nullptr);
  // The index lists a nameless symbol under the empty name.
  EXPECT_EQ(walk_symbols(opened->object).names, (std::vector<std::string>{"named", "", ""}));
}

TEST(ElfRead, StringTableOfTheSymbolTable) {
  struct Case {
    const char *what;
    uint32_t link;
    const char *strtab_name;
    bool names_read;
  } cases[] = {
      {"sh_link names the string table", 2, ".strtab", true},
      {"sh_link names a section that is not a string table", 1, ".strtab", false},
      {"no sh_link: found by the name .strtab", 0, ".strtab", true},
      {"no sh_link and no .strtab: an empty one is added", 0, ".names", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ElfLayout layout = object_with({{"alpha", 0x10, 1}, {"beta", 0x20, 1}});
    layout.sections[2].link = c.link;
    layout.sections[1].name = c.strtab_name;
    auto opened = open_member(build_elf(layout));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_NE(table, nullptr);
    if (c.names_read) {
      EXPECT_STREQ(table->get_symbol(1)->name, "alpha");
      EXPECT_STREQ(table->get_symbol(2)->name, "beta");
    } else {
      EXPECT_EQ(table->get_symbol(1)->name, nullptr);
      EXPECT_EQ(table->get_symbol(2)->name, nullptr);
    }
    EXPECT_EQ(walk_symbols(opened->object).names.size(), 2u);
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
}

TEST(ElfRead, SymtabOfAnotherTypeGivesNoTable) {
  ElfLayout layout = object_with(kMixedSymbols);
  layout.sections[2].type = 1;
  auto opened = open_member(build_elf(layout));
  ASSERT_NE(opened->object, nullptr);
  EXPECT_EQ(opened->object->get_symbol_table(), nullptr);
  EXPECT_FALSE(walk_symbols(opened->object).has_table);
}

TEST(ElfRead, DynsymNamedSymtabIsReadWithDynstr) {
  ElfLayout layout = object_with(kMixedSymbols);
  layout.sections[2].type = 11; // SHT_DYNSYM under the name .symtab
  auto opened = open_member(build_elf(layout));
  EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
}

TEST(ElfRead, FileWithoutSymtabAnswersAnEmptyOne) {
  struct Case {
    const char *what;
    bool no_sections;
    uint32_t sections_after;
  } cases[] = {{"sections but no .symtab", false, 4}, {"no sections at all", true, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ElfLayout layout;
    layout.sections = {{".text", 1, "abcd"}, {".data", 1, "efgh"}};
    if (c.no_sections) {
      layout.shoff = 0;
      layout.shnum = 0;
    }
    auto opened = open_member(build_elf(layout));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_num_symbols(), 0u);
    EXPECT_STREQ(table->get_name(), ".symtab");
    EXPECT_EQ(opened->object->get_section_table()->get_num_sections(),
              c.no_sections ? c.sections_after : c.sections_after + 1);
    // Asking again gives the same table.
    EXPECT_EQ(opened->object->get_symbol_table(), table);
  }
}

TEST(ElfRead, ShortMemberReadsTheFollowingBytesAndZeros) {
  // Eight bytes of ELF identification and nothing else in the file: the
  // header reads as zeros past them, so there are no sections.
  std::string ident("\x7F" "ELF\x01\x01\x01\x00", 8);
  auto alone = open_member(ident);
  ASSERT_NE(alone->object, nullptr);
  EXPECT_EQ(alone->object->get_format_version(), 0u);
  EXPECT_EQ(walk_symbols(alone->object).names.size(), 0u);

  // The same eight bytes as a member followed by another member's bytes:
  // detection sees those (here e_version 1 at offset 20).
  Bytes rest(false);
  rest.raw(std::string(8, '\0')) // the rest of e_ident
      .u16(1)                    // e_type
      .u16(3)                    // e_machine
      .u32(1);                   // e_version
  auto followed = open_member(ident, "", rest.text);
  ASSERT_NE(followed->object, nullptr);
  EXPECT_EQ(followed->object->get_format_version(), 4u);
}

TEST(ElfRead, MemberInsideALargerFileIsReadFromItsStart) {
  std::string prefix(100, 'P');
  std::string member = build_elf(object_with(kMixedSymbols, true));
  auto opened = open_member(member, prefix, std::string(64, 'S'));
  ASSERT_NE(opened->object, nullptr);
  EXPECT_EQ(opened->object->get_start(), 100u);
  EXPECT_EQ(ftell(managed_stream(opened->file)), 100);
  EXPECT_EQ(walk_symbols(opened->object).names, kMixedIndexed);
  EXPECT_EQ(ftell(managed_stream(opened->file)), 100);
}

// An object past 4 GiB of a sparse file is read where it lies, whether the
// file is held in memory (mapped) or read through its stream.
TEST(ElfRead, MemberPastFourGiBIsReadWhereItLies) {
  kvtest::TempDir dir;
  std::string path = dir.file("far.bin");
  std::string member = build_elf(object_with(kMixedSymbols, true));
  const uint64_t start = (uint64_t(1) << 32) + 6;
  if (!kvtest::write_at(path, start, member))
    GTEST_SKIP() << "no sparse files here";
  for (bool image : {true, false}) {
    SCOPED_TRACE(image ? "held in memory" : "read through its stream");
    MANAGED_FILE *file =
        image ? managed_open_image(path.c_str()) : managed_open(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    OBJECT_FILE *object = OBJECT_FILE::create(file, start, uint32_t(member.size()), 0, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_start(), start);
    EXPECT_EQ(object->get_data_byte_order(), 2u);
    EXPECT_EQ(walk_symbols(object).names, kMixedIndexed);
    delete object;
    managed_close(file);
  }
}

TEST(ElfRead, ExtendedSectionIndicesComeFromSymtabShndx) {
  struct Case {
    const char *what;
    bool many_sections;
    uint32_t expected_id;
  } cases[] = {
      {"at least 0xFF00 sections: index from .symtab_shndx", true, 0xFF05},
      {"fewer sections: .symtab_shndx is not consulted", false, 0},
  };
  for (bool wide : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (wide ? ", 64-bit" : ", 32-bit"));
      ElfLayout layout =
          object_with({{"far_data", 0x11, 0xFFFF}, {"near_data", 0x11, 1}}, false, wide);
      // One 4-byte extended index per symbol, in either class; the null
      // symbol and near_data have 0.
      Bytes indices(false);
      indices.u32(0).u32(0xFF05).u32(0);
      layout.sections.push_back({".symtab_shndx", 18, indices.text, 3, 4});
      if (c.many_sections) {
        // The header table holds 6 headers but claims 0xFF10: the others lie
        // past the end of the file and read as null sections.
        layout.shnum = 0;
        layout.section0_size = 0xFF10;
      }
      auto opened = open_member(build_elf(layout));
      WalkResult walk = walk_symbols(opened->object);
      EXPECT_EQ(walk.names, (std::vector<std::string>{"far_data", "near_data"}));
      OF_SYMBOL *far = opened->object->get_symbol_table()->get_symbol(1);
      EXPECT_TRUE(far->has_section());
      EXPECT_EQ(far->get_section_id(), c.expected_id);
      EXPECT_EQ(static_cast<ELF_SYMBOL *>(far)->extended_index, c.expected_id);
    }
  }
}

TEST(ElfRead, MissingSymtabShndxIsAddedWhenManySections) {
  ElfLayout layout = object_with({{"far_data", 0x11, 0xFFFF}});
  layout.shnum = 0;
  layout.section0_size = 0xFF00;
  auto opened = open_member(build_elf(layout));
  OF_SYMBOL *far = opened->object->get_symbol_table()->get_symbol(1);
  EXPECT_EQ(far->get_section_id(), 0u);
  OF_SECTION_TABLE *sections = opened->object->get_section_table();
  // ".symtab" is found among the real headers; ".symtab_shndx" is added.
  ASSERT_EQ(sections->get_num_sections(), 0xFF01u);
  OF_SECTION *added = sections->get_section(0xFF00);
  EXPECT_STREQ(added->get_name(), ".symtab_shndx");
  EXPECT_EQ(static_cast<ELF_SECTION *>(added)->header.sh_link, 3u);
  EXPECT_EQ(static_cast<ELF_SECTION *>(added)->header.sh_type, 18u);
}

TEST(ElfRead, HugeClaimedCountsCostOnlyTheBytesTheFileHolds) {
  struct Case {
    const char *what;
    uint32_t symtab_size;     // sh_size of .symtab; 0: its real size
    uint32_t symtab_entsize;  // sh_entsize of .symtab
    uint32_t section_count;   // claimed through section 0; 0: the real count
    uint16_t shentsize;       // e_shentsize
    uint32_t expected_symbols; // get_num_symbols; 0: not checked
  } cases[] = {
      {"symtab claims 2^28 entries", 0xFFFFFFF0u, 16, 0, 40, 0x0FFFFFFF},
      {"symtab of 1-byte entries claims 2^32 - 16", 0xFFFFFFF0u, 1, 0, 40, 0xFFFFFFF0u},
      {"header table claims 2^32 - 1 sections", 0, 16, 0xFFFFFFFFu, 40, 3},
      {"both, with 1-byte section headers", 0xFFFFFFF0u, 16, 0xFFFFFFFFu, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ElfLayout layout = object_with({{"real_global", 0x10, 1}, {"real_local", 0x00, 1}});
    if (c.symtab_size != 0)
      layout.sections[2].size = c.symtab_size;
    layout.sections[2].entsize = c.symtab_entsize;
    if (c.section_count != 0) {
      layout.shnum = 0;
      layout.section0_size = c.section_count;
    }
    layout.shentsize = c.shentsize;
    std::string bytes = build_elf(layout);

    uint32_t live_before = OALLOC<ELF_SYMBOL>::stats().live;
    size_t heap_before = kvtest::heap_in_use();
    auto start = std::chrono::steady_clock::now();
    auto opened = open_member(bytes);
    ASSERT_NE(opened->object, nullptr);
    WalkResult walk = walk_symbols(opened->object);
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    uint32_t live = OALLOC<ELF_SYMBOL>::stats().live - live_before;
    size_t heap = kvtest::heap_in_use() - heap_before;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_LT(seconds, 1.0);
    // At most one step per byte the file holds from the table on (entries
    // may be 1 byte apart), plus one for the run of zero entries past its
    // end.
    EXPECT_LE(walk.steps, bytes.size() + 1);
    EXPECT_LE(live, bytes.size() + 1);
    EXPECT_LT(heap, 64u * 1024) << "bytes allocated for a " << bytes.size() << "-byte file";
    if (c.expected_symbols != 0) {
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->get_num_symbols(), c.expected_symbols);
    }
    if (c.symtab_entsize == 16 && c.shentsize == 40) {
      EXPECT_EQ(walk.names, (std::vector<std::string>{"real_global"}));
    }
    // An entry past the end of the file reads as a zero entry: a local,
    // undefined symbol, which the index never takes.
    if (c.symtab_size != 0 && table != nullptr && table->get_num_symbols() > 100) {
      OF_SYMBOL *far = table->get_symbol(table->get_num_symbols() - 1);
      ASSERT_NE(far, nullptr);
      EXPECT_EQ(far->get_binding(), 1u);
      EXPECT_EQ(far->get_kind(), 1u);
      EXPECT_EQ(far->get_value(), 0u);
    }
  }
}

TEST(ElfRead, ProgramHeadersPastTheFileReadAsZeroRecords) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(describe(v));
    ElfLayout layout = object_with({}, v.big, v.wide);
    std::string bytes = build_elf(layout);
    // One program header at the very end of the file; the header claims 3.
    // Elf64_Phdr moves p_flags up to second place.
    Bytes phdr(v.big);
    if (v.wide)
      phdr.u32(1).u32(5).u64(0x40).u64(0x1000).u64(0x1000).u64(8).u64(8).u64(4);
    else
      phdr.u32(1).u32(0x34).u32(0x1000).u32(0x1000).u32(8).u32(8).u32(5).u32(4);
    layout.phoff = uint32_t(bytes.size());
    layout.phnum = 3;
    bytes = build_elf(layout) + phdr.text;
    auto opened = open_member(bytes);
    ELF_SEGMENT_TABLE *segments = static_cast<ELF_FILE *>(opened->object)->get_segment_table();
    ASSERT_NE(segments, nullptr);
    EXPECT_EQ(segments->get_num_segments(), 3u);
    EXPECT_EQ(segments->get_segment(0).p_type, 1u);
    EXPECT_EQ(segments->get_segment(0).p_vaddr, 0x1000u);
    EXPECT_EQ(segments->get_segment(0).p_flags, 5u);
    EXPECT_EQ(segments->get_segment(0).p_align, 4u);
    EXPECT_EQ(segments->get_segment(2).p_type, 0u);
  }
}

// The model's fields are 32-bit. A 64-bit value that does not fit becomes
// 0xFFFFFFFF, never its low half (which would be some other, plausible
// value); flag words keep their low half, where the defined flags are.
TEST(ElfRead, WideValuesBeyond32BitsAreSaturatedNotWrapped) {
  struct Case {
    uint64_t value;
    uint32_t expected;
  } cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0xFFFFFFFF, 0xFFFFFFFF},
      {0x100000000, 0xFFFFFFFF},
      {0x123456789, 0xFFFFFFFF},
      {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF}, // -1
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    std::vector<SymDef> defs;
    for (const Case &c : cases)
      defs.push_back({"s", 0x10, 0xFFF1, c.value, c.value});
    ElfLayout layout = object_with(defs, big, true);
    layout.sections[0].flags = 0xF00000006; // beyond 32 bits, and SHF_ALLOC | SHF_EXECINSTR
    auto opened = open_member(build_elf(layout));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_EQ(table->get_num_symbols(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      OF_SYMBOL *s = table->get_symbol(uint32_t(i + 1));
      EXPECT_EQ(s->get_value(), cases[i].expected) << std::hex << cases[i].value;
      EXPECT_EQ(s->get_size(), cases[i].expected) << std::hex << cases[i].value;
      EXPECT_EQ(s->get_kind(), 3u);
    }
    EXPECT_EQ(walk_symbols(opened->object).names.size(), std::size(cases));
    auto *text = static_cast<ELF_SECTION *>(opened->object->get_section_table()->get_section(1));
    EXPECT_EQ(text->header.sh_flags, 6u);
    EXPECT_STREQ(text->get_name(), ".text");
  }
}

// Damaged 64-bit headers: offsets beyond 32 bits or beyond the member, and
// claimed sizes and counts far above what the file holds. Nothing is read
// from a wrong place, and the walk costs only the bytes the member holds.
TEST(ElfRead, WideClaimsThatPointAwayOrTooFarCostOnlyTheBytesHeld) {
  struct Case {
    const char *what;
    void (*damage)(ElfLayout &layout, uint64_t member_size);
    bool symtab_copy_follows;       // the file holds the symbol table again after the member
    std::optional<std::vector<std::string>> names; // what the index would take; unset: unchecked
    std::optional<uint32_t> symbols; // get_num_symbols; unset: unchecked
  } cases[] = {
      {"symtab sh_offset 2^32 past its place: not its low half",
       [](ElfLayout &l, uint64_t) { l.sections[2].offset_bias = 0x100000000; }, false,
       std::vector<std::string>{}, 3},
      {"strtab sh_offset 2^32 past its place: symbols without names",
       [](ElfLayout &l, uint64_t) { l.sections[1].offset_bias = 0x100000000; }, false,
       std::vector<std::string>{""}, 3},
      {"e_shoff 2^32 past its place: no section is found",
       [](ElfLayout &l, uint64_t) { l.shoff_bias = 0x100000000; }, false,
       std::vector<std::string>{}, 0},
      {"symtab at the member's end: the bytes that follow are not its entries",
       [](ElfLayout &l, uint64_t size) { l.sections[2].offset = size; }, true,
       std::vector<std::string>{}, 3},
      {"symtab claims 2^40 bytes",
       [](ElfLayout &l, uint64_t) { l.sections[2].size = uint64_t(1) << 40; }, false,
       std::vector<std::string>{"real_global"}, 0xFFFFFFFFu / 24},
      {"symtab of 1-byte entries claims 2^40 bytes",
       [](ElfLayout &l, uint64_t) {
         l.sections[2].size = uint64_t(1) << 40;
         l.sections[2].entsize = 1;
       },
       false, std::nullopt, 0xFFFFFFFFu},
      {"section 0 claims 2^32 + 5 sections",
       [](ElfLayout &l, uint64_t) {
         l.shnum = 0;
         l.section0_size = 0x100000005;
       },
       false, std::vector<std::string>{"real_global"}, 3},
      {"e_shentsize 40, shorter than the record", [](ElfLayout &l, uint64_t) { l.shentsize = 40; },
       false, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (big ? ", big endian" : ", little endian"));
      ElfLayout layout =
          object_with({{"real_global", 0x10, 1}, {"real_local", 0x00, 1}}, big, true);
      std::string intact = build_elf(layout);
      c.damage(layout, intact.size());
      std::string bytes = build_elf(layout);
      ASSERT_EQ(bytes.size(), intact.size());
      std::string suffix = c.symtab_copy_follows ? layout.sections[2].contents : "";

      uint32_t live_before = OALLOC<ELF_SYMBOL>::stats().live;
      size_t heap_before = kvtest::heap_in_use();
      auto opened = open_member(bytes, "", suffix);
      ASSERT_NE(opened->object, nullptr);
      WalkResult walk = walk_symbols(opened->object);
      uint32_t live = OALLOC<ELF_SYMBOL>::stats().live - live_before;
      size_t heap = kvtest::heap_in_use() - heap_before;

      EXPECT_LE(walk.steps, bytes.size() + 1);
      EXPECT_LE(live, bytes.size() + 1);
      EXPECT_LT(heap, 64u * 1024) << "bytes allocated for a " << bytes.size() << "-byte file";
      if (c.names) {
        EXPECT_EQ(walk.names, *c.names);
      }
      OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
      ASSERT_NE(table, nullptr);
      if (c.symbols) {
        EXPECT_EQ(table->get_num_symbols(), *c.symbols);
      }
    }
  }
}
