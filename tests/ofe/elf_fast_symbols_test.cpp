//===- elf_fast_symbols_test.cpp - The ELF fast path against the library --===//
//
// read_elf_index_symbols must give exactly the names that the object-file
// library's walk (Archive::collect_symbols) gives, for every file it takes,
// and decline the files whose symbols only the library can classify. The
// real objects of the fixtures are checked as they are and with every byte
// of their headers and tables changed, so that each of the reader's checks
// meets files on both sides of it.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "ofe/elf/elf_fast_symbols.h"
#include "ofe/object_file.h"
#include "support/managed_file.h"
#include "support/user_msg.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using kvtest::read_file;

namespace {

void ignore_error(Archive *, ArchiveError, const char *) {}

// The names the library's walk lists for the member bytes, read from memory
// as the index pass reads a member held in memory.
std::vector<std::string> library_names(const std::string &bytes) {
  MANAGED_FILE *file = managed_open_bytes(
      "member.o", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  EXPECT_NE(file, nullptr);
  std::vector<std::string> names;
  if (!file)
    return names;
  Archive archive("lib.a", file, ignore_error);
  ArchiveMember member{};
  member.name = "member.o";
  member.size = int32_t(bytes.size());
  member.file_path = "member.o";
  {
    std::unique_ptr<OFE::OBJECT_FILE> object(
        OFE::OBJECT_FILE::create(file, 0, uint32_t(bytes.size()), 0, nullptr));
    if (object)
      archive.collect_symbols(&member, object.get());
  }
  for (ArchiveSymbol *symbol = archive.symbols; symbol; symbol = symbol->next)
    names.push_back(symbol->name);
  managed_close(file);
  return names;
}

// The direct reader's names, or none when it declines.
bool direct_names(const std::string &bytes, std::vector<std::string> *names) {
  std::vector<const char *> found;
  if (!OFE::read_elf_index_symbols(reinterpret_cast<const uint8_t *>(bytes.data()),
                                   bytes.size(), &found))
    return false;
  names->assign(found.begin(), found.end());
  return true;
}

struct FixtureCase {
  const char *path;
  bool direct; // whether the reader takes the file as it is
};

// Little- and big-endian objects of three targets, with weak, absolute and
// common definitions and undefined references, and g++ objects with
// definitions of GNU's unique binding; all of them are read directly as
// they are.
const FixtureCase kFixtures[] = {
    {"elf/symbols-i386.o", true},  {"elf/symbols-armv7.o", true},  {"elf/symbols-mips.o", true},
    {"index/main.o", true},        {"index/dup.o", true},          {"index/abc.o", true},
    {"index/writer.o", true},      {"index/helper-i386.o", true},  {"index/helper-mips.o", true},
    {"index/helper-armv7.o", true}, {"index/abs.o", true},
    {"unique/only-i386.o", true},  {"unique/counter-i386.o", true},
};

class DirectElfReader : public testing::TestWithParam<FixtureCase> {};

TEST_P(DirectElfReader, AgreesWithTheLibraryOnTheFileAndEveryChangedByte) {
  user_msg()->set_error_limit(INT_MAX); // damaged files make the library complain
  const std::string object = read_file(kvtest::fixture(GetParam().path));
  std::vector<std::string> names;
  ASSERT_EQ(direct_names(object, &names), GetParam().direct);
  if (GetParam().direct) {
    EXPECT_EQ(names, library_names(object));
    EXPECT_FALSE(names.empty());
  }

  // Each byte set to values that cross the reader's checks: cleared, all
  // ones, and its low bit flipped. Where the reader still takes the file it
  // must list what the library lists.
  int taken = 0, declined = 0;
  std::vector<std::string> failures;
  for (size_t at = 0; at < object.size() && failures.size() < 5; ++at) {
    for (int variant = 0; variant < 3; ++variant) {
      std::string changed = object;
      changed[at] = variant == 0 ? '\0' : variant == 1 ? '\xFF' : char(changed[at] ^ 1);
      if (changed == object)
        continue;
      if (!direct_names(changed, &names)) {
        ++declined;
        continue;
      }
      ++taken;
      if (names != library_names(changed))
        failures.push_back("byte " + std::to_string(at) + " variant " + std::to_string(variant));
    }
  }
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
  EXPECT_GT(taken, 0);
  EXPECT_GT(declined, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DirectElfReader, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase> &info) {
                           std::string name = info.param.path;
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

// Files the reader leaves to the library although they look like ELF.
TEST(DirectElfReader, DeclinesWhatOnlyTheLibraryReads) {
  const std::string object = read_file(kvtest::fixture("elf/symbols-i386.o"));
  std::vector<std::string> names;
  ASSERT_TRUE(direct_names(object, &names));

  std::string wide = object;
  wide[4] = 2; // a 64-bit class
  EXPECT_FALSE(direct_names(wide, &names));
  EXPECT_FALSE(direct_names(object.substr(0, object.size() / 2), &names)); // tables cut off
  EXPECT_FALSE(direct_names(object.substr(0, 51), &names));                // no whole header
  EXPECT_FALSE(direct_names(std::string("plain text, not an object\n"), &names));

  // A global symbol in a reserved section that a target may define (the
  // "near" commons at SHN_LORESERVE): the library asks the target.
  const std::string dup = read_file(kvtest::fixture("index/dup.o"));
  ASSERT_TRUE(direct_names(dup, &names));
  ASSERT_EQ(names, (std::vector<std::string>{"helper", "dup_only"}));
  std::string reserved = dup;
  size_t at = reserved.find(std::string("\xF2\xFF", 2)); // dup_only's SHN_COMMON
  ASSERT_NE(at, std::string::npos);
  reserved[at] = '\0';
  EXPECT_FALSE(direct_names(reserved, &names));
}

} // namespace
