//===- platform_test.cpp - GUIDs, the temporary directory, name lookup ----===//

#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/kvtest.h"

namespace {

TEST(Guid, TextIsBracedUpperCaseGroupsInByteOrder) {
  const uint8_t bytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x46, 0x07,
                             0x89, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xEE, 0xFF};
  char text[39];
  platform::guid_text(bytes, text);
  EXPECT_STREQ(text, "{00010203-0405-4607-8909-0A0B0C0DEEFF}");
}

TEST(Guid, RandomGuidsCarryVersionFourAndTheStandardVariant) {
  uint8_t first[16], second[16];
  ASSERT_TRUE(platform::create_guid(first));
  ASSERT_TRUE(platform::create_guid(second));
  for (const uint8_t *guid : {first, second}) {
    EXPECT_EQ(guid[6] >> 4, 4);
    EXPECT_EQ(guid[8] >> 6, 2);
  }
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
}

TEST(TempDirectory, TakesTmpdirThenTmpThenTemp) {
  const char *names[] = {"TMPDIR", "TMP", "TEMP"};
  std::string saved[3];
  bool was_set[3];
  for (int i = 0; i < 3; ++i) {
    const char *value = getenv(names[i]);
    was_set[i] = value != nullptr;
    saved[i] = value ? value : "";
  }
  const struct {
    const char *values[3];
    const char *expected;
  } cases[] = {
      {{"/a", "/b", "/c"}, "/a/"},
      {{nullptr, "/b/", "/c"}, "/b/"},
      {{nullptr, nullptr, "/c"}, "/c/"},
      {{"", "/b", nullptr}, "/b/"}, // an empty variable counts as unset
      {{nullptr, nullptr, nullptr}, "/tmp/"},
  };
  for (const auto &c : cases) {
    for (int i = 0; i < 3; ++i) {
      if (c.values[i])
        setenv(names[i], c.values[i], 1);
      else
        unsetenv(names[i]);
    }
    EXPECT_EQ(platform::temp_directory(), c.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (was_set[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

TEST(FindEntry, ExactSpellingThenFirstCaseInsensitiveMatch) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("Member.O"), "");
  kvtest::write_file(dir.file("twin"), "");
  kvtest::write_file(dir.file("TWIN"), "");
  std::string found;
  EXPECT_TRUE(platform::find_entry(dir.file("Member.O"), &found));
  EXPECT_EQ(found, "Member.O");
  EXPECT_TRUE(platform::find_entry(dir.file("member.o"), &found));
  EXPECT_EQ(found, "Member.O");
  EXPECT_TRUE(platform::find_entry(dir.file("Twin"), &found));
  EXPECT_TRUE(found == "twin" || found == "TWIN") << found;
  EXPECT_FALSE(platform::find_entry(dir.file("member.obj"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file("nodir/member.o"), &found));
  EXPECT_FALSE(platform::find_entry(dir.file(""), &found));
}

TEST(DeleteFile, RemovesOnceThenFails) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("c"), "c");
  EXPECT_TRUE(platform::delete_file(dir.file("c").c_str()));
  EXPECT_FALSE(kvtest::exists(dir.file("c")));
  EXPECT_FALSE(platform::delete_file(dir.file("c").c_str()));
}

} // namespace
