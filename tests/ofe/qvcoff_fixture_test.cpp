//===- qvcoff_fixture_test.cpp - The QV-COFF fixture files and archives ---===//
//
// tests/fixtures/qvcoff holds the objects of qvcoff_fixtures.h, written by
// make_objects.sh. The files must still be those bytes, each must give the
// archive's index exactly its own symbols, and an archive that mixes them
// with ELF members indexes both formats in member order.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "ofe/qvcoff/qvcoff_file.h"
#include "tests/common/archive_bytes.h"
#include "tests/ofe/ofe_test_util.h"
#include "tests/ofe/qvcoff_fixtures.h"

#include <gtest/gtest.h>

#include <memory>

using ofetest::open_member;
using ofetest::walk_symbols;

namespace {

std::string fixture_bytes(const std::string &file) {
  return kvtest::read_file(kvtest::fixture("qvcoff/" + file));
}

} // namespace

TEST(QvcoffFixture, FilesHoldTheWritersBytes) {
  for (const qvwriter::FixtureObject &object : qvwriter::fixture_objects())
    EXPECT_EQ(fixture_bytes(object.file), object.bytes)
        << object.file << " is stale: run tests/fixtures/qvcoff/make_objects.sh";
}

TEST(QvcoffFixture, EachFileGivesItsOwnSymbols) {
  for (const qvwriter::FixtureObject &object : qvwriter::fixture_objects()) {
    SCOPED_TRACE(object.file);
    auto opened = open_member(fixture_bytes(object.file), "", "", /*whole_file=*/true);
    ASSERT_NE(OFE::qvcoff_interface(opened->object), nullptr);
    EXPECT_EQ(walk_symbols(opened->object).names, object.indexed);
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
  EXPECT_EQ(fixture_bytes("w101.obj").size(), 101u);
  EXPECT_EQ(fixture_bytes("w40.obj").size(), 40u);
}

// The two worked-example objects, each followed in an archive by bytes that
// are no part of it: their own index entries stay the same.
TEST(QvcoffFixture, WorkedExampleObjectsInsideAnArchive) {
  for (const char *file : {"w101.obj", "w40.obj"}) {
    SCOPED_TRACE(file);
    std::string bytes = fixture_bytes(file);
    auto opened = open_member(bytes, "!<arch>\n" + kvtest::header("x/", 0, 0, 40),
                              "\n" + kvtest::header("next.o/", 0, 0, 8) + "\x7F" "ELF\x01\x02\x01");
    ASSERT_NE(opened->object, nullptr);
    EXPECT_EQ(walk_symbols(opened->object).names,
              std::vector<std::string>{bytes.size() == 101 ? "symbol_8" : "x"});
    EXPECT_EQ(opened->object->get_status(), 0u) << opened->object->get_status_text();
  }
}

// An archive of ELF and QV-COFF members: the index lists the symbols of
// both, in member order and, within a member, in symbol-table order, each
// with its member's header offset.
TEST(QvcoffFixture, ArchiveIndexesElfAndQvcoffMembersInMemberOrder) {
  struct Member {
    std::string name;
    std::string data;
    std::vector<std::string> symbols;
  };
  std::vector<Member> members = {
      {"abc.o", kvtest::read_file(kvtest::fixture("index/abc.o")), {"abc"}},
      {"w101.obj", fixture_bytes("w101.obj"), {"symbol_8"}},
      {"v2be.obj", fixture_bytes("qvcoff_v2_be.obj"), {"entry_v2be", "cnt_v2be"}},
      {"text.txt", "not an object\n", {}},
      {"w40.obj", fixture_bytes("w40.obj"), {"x"}},
      {"v0le.obj", fixture_bytes("qvcoff_v0_le.obj"), {"entry_v0le", "cnt_v0le"}},
      {"main.o", kvtest::read_file(kvtest::fixture("index/main.o")), {"main"}},
  };
  std::string bytes = "!<arch>\n";
  for (const Member &m : members)
    bytes += kvtest::member(m.name + "/", 1000000000, m.data);
  static int errors = 0;
  errors = 0;
  ArchiveOpenError error;
  std::unique_ptr<Archive> read(read_archive(
      {"lib.a", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()},
      [](Archive *, ArchiveError, const char *) { ++errors; }, true, &error));
  ASSERT_TRUE(read);
  Archive &archive = *read;
  archive.build_symbol_index();
  EXPECT_EQ(errors, 0);

  // Where every member's header will lie behind the index.
  std::vector<std::string> expected;
  uint32_t index_size = 4;
  for (const Member &m : members)
    for (const std::string &name : m.symbols)
      index_size += uint32_t(name.size()) + 5;
  uint32_t offset = 8 + 60 + index_size + (index_size & 1);
  for (const Member &m : members) {
    for (const std::string &name : m.symbols)
      expected.push_back(name + " in " + m.name + " at " + std::to_string(offset));
    offset += 60 + uint32_t(m.data.size() + (m.data.size() & 1));
  }
  std::vector<std::string> listed;
  for (ArchiveSymbol *symbol = archive.symbols; symbol != nullptr; symbol = symbol->next)
    listed.push_back(std::string(symbol->name) + " in " + symbol->member->name + " at " +
                     std::to_string(symbol->offset));
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(archive.symbol_index_size, index_size);
}
