//===- machine_db_test.cpp - The per-target machine databases -------------===//

#include "ofe/elf/elf_file.h"
#include "ofe/elf/elf_section.h"
#include "ofe/elf/elf_symbol.h"
#include "ofe/machine_db/arm_machine_db.h"
#include "ofe/machine_db/daphne_machine_db.h"
#include "ofe/machine_db/elder_machine_db.h"
#include "ofe/machine_db/of_machine_db.h"
#include "ofe/of_section_table.h"
#include "tests/ofe/ofe_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace OFE;
using namespace ofetest;

namespace {

// Checks the machine database that an object file gets for its machine number. memory_file builds
// an empty in-memory ELF object from a descriptor. The tests then ask its get_machine_db() for
// identity values, memory width, near-common support and noinit marks. Files read back through
// open_member and build_elf show how a read file's e_machine and byte order choose its database
// and data order. Failures appear as the file's status code and text, and internal errors also as
// a line on stderr, so the tests compare those.
std::unique_ptr<OBJECT_FILE> memory_file(uint32_t machine) {
  OF_FILE_DESCRIPTOR d;
  d.format = OF_FORMAT_ELF;
  d.machine = machine;
  return std::unique_ptr<OBJECT_FILE>(OBJECT_FILE::create_from_descriptor(d, nullptr));
}

} // namespace

// Each row gives a machine number and every answer its database must give. Machine 12 has no row
// of its own, so it gets the generic database, with id 0 and the same values as row 0. The
// section-info answers are the same for every row, and index 2 lies past them, giving 0 and null.
TEST(MachineDb, IdentityAnswers) {
  struct Row {
    uint32_t machine;
    uint32_t id, coff, elf, width;
    const char *vendor;
  } rows[] = {
      {0, 0, 0, 0, 8, "QV"},           {1, 1, 0x97, 40, 8, "aeabi"},
      {2, 2, 0xA0, 105, 8, "juniperabi"}, {3, 3, 0x9D, 141, 16, "birchxabi"},
      {4, 4, 0x98, 0, 16, "QV"},        {5, 5, 0x9C, 0, 8, "QV"},
      {6, 6, 0x99, 140, 8, "alderabi"}, {7, 7, 0xA1, 0, 8, "QV"},
      {8, 8, 0xA2, 0, 8, "QV"},         {9, 9, 0xA2, 143, 8, "QV"},
      {10, 10, 0, 144, 8, "hollyabi"},  {11, 11, 0, 145, 8, "firabi"},
      {12, 0, 0, 0, 8, "QV"}, // any other id: the generic database
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.machine);
    auto file = memory_file(r.machine);
    OF_MACHINE_DB *db = file->get_machine_db();
    EXPECT_EQ(db->get_machine_id(), r.id);
    EXPECT_EQ(db->get_coff_target_id(), r.coff);
    EXPECT_EQ(db->get_elf_machine(), r.elf);
    EXPECT_EQ(db->get_default_memory_width(), r.width);
    EXPECT_STREQ(db->get_abi_vendor_name(), r.vendor);
    EXPECT_EQ(db->get_file(), file.get());
    EXPECT_EQ(db->get_section_info_type(0), 0x7F000005u);
    EXPECT_EQ(db->get_section_info_type(1), 0x7F000007u);
    EXPECT_EQ(db->get_section_info_type(2), 0u);
    EXPECT_STREQ(db->get_section_info_name(0), ".QV.section.flags");
    EXPECT_STREQ(db->get_section_info_name(1), ".QV.section.page");
    EXPECT_EQ(db->get_section_info_name(2), nullptr);
    // A new ELF file of the machine carries its e_machine.
    EXPECT_EQ(static_cast<ELF_FILE *>(file.get())->header().e_machine, r.elf);
  }
}

// The Daphne (5) and Elder (7) databases keep the width as a settable field, so a setter changes
// what get_default_memory_width() returns afterwards.
TEST(MachineDb, WidthFieldOfDaphneAndElder) {
  auto daphne = memory_file(5);
  auto *d = static_cast<DAPHNE_MACHINE_DB *>(daphne->get_machine_db());
  EXPECT_EQ(d->get_default_memory_width(), 8u);
  d->set_default_memory_width(16);
  EXPECT_EQ(d->get_default_memory_width(), 16u);
  auto elder = memory_file(7);
  auto *e = static_cast<ELDER_MACHINE_DB *>(elder->get_machine_db());
  e->set_default_memory_width(32);
  EXPECT_EQ(e->get_default_memory_width(), 32u);
}

// Only machines 6 and 9 answer 0xFF00 and leave the status at 0. On machines 0 to 3 the query
// itself answers 0 and leaves status 7 with this text on the file.
TEST(MachineDb, NearCommonOnlyForAlderAndGorse) {
  for (uint32_t machine : {6u, 9u}) {
    auto file = memory_file(machine);
    EXPECT_EQ(file->get_machine_db()->get_near_common_index(), 0xFF00u);
    EXPECT_EQ(file->get_status(), 0u);
  }
  for (uint32_t machine : {0u, 1u, 2u, 3u}) {
    auto file = memory_file(machine);
    EXPECT_EQ(file->get_machine_db()->get_near_common_index(), 0u);
    EXPECT_EQ(file->get_status(), 7u);
    EXPECT_STREQ(file->get_status_text(), "machine doesn't support \"near\" common blocks");
  }
}

// A symbol's kind is derived from st_shndx through the machine database. 0xFF00 gives kind 4 only
// on machines 6 and 9, and kind 0 elsewhere. On 6, 0xFF01 is still kind 0, 0xFFF1 on 9 gives 3,
// and an ordinary index such as 5 gives 2.
TEST(MachineDb, SymbolKindHookDecidesNearCommon) {
  struct Case {
    uint32_t machine;
    uint16_t shndx;
    uint32_t kind;
  } cases[] = {
      {0, 0xFF00, 0}, {2, 0xFF00, 0}, {3, 0xFF00, 0}, {4, 0xFF00, 0}, {1, 0xFF00, 0},
      {6, 0xFF00, 4}, {9, 0xFF00, 4}, {6, 0xFF01, 0}, {9, 0xFFF1, 3}, {6, 5, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << c.machine << " st_shndx " << c.shndx);
    auto file = memory_file(c.machine);
    // On an ELF file add_symbol hands out ELF_SYMBOL objects, so the cast reaches the raw sym
    // record.
    auto *symbol = static_cast<ELF_SYMBOL *>(file->get_symbol_table()->add_symbol("s"));
    symbol->sym.st_shndx = c.shndx;
    EXPECT_EQ(symbol->get_kind(), c.kind);
  }
}

// An ARM database on a file made from a descriptor reports EABI version 5, but one read from bytes
// with e_machine 40, which the identity table pairs with machine 1, reports 0. The dynamic_cast
// confirms the read file really got the ARM database before its field is used.
TEST(MachineDb, ArmSetsEabiVersionOnlyForFilesBuiltInMemory) {
  auto built = memory_file(1);
  EXPECT_EQ(static_cast<ARM_MACHINE_DB *>(built->get_machine_db())->get_eabi_version(), 5u);

  ElfLayout layout;
  layout.machine = 40;
  auto read = open_member(build_elf(layout));
  ASSERT_NE(read->object, nullptr);
  auto *arm = dynamic_cast<ARM_MACHINE_DB *>(read->object->get_machine_db());
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->get_eabi_version(), 0u);
}

// e_machine 105 and 143 map back to machines 2 and 9. 142 and 3 match no row of the identity table
// and fall back to the generic database with id 0.
TEST(MachineDb, ReadFileGetsTheDatabaseOfItsMachine) {
  struct Case {
    uint16_t e_machine;
    uint32_t id;
  } cases[] = {{105, 2}, {142, 0}, {143, 9}, {3, 0}};
  for (const Case &c : cases) {
    ElfLayout layout;
    layout.machine = c.e_machine;
    auto read = open_member(build_elf(layout));
    EXPECT_EQ(read->object->get_machine_db()->get_machine_id(), c.id) << c.e_machine;
  }
}

// The same four bytes read as a u32 give 0x12345678 in a big-endian file and 0x78563412 in a
// little-endian one, while the database reports 2 or 1 for that order.
TEST(MachineDb, SectionDataFollowsTheFilesByteOrder) {
  for (bool big : {false, true}) {
    ElfLayout layout;
    layout.big_endian = big;
    layout.sections = {{".data", 1, std::string("\x12\x34\x56\x78", 4)}};
    auto read = open_member(build_elf(layout));
    OF_SECTION *data = read->object->get_section_table()->get_section(1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(read->object->get_machine_db()->get_section_data_byte_order(data), big ? 2u : 1u);
    // read_u32 starts at the cursor, so the cursor is put back on the section's first byte.
    data->data().set_cursor(0);
    EXPECT_EQ(data->data().read_u32(), big ? 0x12345678u : 0x78563412u);
  }
}

TEST(MachineDb, NoinitMark) {
  // JUNIPER keeps it in the ELF section flags, the others in the library's
  // own per-section flags.
  for (uint32_t machine : {2u, 0u}) {
    SCOPED_TRACE(machine);
    auto file = memory_file(machine);
    auto *section = static_cast<ELF_SECTION *>(file->get_section_table()->add_section(".bss"));
    OF_MACHINE_DB *db = file->get_machine_db();
    EXPECT_FALSE(db->is_noinit(section));
    db->set_noinit(section, true);
    EXPECT_TRUE(db->is_noinit(section));
    // On JUNIPER, noinit turns the .bss flags 0x3 into 0x10000003. On machine 0, sh_flags stays
    // 0x3 and library_flags becomes 0x10 instead.
    EXPECT_EQ(section->header.sh_flags, machine == 2 ? 0x10000003u : 0x3u);
    EXPECT_EQ(section->library_flags, machine == 2 ? 0u : 0x10u);
    db->set_noinit(section, false);
    EXPECT_FALSE(db->is_noinit(section));
  }
}

TEST(MachineDb, NoinitOfANonElfSectionIsReportedUp) {
  // A section object of no ELF file stands in for a QV-COFF section.
  class OtherSection : public OF_SECTION {
  public:
    using OF_SECTION::OF_SECTION;
    bool has_file_data() override { return false; }
    uint64_t get_size() override { return 0; }
  };
  // With no handler to end the run, the internal error is printed and the
  // call returns; the file carries the failure.
  for (uint32_t machine : {2u, 0u}) {
    SCOPED_TRACE(machine);
    auto file = memory_file(machine);
    OtherSection section(file.get(), nullptr, 1);
    OF_MACHINE_DB *db = file->get_machine_db();
    // The reported text starts with JUNIPER_MACHINE_DB for machine 2 and OF_MACHINE_DB for the
    // generic database.
    const std::string where = machine == 2 ? "JUNIPER_MACHINE_DB" : "OF_MACHINE_DB";
    testing::internal::CaptureStderr();
    bool noinit = db->is_noinit(&section);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ">> internal error: " + where + "::is_noinit: Not an ELF section\n");
    EXPECT_FALSE(noinit);
    EXPECT_EQ(file->get_status(), OF_STATUS_FORMAT);
    EXPECT_EQ(file->get_status_text(), where + "::is_noinit: Not an ELF section");
    // Clearing the status lets the set_noinit failure be checked on a fresh status rather than
    // next to the one left by is_noinit.
    file->clear_status();
    testing::internal::CaptureStderr();
    db->set_noinit(&section, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ">> internal error: " + where + "::set_noinit: Not an ELF section\n");
    EXPECT_EQ(file->get_status(), OF_STATUS_FORMAT);
  }
}
