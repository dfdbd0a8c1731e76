//===- qvcoff_reader_test.cpp - Reading QV-COFF objects written in the test ===//

#include "ofe/elf/elf_file.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/oalloc.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "ofe/qvcoff/qvcoff_section.h"
#include "ofe/qvcoff/qvcoff_section_table.h"
#include "ofe/qvcoff/qvcoff_string_table.h"
#include "ofe/qvcoff/qvcoff_symbol.h"
#include "ofe/qvcoff/qvcoff_symbol_table.h"
#include "tests/common/kvtest.h"
#include "tests/ofe/ofe_test_util.h"
#include "tests/ofe/qvcoff_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace OFE;
using namespace qvwriter;
using ofetest::build_elf;
using ofetest::ElfLayout;
using ofetest::open_member;
using ofetest::walk_symbols;
using ofetest::WalkResult;

namespace {

// Gives null for any object the factory did not make a QVCOFF_FILE, such as an ELF object, so
// every test asserts on the result before it dereferences it.
QVCOFF_FILE *qv(OBJECT_FILE *object) { return dynamic_cast<QVCOFF_FILE *>(object); }

// Unchecked cast of a raw table index: the index may land on an auxiliary entry, which the table
// still hands back as a symbol, and an index at or past the count gives null.
QVCOFF_SYMBOL *symbol_at(OBJECT_FILE *object, uint32_t index) {
  return static_cast<QVCOFF_SYMBOL *>(object->get_symbol_table()->get_symbol(index));
}

QVCOFF_SECTION *section_at(OBJECT_FILE *object, uint32_t index) {
  return static_cast<QVCOFF_SECTION *>(object->get_section_table()->get_section(index));
}

// Maps a null name to "(null)" so expected names can be compared as strings; walk_symbols maps the
// same null to the empty string instead.
std::string name_of(OF_SYMBOL *symbol) { return symbol->name != nullptr ? symbol->name : "(null)"; }

// A version, a byte order (big is true) and the tag the fixture puts into its global names, as in
// fixture_objects.
struct Variant {
  int version;
  bool big;
  const char *tag;
};
// All three versions, each in both byte orders: the same six objects the fixture files hold.
const Variant kVariants[] = {
    {kVersion0, false, "v0le"}, {kVersion0, true, "v0be"}, {kVersion1, false, "v1le"},
    {kVersion1, true, "v1be"},  {kVersion2, false, "v2le"}, {kVersion2, true, "v2be"},
};

} // namespace

// The objects of qvcoff_fixtures.h, through the factory: every header,
// section and symbol field comes out the same in each version and byte
// order.
TEST(QvcoffRead, EachVersionInEitherByteOrder) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.tag);
    // Default arguments: no prefix or suffix, so the object starts at byte 0 and its size is the
    // member's length.
    auto opened = open_member(build(versioned_object(v.version, v.big, v.tag)));
    QVCOFF_FILE *file = qv(opened->object);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->get_format_version(), uint32_t(v.version));
    // 1 is little-endian and 2 big-endian, the same numbering build_elf writes into EI_DATA.
    EXPECT_EQ(file->get_data_byte_order(), v.big ? 2u : 1u);
    EXPECT_EQ(file->get_byte_order(), v.big ? 2u : 1u); // from F_LITTLE / F_BIG
    EXPECT_EQ(file->get_machine(), 2u);
    EXPECT_EQ(file->get_machine_db()->get_machine_id(), 2u);
    EXPECT_EQ(file->get_file_type(), 1u);
    // The time stamp versioned_object stores, 1000000000, is what get_format_specific reports for
    // this format.
    EXPECT_EQ(file->get_format_specific(), 1000000000u);
    EXPECT_TRUE(file->has_entry());
    // 0x100 is the optional header's entry field; without an optional header has_entry is false
    // and the entry is 0.
    EXPECT_EQ(file->get_entry(), 0x100u);
    uint32_t major = 0, minor = 0;
    EXPECT_TRUE(file->get_tool_version(&major, &minor));
    // The stamp 7300 splits after its leading digit into 7 and 300, as every case in
    // ToolVersionFromTheStamp does.
    EXPECT_EQ(major, 7u);
    EXPECT_EQ(minor, 300u);

    OF_SECTION_TABLE *sections = file->get_section_table();
    ASSERT_EQ(sections->get_num_sections(), 3u);
    // Section headers take 48 bytes in version 2 and 40 in versions 0 and 1; the offsets in
    // StringTableAfterTheLastBlockWithoutASymbolTable rely on the 48.
    EXPECT_EQ(sections->get_entry_size(), v.version == kVersion2 ? 48u : 40u);
    QVCOFF_SECTION *text = section_at(file, 0);
    EXPECT_STREQ(text->get_name(), ".text");
    EXPECT_EQ(text->get_physical_address(), 0x100u);
    EXPECT_EQ(text->get_virtual_address(), 0x100u);
    EXPECT_EQ(text->get_flags(), 0x20u);
    EXPECT_EQ(text->get_section_number(), 1u);
    EXPECT_TRUE(text->has_file_data());
    EXPECT_EQ(text->get_size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text->data().data()), 8),
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // The sizes are in bytes: one relocation takes 10 bytes in version 0 and 12 otherwise, and two
    // line numbers take 12, so 6 each.
    EXPECT_EQ(text->relocations().size(), v.version == kVersion0 ? 10u : 12u);
    EXPECT_EQ(text->line_numbers().size(), 12u);
    EXPECT_STREQ(section_at(file, 1)->get_name(), ".data"); // from the string table in "2"
    QVCOFF_SECTION *bss = section_at(file, 2);
    // .bss keeps the 16-byte size from its header but has no bytes in the file, so its data is
    // empty.
    EXPECT_FALSE(bss->has_file_data());
    EXPECT_EQ(bss->get_size(), 16u);
    EXPECT_EQ(bss->data().size(), 0u);

    // 7 symbols and 3 auxiliary entries; the walk visits the symbols only.
    OF_SYMBOL_TABLE *table = file->get_symbol_table();
    // The count covers every 18-byte entry: .file, .text and entry_ each carry one auxiliary
    // entry, so 7 + 3 = 10.
    ASSERT_EQ(table->get_num_symbols(), 10u);
    EXPECT_EQ(table->get_entry_size(), 18u);
    std::vector<std::string> visited;
    // get_next_index steps over a symbol's auxiliary entries: 0 goes to 2, 2 to 4, 4 to 6, and the
    // four symbols without one are visited in turn.
    for (uint32_t i = 0; i < table->get_num_symbols(); i = table->get_next_index(i))
      visited.push_back(std::to_string(i) + ":" + name_of(table->get_symbol(i)));
    std::string tag = v.tag;
    EXPECT_EQ(visited, (std::vector<std::string>{"0:.file", "2:.text", "4:entry_" + tag,
                                                 "6:cnt_" + tag, "7:helper",
                                                 "8:imported_routine", "9:scratch"}));
    // walk_symbols keeps bindings 2 to 4 with kinds 2 to 4: helper and scratch have binding 1,
    // imported_routine has kind 1, so only the two globals defined in .text and .data remain.
    EXPECT_EQ(walk_symbols(file).names, (std::vector<std::string>{"entry_" + tag, "cnt_" + tag}));

    QVCOFF_SYMBOL *file_symbol = symbol_at(file, 0);
    EXPECT_EQ(file_symbol->get_type(), 4u);
    EXPECT_EQ(file_symbol->get_kind(), 5u); // section number -2
    // The file-name bytes are compared only outside version 2, where the auxiliary kind is 7
    // rather than 8.
    EXPECT_EQ(file_symbol->get_auxiliary_kind(), v.version == kVersion2 ? 8u : 7u);
    if (v.version != kVersion2) {
      EXPECT_STREQ(reinterpret_cast<const char *>(file_symbol->get_auxiliary_entry(0)->bytes),
                   "fixture.c");
    }
    QVCOFF_SYMBOL *section_symbol = symbol_at(file, 2);
    EXPECT_EQ(section_symbol->get_type(), 3u);
    EXPECT_EQ(section_symbol->get_size(), 8u); // the section entry's length
    // Binding 1 is what a static storage class gives, as in the binding table test.
    EXPECT_EQ(section_symbol->get_binding(), 1u);
    QVCOFF_SYMBOL *entry = symbol_at(file, 4);
    // Kind 3 is a function entry; its size, 8, comes from the second argument of Aux::function.
    EXPECT_EQ(entry->get_auxiliary_kind(), 3u);
    EXPECT_EQ(entry->get_size(), 8u);
    EXPECT_EQ(entry->get_value(), 0x100u);
    EXPECT_EQ(entry->get_type(), 1u);
    QVCOFF_SYMBOL *counter = symbol_at(file, 6);
    EXPECT_EQ(counter->get_value(), 0x200u);
    // The symbol's section number is 2, counted from 1, while the section id counts from 0, so it
    // names the same section section_at(file, 1) returns.
    EXPECT_EQ(counter->get_section_id(), 1u);
    EXPECT_EQ(counter->get_section(), section_at(file, 1));
    // An undefined section number gives kind 1 and type 0, so the index leaves this global out.
    EXPECT_EQ(symbol_at(file, 8)->get_kind(), 1u);
    EXPECT_EQ(symbol_at(file, 8)->get_type(), 0u);
    // Status 0 means no message was recorded while reading.
    EXPECT_EQ(file->get_status(), 0u) << file->get_status_text();
  }
}

TEST(QvcoffRead, SymbolNamesInlineAndFromTheStringTable) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    Object o;
    o.big_endian = big;
    o.symbols = {
        {"abcdefgh", 1, 1, 0, kExt},          // 8 characters, no terminator
        {"a", 2, 1, 0, kExt},
        Symbol("short", 3, 1, 0, kExt).in_table(),
        Symbol("", 4, 1, 0, kExt).at_offset(4),  // the first string
        Symbol("", 5, 1, 0, kExt).at_offset(10), // the table's length
        Symbol("", 6, 1, 0, kExt).at_offset(0x7FFFFFFF),
    };
    // Names of up to 8 characters are stored in the entry itself, even without a terminator;
    // longer ones and those marked in_table are offsets into the string table.
    auto opened = open_member(build(o));
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_EQ(table->get_num_symbols(), 6u);
    // The string table starts with its 4-byte length, so offset 4 is the first string, "short";
    // "short" plus its terminator makes the length 10, so offset 10 is at the end and, like
    // 0x7FFFFFFF, gives a null name.
    const char *expected[] = {"abcdefgh", "a", "short", "short", "(null)", "(null)"};
    for (uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(name_of(table->get_symbol(i)), expected[i]) << i;
      EXPECT_EQ(table->get_symbol(i)->get_value(), i + 1) << i;
    }
    // The index takes a symbol without a name as the empty name.
    EXPECT_EQ(walk_symbols(opened->object).names,
              (std::vector<std::string>{"abcdefgh", "a", "short", "short", "", ""}));
    // With no sections, the table follows a 22-byte file header and six 18-byte symbols: 22 + 108
    // = 130.
    EXPECT_EQ(qv(opened->object)->get_string_table()->get_offset(), 22u + 6 * 18);
  }
}

// Binding follows the storage class (external, C_EMOG and C_EXTLAB give 2, static, label and the
// unknown class 200 give 1, C_NULL gives 0); kind follows the section number (a real section 2,
// absolute 3, undefined 1, debug 5).
TEST(QvcoffRead, BindingFromTheStorageClassKindFromTheSectionNumber) {
  struct Case {
    uint8_t storage_class;
    uint16_t section;
    uint32_t binding, kind, type;
    bool indexed;
  } cases[] = {
      {kExt, 3, 2, 2, 1, true},
      {kExt, kAbsolute, 2, 3, 0, true},
      {kExt, kUndefined, 2, 1, 0, false},
      {kExt, kDebug, 2, 5, 0, false},
      {kStat, 3, 1, 2, 1, false},
      {kNull, 3, 0, 2, 1, false},
      {kEmog, 3, 2, 2, 1, true},
      {200, 3, 1, 2, 1, false},
      {kExtLab, 3, 2, 2, 1, true},
      {kLabel, 3, 1, 2, 0, false},
  };
  Object o;
  for (const Case &c : cases)
    o.symbols.push_back({"s" + std::to_string(o.symbols.size()), 0, c.section, 0, c.storage_class});
  auto opened = open_member(build(o));
  std::vector<std::string> indexed;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    QVCOFF_SYMBOL *symbol = symbol_at(opened->object, i);
    EXPECT_EQ(symbol->get_binding(), c.binding);
    EXPECT_EQ(symbol->get_kind(), c.kind);
    EXPECT_EQ(symbol->get_type(), c.type);
    // Only a symbol in a real section, kind 2, has a section object.
    EXPECT_EQ(symbol->has_section(), c.kind == 2);
    EXPECT_EQ(symbol->is_label(), c.storage_class == kExtLab);
    if (c.indexed)
      indexed.push_back(symbol->name);
  }
  // The walk must take exactly the cases marked indexed: binding 2 with kind 2 or 3.
  EXPECT_EQ(walk_symbols(opened->object).names, indexed);
}

// Each auxiliary kind swaps its own fields; the size word of an array entry
// keeps the byte order it is stored in.
TEST(QvcoffRead, AuxiliaryKindsDecodeTheirFirstEntry) {
  // Each case has one auxiliary entry, so the symbols sit at indices 0, 2, 4 and so on up to 14.
  struct Case {
    const char *what;
    Symbol symbol;
    uint32_t kind;
    uint32_t size;         // get_size
    uint32_t word0;        // the 32-bit field at offset 0, where it has one
  } cases[] = {
      {"tag", {"tag", 0, kDebug, 0, 10, {Aux::typed(0, 24)}}, 1, 24, 0},
      {"end of structure", {".eos", 0, kAbsolute, 0, 102, {Aux::typed(7, 24)}}, 2, 24, 7},
      {"function", {"fn", 0, 1, 0x20, kExt, {Aux::function(5, 64, 0x300, 12)}}, 3, 64, 5},
      {"block", {".bb", 0, 1, 0, 100, {Aux::function(9, 0x00020001, 0, 0)}}, 4, 0, 9},
      {"array", {"arr", 0, 2, 0x34, kExt, {Aux::array(3, 40, 10)}}, 5, 40, 3},
      {"typedef", {"t", 0, kDebug, 0, kTypedef, {Aux::typed(4, 2)}}, 6, 2, 4},
      {"pointer type", {"p", 0, 2, 0x14, kExt, {Aux::typed(0, 4)}}, 6, 4, 0},
      {"section", {".data", 0, 2, 0, kStat, {Aux::section(0x1234, 2, 3)}}, 8, 0x1234, 0x1234},
  };
  for (bool big : {false, true}) {
    Object o;
    o.big_endian = big;
    for (const Case &c : cases)
      o.symbols.push_back(c.symbol);
    auto opened = open_member(build(o));
    uint32_t index = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (big ? ", big endian" : ", little endian"));
      QVCOFF_SYMBOL *symbol = symbol_at(opened->object, index);
      ASSERT_NE(symbol, nullptr);
      EXPECT_EQ(name_of(symbol), c.symbol.name);
      EXPECT_EQ(symbol->get_auxiliary_kind(), c.kind);
      EXPECT_EQ(symbol->get_size(), c.size);
      EXPECT_EQ(symbol->first_auxiliary_entry().word(0), c.word0);
      // Stepping by get_next_index skips each symbol's single auxiliary entry.
      index = opened->object->get_symbol_table()->get_next_index(index);
    }
    // A block entry's two halfwords at 4 and 6; a section entry's counts.
    QVCOFF_SYMBOL *block = symbol_at(opened->object, 6);
    // The block entry's 0x00020001 is written as one 32-bit word in the file's order, so its low
    // half, 1, lies at offset 4 in a little-endian file and at 6 in a big-endian one.
    EXPECT_EQ(block->first_auxiliary_entry().half(big ? 6 : 4), 1u);
    EXPECT_EQ(block->first_auxiliary_entry().half(big ? 4 : 6), 2u);
    QVCOFF_SYMBOL *section = symbol_at(opened->object, 14);
    // The section entry's two counts, 2 and 3, lie at 4 and 6 in either byte order.
    EXPECT_EQ(section->first_auxiliary_entry().half(4), 2u);
    EXPECT_EQ(section->first_auxiliary_entry().half(6), 3u);
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
}

TEST(QvcoffRead, TwoAuxiliaryEntriesAreSteppedOver) {
  Object o;
  for (int i = 0; i < 5; ++i)
    o.symbols.push_back({"s" + std::to_string(i), 0, 1, 0, kStat});
  // Index 5, with two auxiliary entries; the second one stays zero in memory.
  o.symbols.push_back({"two_aux", 0, 1, 0x20, kExt,
                       {Aux::function(1, 2, 3, 4), Aux::function(0x61616161, 0, 6, 7)}});
  o.symbols.push_back({"after", 0, 1, 0, kExt});
  auto opened = open_member(build(o));
  OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
  ASSERT_EQ(table->get_num_symbols(), 9u);
  // From 5 the walk jumps over both auxiliary entries to 8; from 4 it moves one step.
  EXPECT_EQ(table->get_next_index(5), 8u);
  EXPECT_EQ(table->get_next_index(4), 5u);
  QVCOFF_SYMBOL *two = symbol_at(opened->object, 5);
  EXPECT_EQ(two->get_auxiliary_count(), 2u);
  EXPECT_EQ(two->get_auxiliary_entry(0)->word(12), 4u);
  EXPECT_EQ(two->get_auxiliary_entry(1)->word(0), 0u);
  // Only as many auxiliary entries as the symbol's count are reachable; index 2 gives null.
  EXPECT_EQ(two->get_auxiliary_entry(2), nullptr);
  // Asked for directly, an auxiliary entry is decoded as if it were a symbol.
  EXPECT_EQ(name_of(table->get_symbol(7)), "aaaa");
  EXPECT_EQ(walk_symbols(opened->object).names, (std::vector<std::string>{"two_aux", "after"}));
  // Index 9 equals the entry count, so there is no symbol.
  EXPECT_EQ(table->get_symbol(9), nullptr);
}

// Without a symbol table the string table lies behind the last block of
// section data, relocations or line numbers, and version "2" section names
// still come from it.
TEST(QvcoffRead, StringTableAfterTheLastBlockWithoutASymbolTable) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    Object o;
    o.big_endian = big;
    Section code(".text_in_rom", "codecode", 0x20);
    code.name_in_table = true;
    code.relocations = 2;
    Section table(".lookup_table", "tbl!", 0x40);
    table.name_in_table = true;
    // With 2 relocations on .text and 3 line numbers on .lookup_table, the blocks run text data,
    // its relocations, table data, then its line numbers.
    table.line_numbers = 3; // the last block: 18 bytes of line numbers
    Section bss(".bss", "", 0x80);
    bss.size = 64;
    o.sections = {code, table, bss};
    o.no_symbol_table = true;
    o.symbol_count = 3; // claimed, but with offset 0 there is no table
    std::string bytes = build(o);
    auto opened = open_member(bytes);
    QVCOFF_FILE *file = qv(opened->object);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(section_at(file, 0)->get_name(), ".text_in_rom");
    EXPECT_STREQ(section_at(file, 1)->get_name(), ".lookup_table");
    EXPECT_STREQ(section_at(file, 2)->get_name(), ".bss");
    // 22 header + 3 section headers of 48 + 8 bytes of code + 2 relocations of 12 + 4 table bytes
    // + 3 line numbers of 6 = 220; .bss adds nothing.
    uint32_t after_lines = 22 + 3 * 48 + 8 + 2 * 12 + 4 + 3 * 6;
    EXPECT_EQ(file->get_string_table()->get_offset(), after_lines);
    // Offset 4, the first string after the length word, holds the first section's name.
    EXPECT_EQ(file->get_string_table()->get_string(4), std::string(".text_in_rom"));
    // The file header is no symbol table.
    EXPECT_EQ(file->get_symbol_table()->get_num_symbols(), 0u);
    EXPECT_TRUE(walk_symbols(file).names.empty());
    EXPECT_EQ(file->get_status(), 0u) << file->get_status_text();
  }
}

TEST(QvcoffRead, SectionHeadersFollowTheOptionalHeader) {
  struct Case {
    int version;
    std::optional<uint16_t> optional_size; // stored size; none: no header
    uint32_t first_header;
    bool has_entry;
  } cases[] = {
      {kVersion0, std::nullopt, 20, false}, {kVersion1, std::nullopt, 22, false},
      {kVersion2, std::nullopt, 22, false}, {kVersion0, 28, 48, true},
      {kVersion2, 28, 50, true},
      // Any other size is skipped, but the header is not read.
      {kVersion1, 4, 26, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.first_header));
    Object o;
    o.version = c.version;
    if (c.optional_size == 28) {
      o.optional_header = OptionalHeader{};
      o.optional_header->entry = 0x8000;
    } else if (c.optional_size) {
      o.optional_header_size = c.optional_size;
    }
    Section s(".abs");
    s.paddr = 0xABCD;
    o.sections = {s};
    std::string bytes = build(o);
    // build records a 4-byte optional header but writes none, so 4 bytes are inserted where it
    // claims to be, pushing the section headers to 26.
    if (c.optional_size == 4)
      bytes.insert(22, 4, '\x7F'); // the 4 bytes the header claims
    auto opened = open_member(bytes);
    QVCOFF_FILE *file = qv(opened->object);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->get_qvcoff_section_table()->get_offset(), c.first_header);
    EXPECT_STREQ(section_at(file, 0)->get_name(), ".abs");
    EXPECT_EQ(section_at(file, 0)->get_physical_address(), 0xABCDu);
    // Only a 28-byte optional header is read, so the 4-byte one yields no entry.
    EXPECT_EQ(file->has_entry(), c.has_entry);
    EXPECT_EQ(file->get_entry(), c.has_entry ? 0x8000u : 0u);
  }
}

TEST(QvcoffRead, ToolVersionFromTheStamp) {
  struct Case {
    uint16_t stamp;
    uint32_t major, minor;
  } cases[] = {{7300, 7, 300}, {720, 7, 20}, {1000, 1, 0}, {999, 9, 99}};
  for (const Case &c : cases) {
    Object o;
    o.optional_header = OptionalHeader{};
    o.optional_header->version_stamp = c.stamp;
    auto opened = open_member(build(o));
    uint32_t major = 0, minor = 0;
    EXPECT_TRUE(qv(opened->object)->get_tool_version(&major, &minor));
    EXPECT_EQ(major, c.major) << c.stamp;
    EXPECT_EQ(minor, c.minor) << c.stamp;
  }
  // An object without an optional header has no tool version; the outputs must be left untouched
  // at 99.
  auto without = open_member(build(Object{}));
  uint32_t major = 99, minor = 99;
  EXPECT_FALSE(qv(without->object)->get_tool_version(&major, &minor));
  EXPECT_EQ(major, 99u);
  QVCOFF_FILE *file = qv(without->object);
  // The setter succeeds even though the object had no optional header, and stores 7300 for major
  // 7, minor 1300.
  EXPECT_EQ(file->set_tool_version(7, 1300), 0);
  EXPECT_EQ(file->optional_header().vstamp, 7300u);
}

// A string table whose size runs past the object: names given by offset are
// null, inline names and every symbol are still read.
TEST(QvcoffRead, InvalidStringTableSize) {
  Object o;
  o.symbols = {{"inline", 0, 1, 0, kExt}, {"in_the_table", 0, 1, 0, kExt}};
  o.string_table_length = 1000;
  // The 2000 bytes after the member lie in the file but outside the object, so a 1000-byte table
  // still runs past the object's end.
  auto opened = open_member(build(o), "", std::string(2000, 'x'));
  QVCOFF_FILE *file = qv(opened->object);
  ASSERT_NE(file, nullptr);
  // Status 3 is set, but loading goes on: inline names and both symbols are still read.
  EXPECT_EQ(file->get_status(), 3u);
  EXPECT_STREQ(file->get_status_text(), "invalid string table size 1000");
  EXPECT_EQ(file->get_symbol_table()->get_num_symbols(), 2u);
  EXPECT_EQ(name_of(symbol_at(file, 0)), "inline");
  EXPECT_EQ(symbol_at(file, 1)->name, nullptr);
  // The name from the string table is null, which walk_symbols turns into the empty name.
  EXPECT_EQ(walk_symbols(file).names, (std::vector<std::string>{"inline", ""}));
}

// A symbol-table offset past the object: no symbol bytes are read, and load
// says so.
TEST(QvcoffRead, SymbolTableOffsetPastTheObject) {
  Object o;
  o.symbols = {{"lost", 0, 1, 0, kExt}};
  // 0x10000 is past the object, so the one claimed symbol reads as a zero entry: no name and
  // binding 0, which the walk never takes.
  o.symbol_offset = 0x10000;
  std::string bytes = build(o);
  auto opened = open_member(bytes);
  QVCOFF_FILE *file = qv(opened->object);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->get_status(), 3u);
  EXPECT_STREQ(file->get_status_text(), "invalid symbol table offset 0x00010000");
  OF_SYMBOL_TABLE *table = file->get_symbol_table();
  EXPECT_EQ(table->get_num_symbols(), 1u);
  EXPECT_EQ(table->get_symbol(0)->name, nullptr);
  EXPECT_EQ(table->get_symbol(0)->get_binding(), 0u);
  EXPECT_TRUE(walk_symbols(file).names.empty());

  OF_FILE_DESCRIPTOR descriptor;
  descriptor.file = opened->file;
  descriptor.size = uint32_t(bytes.size());
  OBJECT_FILE::detect_format(descriptor);
  // A QVCOFF_FILE made directly from a descriptor for the same bytes reports the failure through
  // load's result, 1, while the factory's object only records status 3.
  QVCOFF_FILE again(descriptor);
  EXPECT_EQ(again.load(descriptor), 1);
  // An offset equal to the object's size is accepted with status 0.
  o.symbol_offset = uint32_t(bytes.size()); // at the very end: allowed
  auto at_end = open_member(build(o));
  EXPECT_EQ(at_end->object->get_status(), 0u) << at_end->object->get_status_text();
}

// Every storage class but C_LABEL gets an auxiliary kind, so a symbol with
// auxiliary entries is always readable; a label's auxiliary count is cleared
// without a message, and the walk goes on at the entry after it.
TEST(QvcoffRead, LabelWithAuxiliaryEntriesKeepsTheWalkGoing) {
  Object o;
  o.symbols = {{"label", 0, 1, 0, kLabel, {Aux::file("aux_x")}},
               {"next", 0, 1, 0, kExt}};
  auto opened = open_member(build(o));
  OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
  QVCOFF_SYMBOL *label = symbol_at(opened->object, 0);
  EXPECT_EQ(name_of(label), "label");
  // The label's auxiliary count is cleared, so the walk no longer skips the entry after it.
  EXPECT_EQ(label->get_auxiliary_count(), 0u);
  EXPECT_EQ(label->get_kind(), 2u);
  EXPECT_EQ(table->get_next_index(0), 1u);
  // Index 1 is the label's auxiliary entry, read as a symbol whose inline name is the file name
  // written into it.
  EXPECT_EQ(name_of(table->get_symbol(1)), "aux_x"); // the auxiliary bytes as a symbol
  EXPECT_EQ(walk_symbols(opened->object).names, (std::vector<std::string>{"next"}));
  EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
}

// The object stays under 120 bytes while its header claims far more; each case checks time, walk
// steps, live symbols and heap against the bytes that exist.
TEST(QvcoffRead, HugeClaimedCountsCostOnlyTheBytesTheFileHolds) {
  struct Case {
    const char *what;
    std::optional<uint32_t> symbol_count;
    std::optional<uint16_t> section_count;
    std::optional<uint32_t> string_length;
    int version;
  } cases[] = {
      {"2^32 - 1 symbols", 0xFFFFFFFFu, std::nullopt, std::nullopt, kVersion2},
      {"symbols whose 18-byte entries wrap 32 bits", 0x0E38E38Fu, std::nullopt, std::nullopt,
       kVersion0},
      {"65535 sections", std::nullopt, 0xFFFF, std::nullopt, kVersion2},
      {"65535 sections, no symbol table", 0, 0xFFFF, std::nullopt, kVersion1},
      {"a string table of 4 GiB", std::nullopt, std::nullopt, 0xFFFFFFF0u, kVersion2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Object o;
    o.version = c.version;
    o.sections = {Section(".text", "code")};
    o.symbols = {{"glob", 0, 1, 0, kExt}, {"local", 0, 1, 0, kStat}};
    o.symbol_count = c.symbol_count;
    o.section_count = c.section_count;
    o.string_table_length = c.string_length;
    // A claimed count of 0 also drops the symbol table, so no symbols exist at all.
    o.no_symbol_table = c.symbol_count == 0u;
    o.empty_string_table = true;
    std::string bytes = build(o);
    ASSERT_LE(bytes.size(), 120u);

    // Both counters are read as differences, so objects made by earlier tests do not count.
    uint32_t live_before = OALLOC<QVCOFF_SYMBOL>::stats().live;
    size_t heap_before = kvtest::heap_in_use();
    auto start = std::chrono::steady_clock::now();
    auto opened = open_member(bytes);
    ASSERT_NE(opened->object, nullptr);
    WalkResult walk = walk_symbols(opened->object);
    opened->object->get_section_table()->read_all();
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    uint32_t live = OALLOC<QVCOFF_SYMBOL>::stats().live - live_before;
    size_t heap = kvtest::heap_in_use() - heap_before;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_LT(seconds, 1.0);
    // For 120 bytes that is at most 6 + 2 = 8 walk steps and live symbols, whatever the claimed
    // count.
    EXPECT_LE(walk.steps, bytes.size() / 18 + 2);
    EXPECT_LE(live, bytes.size() / 18 + 2);
    EXPECT_LT(heap, 32u * 1024) << "bytes allocated for a " << bytes.size() << "-byte file";
    if (c.symbol_count != 0u) {
      // glob is the one global; local is static, so the index leaves it out.
      EXPECT_EQ(walk.names, (std::vector<std::string>{"glob"}));
    }
    // Nothing past the object was taken for a string table, however the
    // claims add up.
    if (!c.string_length) {
      EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
    }
    // The claimed count is kept as the table's count; a case that claims none keeps the two real
    // symbols.
    EXPECT_EQ(table->get_num_symbols(), c.symbol_count == 0u ? 0 : c.symbol_count.value_or(2));
    // An entry past the end of the file reads as a zero entry: an unnamed
    // C_NULL symbol of section 0, which the index never takes.
    if (table->get_num_symbols() > 100) {
      OF_SYMBOL *far = table->get_symbol(table->get_num_symbols() - 1);
      ASSERT_NE(far, nullptr);
      EXPECT_EQ(far->get_binding(), 0u);
      // Kind 1 is section number 0, the undefined kind.
      EXPECT_EQ(far->get_kind(), 1u);
      EXPECT_EQ(far->get_value(), 0u);
      // A 32-bit sum would put the string table inside the symbols.
      EXPECT_EQ(qv(opened->object)->get_string_table_offset(), 0u);
    }
  }
}

// The setters, and the values the format cannot hold.
TEST(QvcoffRead, SettersAndTheirMessages) {
  // A result of -1 with status 5 means the value was refused; 0 with status 6 means a cut value
  // was stored; 0 with status 0 and an empty text means it was taken whole.
  struct Case {
    const char *what;
    int version;
    std::function<int(QVCOFF_FILE *)> call;
    int result;
    uint32_t status;
    const char *text;
  } cases[] = {
      {"file type 3", kVersion2, [](QVCOFF_FILE *f) { return f->set_file_type(3); }, -1, 5,
       "file type \"shared object file\" is not valid for QV-COFF"},
      {"file type 4", kVersion2, [](QVCOFF_FILE *f) { return f->set_file_type(4); }, -1, 5,
       "file type \"core file\" is not valid for QV-COFF"},
      {"file type 9", kVersion2, [](QVCOFF_FILE *f) { return f->set_file_type(9); }, -1, 5,
       "invalid file type (0x9)"},
      {"byte order 3", kVersion2, [](QVCOFF_FILE *f) { return f->set_byte_order(3); }, -1, 5,
       "invalid endian setting"},
      {"kind defined", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_symbol_table()->get_symbol(0)->set_kind(2); }, -1, 5,
       "To mark a symbol as being defined, you must use set_section() to set its section "
       "reference"},
      {"kind common", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_symbol_table()->get_symbol(0)->set_kind(4); }, -1, 5,
       "Invalid symbol kind 4"},
      {"weak binding", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_symbol_table()->get_symbol(0)->set_binding(3); }, -1,
       5, "Weak symbol binding not supported for QV-COFF"},
      {"binding 7", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_symbol_table()->get_symbol(0)->set_binding(7); }, -1,
       5, "Invalid symbol binding value 0x7"},
      {"size without an auxiliary entry", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_symbol_table()->get_symbol(0)->set_size(4); }, -1, 5,
       "Cannot set size of symbols with storage class C_EXT"},
      {"long section name, version 0", kVersion0,
       [](QVCOFF_FILE *f) { return f->get_section_table()->get_section(0)->set_name(".long_name"); },
       0, 6, "QV-COFF Version 0 only supports section names of up to 8 characters"},
      {"long section name, version 2", kVersion2,
       [](QVCOFF_FILE *f) { return f->get_section_table()->get_section(0)->set_name(".long_name"); },
       0, 0, ""},
      {"mwidth, version 1", kVersion1,
       [](QVCOFF_FILE *f) { return section_at(f, 0)->set_memory_width(16); }, -1, 5,
       "QV-COFF Version 1 does not support the mwidth section header field"},
      {"alignment 6", kVersion2, [](QVCOFF_FILE *f) { return section_at(f, 0)->set_alignment(6); },
       -1, 5, "only powers of 2 are valid alignment values"},
      {"flags past 16 bits, version 1", kVersion1,
       [](QVCOFF_FILE *f) { return section_at(f, 0)->set_flags(0x10020); }, 0, 6,
       "QV-COFF Version 1 only supports up to 16 flags"},
      {"flags past 16 bits, version 2", kVersion2,
       [](QVCOFF_FILE *f) { return section_at(f, 0)->set_flags(0x10020); }, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Object o;
    o.version = c.version;
    // A fresh object for each case, so the status checked is the one the call set.
    o.sections = {Section(".text")};
    o.symbols = {{"sym", 0, 1, 0, kExt}};
    auto opened = open_member(build(o));
    QVCOFF_FILE *file = qv(opened->object);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(c.call(file), c.result);
    EXPECT_EQ(file->get_status(), c.status);
    EXPECT_STREQ(file->get_status_text(), c.text);
  }
}

TEST(QvcoffRead, SettersStoreWhatTheFormatHolds) {
  Object o;
  o.version = kVersion0;
  o.sections = {Section(".text")};
  o.symbols = {{"sym", 0, 1, 0, kStatLab}, {"fn", 0, 1, 0x20, kExt, {Aux::function(0, 8, 0, 0)}}};
  auto opened = open_member(build(o));
  QVCOFF_FILE *file = qv(opened->object);
  ASSERT_NE(file, nullptr);

  EXPECT_EQ(file->set_file_type(2), 0);
  EXPECT_EQ(file->get_file_type(), 2u);
  // The clear is followed by a check that the file type is back to 1.
  file->clear_second_flag(); // also makes it relocatable again
  EXPECT_EQ(file->get_file_type(), 1u);
  EXPECT_EQ(file->set_byte_order(2), 0);
  EXPECT_EQ(file->get_byte_order(), 2u);
  // Setting the byte order to big leaves the records' order at 1, the order the file was read in.
  EXPECT_EQ(file->get_data_byte_order(), 1u); // the records' order is the file's
  EXPECT_EQ(file->set_time_stamp(42), 0);
  EXPECT_EQ(file->get_format_specific(), 42u);

  QVCOFF_SECTION *text = section_at(file, 0);
  EXPECT_EQ(text->set_name(".text_and_more"), 0);
  // Version 0 keeps the first 8 characters of the name and records status 6.
  EXPECT_STREQ(text->get_name(), ".text_an");
  EXPECT_EQ(text->set_flags(0x10020), 0);
  // Version 0, like version 1 in the messages test, keeps only the low 16 bits: 0x10020 becomes
  // 0x20.
  EXPECT_EQ(text->get_flags(), 0x20u);
  EXPECT_EQ(text->set_alignment(16), 0);
  // Alignment 16 is stored in the flags, turning 0x20 into 0x420.
  EXPECT_EQ(text->get_flags(), 0x420u);
  EXPECT_EQ(text->get_alignment(), 16u);

  QVCOFF_SYMBOL *label = symbol_at(file, 0);
  EXPECT_TRUE(label->is_label());
  // On a label, binding 2 switches the storage class to C_EXTLAB and binding 1 back to C_STATLAB.
  EXPECT_EQ(label->set_binding(2), 0);
  EXPECT_EQ(label->get_storage_class(), uint32_t(kExtLab));
  EXPECT_EQ(label->set_binding(1), 0);
  EXPECT_EQ(label->get_storage_class(), uint32_t(kStatLab));
  // Kind 5 is the section number -2, stored as 0xFFFE.
  EXPECT_EQ(label->set_kind(5), 0);
  EXPECT_EQ(label->get_section_number(), 0xFFFEu);
  // Setting a section id is what makes the symbol defined, kind 2, where set_kind(2) is refused.
  EXPECT_EQ(label->set_section_id(0), 0);
  EXPECT_EQ(label->get_kind(), 2u);
  QVCOFF_SYMBOL *fn = symbol_at(file, 1);
  // A size can be set here because fn has a function auxiliary entry; C_EXT without one is refused
  // in the messages test.
  EXPECT_EQ(fn->set_size(99), 0);
  EXPECT_EQ(fn->get_size(), 99u);
  // Only the name and the flags were cut (status 6, the first one kept).
  EXPECT_EQ(file->get_status(), 6u);
  EXPECT_STREQ(file->get_status_text(),
               "QV-COFF Version 0 only supports section names of up to 8 characters");

  // A new file made in memory has the header a new file of its version and
  // machine gets, and takes sections from index 0.
  QVCOFF_FILE in_memory([] {
    OF_FILE_DESCRIPTOR d;
    // Format 1, format version 3 and machine 2 decide the header a new file gets; the expected
    // magic and target are the values for that pair.
    d.format = 1;
    d.format_version = 3;
    d.machine = 2;
    return d;
  }());
  EXPECT_EQ(in_memory.header().f_magic, 0x00C2u);
  EXPECT_EQ(in_memory.header().f_target, 0xA0u);
  EXPECT_EQ(in_memory.get_byte_order(), 1u);
  // A file made in memory starts with no sections, so the first one added takes index 0.
  EXPECT_EQ(in_memory.get_qvcoff_section_table()->add_section(".first")->get_index(), 0u);
}

TEST(QvcoffRead, SectionTableStopsAt65533Sections) {
  Object o;
  // A single section is written; the header claims 65533, so the other headers would lie past the
  // file's end.
  o.section_count = 65533; // all but the first lie past the end of the file
  o.sections = {Section(".text")};
  auto opened = open_member(build(o));
  OF_SECTION_TABLE *sections = opened->object->get_section_table();
  EXPECT_EQ(sections->get_num_sections(), 65533u);
  // 65533 is the most the table holds, so adding another returns null and sets status 5.
  EXPECT_EQ(sections->add_section(".more"), nullptr);
  EXPECT_EQ(opened->object->get_status(), 5u);
  EXPECT_STREQ(opened->object->get_status_text(), "Attempt to create too many QV COFF sections");
}

TEST(QvcoffRead, QvcoffInterfaceOnlyForQvcoffFiles) {
  auto elf = open_member(build_elf(ElfLayout()));
  ASSERT_NE(elf->object, nullptr);
  // Asking an ELF object for the QV-COFF interface returns null and leaves status 3 on that ELF
  // object.
  EXPECT_EQ(qvcoff_interface(elf->object), nullptr);
  EXPECT_EQ(elf->object->get_status(), 3u);
  EXPECT_STREQ(elf->object->get_status_text(),
               "attempting to get QV-COFF interface for non-QV-COFF file");
  auto coff = open_member(build(Object{}));
  EXPECT_NE(qvcoff_interface(coff->object), nullptr);
  // The check goes both ways: a QV-COFF object has no ELF interface.
  EXPECT_EQ(elf_interface(coff->object), nullptr);
}

TEST(QvcoffRead, FlagAndStorageClassNames) {
  auto coff = open_member(build(Object{}));
  QVCOFF_FILE *file = qv(coff->object);
  EXPECT_STREQ(file->get_flag_name(0), "F_VERS0");
  EXPECT_STREQ(file->get_flag_name(0x0100), "F_LITTLE");
  EXPECT_STREQ(file->get_flag_name(0x2000), "F_ICODE");
  // A value with no name of its own, as 0x0400 here, gets the F_UNKNOWN name; storage classes,
  // section flags and versions likewise have an unknown name.
  EXPECT_STREQ(file->get_flag_name(0x0400), "F_UNKNOWN");
  EXPECT_STREQ(qvcoff_storage_class_name(29), "C_USTATREG");
  EXPECT_STREQ(qvcoff_storage_class_name(30), "C_UNKNOWN");
  EXPECT_STREQ(qvcoff_storage_class_name(110), "C_EOG");
  EXPECT_STREQ(qvcoff_section_flag_name(0x100000), "STYP_IN_GROUP");
  EXPECT_STREQ(qvcoff_section_flag_name(0x3), "STYP_UNKNOWN");
  EXPECT_STREQ(qvcoff_version_text(4), "1");
  EXPECT_STREQ(qvcoff_version_text(0), "unknown format version");
}

TEST(QvcoffRead, IcodeNeedsTheFlagAndTheSection) {
  struct Case {
    uint16_t flags;
    const char *section;
    bool icode;
  } cases[] = {{0x2100, ".icode", true}, {0x0100, ".icode", false}, {0x2100, ".text", false}};
  for (const Case &c : cases) {
    Object o;
    o.flags = c.flags;
    o.sections = {Section(c.section)};
    auto opened = open_member(build(o));
    EXPECT_EQ(qv(opened->object)->has_icode(), c.icode) << c.flags << " " << c.section;
  }
}

TEST(QvcoffRead, MemberInsideALargerFileIsReadFromItsStart) {
  std::string member = build(versioned_object(kVersion1, true, "mid"));
  // 100 bytes before the member and 64 after; every offset in the object must count from the
  // member's first byte.
  auto opened = open_member(member, std::string(100, 'P'), std::string(64, 'S'));
  ASSERT_NE(opened->object, nullptr);
  EXPECT_EQ(opened->object->get_start(), 100u);
  EXPECT_EQ(walk_symbols(opened->object).names,
            (std::vector<std::string>{"entry_mid", "cnt_mid"}));
  // After creating the object and walking its symbols, the stream still sits where open_member
  // left it, at the member's start.
  EXPECT_EQ(ftell(managed_stream(opened->file)), 100);
}
