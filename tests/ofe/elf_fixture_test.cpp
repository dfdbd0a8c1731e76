//===- elf_fixture_test.cpp - Reading objects a compiler wrote ------------===//
//
// tests/fixtures/elf/symbols-*.o are symbols.c compiled by make_objects.sh
// for two little-endian targets and one big-endian target, and
// tests/fixtures/elf64/symbols-*.o the same for three 64-bit targets (x86-64,
// AArch64, big-endian MIPS64). Each defines the same global, weak, absolute
// and common symbols, besides locals and undefined references that the index
// must not take; the 64-bit ones add an absolute value beyond 32 bits.
//
//===----------------------------------------------------------------------===//

#include "ofe/of_section.h"
#include "ofe/of_section_table.h"
#include "tests/ofe/ofe_test_util.h"

#include <gtest/gtest.h>

using namespace OFE;
using namespace ofetest;

namespace {

struct Expected {
  std::string name;
  uint32_t binding;
  uint32_t kind;
};

// In symbol-table order (as llvm-readelf -s lists them) for all three.
const std::vector<Expected> kIndexed = {
    {"table_size", 2, 3},   // global absolute
    {"on_reset", 3, 2},     // weak function
    {"entry", 2, 2},        // global function
    {"counter", 2, 2},      // global data
    {"shared_block", 2, 4}, // common
    {"tunable", 3, 2},      // weak data
};

// The 64-bit symbols.c adds far_address, whose value needs 33 bits.
const std::vector<Expected> kIndexed64 = {
    {"table_size", 2, 3}, {"far_address", 2, 3}, {"on_reset", 3, 2},     {"entry", 2, 2},
    {"counter", 2, 2},    {"shared_block", 2, 4}, {"tunable", 3, 2},
};

struct Fixture {
  const char *file;
  uint32_t byte_order;
  uint32_t machine;       // get_machine
  uint32_t symbols;       // entries in .symtab
  bool wide = false;      // a 64-bit object
};

// Machines without a database of their own answer 0x10000 + e_machine:
// i386 3, MIPS 8, x86-64 62, AArch64 183.
const Fixture kFixtures[] = {
    {"elf/symbols-i386.o", 1, 0x10003, 16},
    {"elf/symbols-armv7.o", 1, 1, 15},
    {"elf/symbols-mips.o", 2, 0x10008, 16},
    {"elf64/symbols-x86_64.o", 1, 0x1003E, 17, true},
    {"elf64/symbols-aarch64.o", 1, 0x100B7, 21, true},
    {"elf64/symbols-mips64.o", 2, 0x10008, 16, true},
};

} // namespace

TEST(ElfFixture, WalkYieldsTheDefinedGlobalAndWeakSymbolsInTableOrder) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto opened = open_member(kvtest::read_file(kvtest::fixture(f.file)), "", "", true);
    ASSERT_NE(opened->object, nullptr);
    EXPECT_EQ(opened->object->get_byte_order(), f.byte_order);
    EXPECT_EQ(opened->object->get_machine(), f.machine);
    EXPECT_EQ(opened->object->get_file_type(), 1u);

    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_num_symbols(), f.symbols);
    EXPECT_EQ(table->get_entry_size(), f.wide ? 24u : 16u);
    std::vector<std::string> names;
    for (const Expected &e : f.wide ? kIndexed64 : kIndexed) {
      names.push_back(e.name);
      OF_SYMBOL *symbol = table->find_symbol(e.name.c_str());
      ASSERT_NE(symbol, nullptr) << e.name;
      EXPECT_EQ(symbol->get_binding(), e.binding) << e.name;
      EXPECT_EQ(symbol->get_kind(), e.kind) << e.name;
    }
    EXPECT_EQ(walk_symbols(opened->object).names, names);

    // What stays out: a local definition and undefined references.
    for (const char *name : {"hidden_count", "helper", "imported", "optional_hook"}) {
      OF_SYMBOL *symbol = table->find_symbol(name);
      ASSERT_NE(symbol, nullptr) << name;
      EXPECT_TRUE(symbol->get_binding() == 1 || symbol->get_kind() == 1) << name;
    }
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
}

TEST(ElfFixture, SectionsAreNamedAndDefinedSymbolsPointAtThem) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.file);
    auto opened = open_member(kvtest::read_file(kvtest::fixture(f.file)), "", "", true);
    OF_SYMBOL_TABLE *table = opened->object->get_symbol_table();
    OF_SECTION *text = table->find_symbol("entry")->get_section();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->get_name(), ".text");
    EXPECT_STREQ(table->find_symbol("counter")->get_section()->get_name(), ".data");
    EXPECT_EQ(table->find_symbol("shared_block")->get_section(), nullptr);
    EXPECT_STREQ(table->get_name(), ".symtab");
    // Values and sizes as the compiler wrote them; one that needs more than
    // 32 bits reads as 0xFFFFFFFF.
    EXPECT_EQ(table->find_symbol("table_size")->get_value(), 0x40u);
    EXPECT_EQ(table->find_symbol("counter")->get_size(), 4u);
    if (f.wide) {
      EXPECT_EQ(table->find_symbol("far_address")->get_value(), 0xFFFFFFFFu);
    }
  }
}

// Corrupted copies of the real objects: whatever the damage, reading ends,
// stays within its buffers (run under the sanitizers to see that) and the
// walk visits no more entries than the file has bytes.
TEST(ElfFixture, DamagedCopiesAreReadWithoutHarm) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.file);
    const std::string original = kvtest::read_file(kvtest::fixture(f.file));
    for (int round = 0; round < 300; ++round) {
      std::string bytes = original;
      // A few random bytes replaced, sometimes by extreme values, sometimes
      // the file cut short.
      int changes = 1 + int(next() % 8);
      for (int i = 0; i < changes; ++i) {
        uint32_t at = next() % uint32_t(bytes.size());
        uint32_t pick = next() % 4;
        bytes[at] = pick == 0 ? '\xFF' : pick == 1 ? '\0' : char(next());
      }
      if (next() % 5 == 0)
        bytes.resize(next() % bytes.size());
      auto opened = open_member(bytes);
      if (opened->object == nullptr)
        continue;
      WalkResult walk = walk_symbols(opened->object);
      EXPECT_LE(walk.steps, bytes.size() + 2);
    }
  }
}
