//===- source_date_epoch_test.cpp - Reproducible member dates, end to end -===//
//
// With SOURCE_DATE_EPOCH set, a member date later than it is stored as it and
// earlier dates stay, so the same objects give the same archive bytes
// whenever their files were written; u still compares the file's own time.
// Runs the built kvlib in a fresh directory (TZ=UTC) on real ELF objects.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using kvtest::fixture;
using kvtest::make_file;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kOld = 1000000000;   // Sun Sep  9 01:46:40 2001
constexpr long kEpoch = 1500000000; // Fri Jul 14 02:40:00 2017
constexpr long kNew = 1600000000;   // Sun Sep 13 12:26:40 2020
const std::string kEpochSetting = "SOURCE_DATE_EPOCH=1500000000";
const std::string kTableHead = "\n      SIZE   DATE                        FILE NAME"
                               "\n  --------   ------------------------    -----------------\n";

class SourceDateEpoch : public ::testing::Test {
protected:
  // The runs without the variable must not inherit one from the caller.
  void SetUp() override { unsetenv("SOURCE_DATE_EPOCH"); }

  const std::string abc = read_file(fixture("index/abc.o"));   // 536 bytes
  const std::string main_o = read_file(fixture("index/main.o")); // 604 bytes
  const std::string dup = read_file(fixture("index/dup.o"));   // 536 bytes
};

kvtest::RunResult kvlib(const TempDir &dir, const std::vector<std::string> &args,
                        const std::string &setting = kEpochSetting) {
  kvtest::RunOptions options;
  if (!setting.empty())
    options.env.push_back(setting);
  return run_kvlib(dir.path(), args, options);
}

TEST_F(SourceDateEpoch, SameObjectsWrittenAtDifferentTimesGiveTheSameArchive) {
  TempDir first, second;
  make_file(first.file("abc.o"), abc, kNew);
  make_file(first.file("main.o"), main_o, kNew + 100);
  make_file(second.file("abc.o"), abc, kNew + 5000);
  make_file(second.file("main.o"), main_o, kNew + 9000);
  for (const TempDir *dir : {&first, &second})
    ASSERT_EQ(kvlib(*dir, {"rq", "plain.a", "abc.o", "main.o"}, "").status, 0);
  // Without the variable the dates differ, so the archives do.
  EXPECT_NE(read_file(first.file("plain.a")), read_file(second.file("plain.a")));

  for (const TempDir *dir : {&first, &second}) {
    ASSERT_EQ(kvlib(*dir, {"rq", "lib.a", "abc.o", "main.o"}).status, 0);
    // The same through a, and again after replacing both members.
    ASSERT_EQ(kvlib(*dir, {"aq", "added.a", "abc.o", "main.o"}).status, 0);
    ASSERT_EQ(kvlib(*dir, {"aq", "replaced.a", "main.o", "abc.o"}, "").status, 0);
    ASSERT_EQ(kvlib(*dir, {"rq", "replaced.a", "abc.o", "main.o"}).status, 0);
  }
  const std::string bytes = read_file(first.file("lib.a"));
  EXPECT_EQ(bytes, read_file(second.file("lib.a")));
  EXPECT_EQ(read_file(first.file("added.a")), bytes);
  EXPECT_EQ(read_file(second.file("added.a")), bytes);
  EXPECT_EQ(read_file(first.file("replaced.a")), read_file(second.file("replaced.a")));
  EXPECT_NE(bytes.find(kvtest::member("abc.o/", kEpoch, abc)), std::string::npos);
  EXPECT_NE(bytes.find(kvtest::member("main.o/", kEpoch, main_o)), std::string::npos);
}

TEST_F(SourceDateEpoch, EarlierDatesStay) {
  TempDir dir;
  make_file(dir.file("abc.o"), abc, kOld);
  make_file(dir.file("main.o"), main_o, kNew);
  make_file(dir.file("dup.o"), dup, kEpoch);
  ASSERT_EQ(kvlib(dir, {"rq", "lib.a", "abc.o", "main.o", "dup.o"}).status, 0);
  auto table = kvlib(dir, {"t", "lib.a"});
  EXPECT_EQ(table.out, kTableHead + "       536   Sun Sep  9 01:46:40 2001    abc.o\n"
                                    "       604   Fri Jul 14 02:40:00 2017    main.o\n"
                                    "       536   Fri Jul 14 02:40:00 2017    dup.o\n");
  EXPECT_EQ(table.status, 0);
}

TEST_F(SourceDateEpoch, UpdateStillReplacesAChangedFile) {
  TempDir dir;
  make_file(dir.file("abc.o"), abc, kNew);
  make_file(dir.file("main.o"), main_o, kOld);
  ASSERT_EQ(kvlib(dir, {"rq", "lib.a", "abc.o", "main.o"}).status, 0);
  const std::string before = read_file(dir.file("lib.a"));

  // abc.o is stored with the epoch, earlier than its file: u replaces it by
  // the same bytes and the archive stays as it was. main.o kept its own date,
  // which is not older than its file, so it is left alone.
  auto same = kvlib(dir, {"ruvq", "lib.a", "abc.o", "main.o"});
  EXPECT_EQ(same.out, "  ==>  replace 'abc.o'\n");
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(read_file(dir.file("lib.a")), before);

  // A changed file is replaced, even when its new date is still before the
  // stored one: what u compares is the file's own time.
  make_file(dir.file("abc.o"), dup, kNew + 60);
  make_file(dir.file("main.o"), abc, kOld + 60);
  auto changed = kvlib(dir, {"ruvq", "lib.a", "abc.o", "main.o"});
  EXPECT_EQ(changed.out, "  ==>  replace 'abc.o'\n  ==>  replace 'main.o'\n");
  EXPECT_EQ(changed.err, "");
  EXPECT_EQ(changed.status, 0);
  const std::string after = read_file(dir.file("lib.a"));
  EXPECT_NE(after.find(kvtest::member("abc.o/", kEpoch, dup)), std::string::npos);
  EXPECT_NE(after.find(kvtest::member("main.o/", kOld + 60, abc)), std::string::npos);
}

TEST_F(SourceDateEpoch, MalformedValuesStopBeforeAnythingIsWritten) {
  const std::string message_start = "  -->  error: SOURCE_DATE_EPOCH must be a decimal number of "
                                    "seconds from 0 to 999999999999, not '";
  const char *const malformed[] = {"",    "now", "-1",  "+5",             " 5",
                                   "5 ",  "1.5", "0x10", "1000000000000", "17000000000000"};
  TempDir dir;
  make_file(dir.file("abc.o"), abc, kNew);
  make_file(dir.file("main.o"), main_o, kNew);
  ASSERT_EQ(kvlib(dir, {"aq", "lib.a", "abc.o"}, "").status, 0);
  const std::string before = read_file(dir.file("lib.a"));
  for (const char *value : malformed) {
    const std::string setting = std::string("SOURCE_DATE_EPOCH=") + value;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"rv", "new.a", "abc.o"}, {"av", "lib.a", "main.o"},
          {"ruv", "lib.a", "abc.o"}}) {
      auto result = kvlib(dir, args, setting);
      EXPECT_EQ(result.out, "") << value << " " << args[0];
      EXPECT_EQ(result.err, message_start + value + "'\n") << value << " " << args[0];
      EXPECT_EQ(result.status, 1) << value << " " << args[0];
    }
    EXPECT_FALSE(kvtest::exists(dir.file("new.a"))) << value;
    EXPECT_EQ(read_file(dir.file("lib.a")), before) << value;
    EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"abc.o", "lib.a", "main.o"}))
        << value;
  }
  // Commands that take no date from a file do not read the variable.
  auto table = kvlib(dir, {"t", "lib.a"}, "SOURCE_DATE_EPOCH=now");
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 0);
}

TEST_F(SourceDateEpoch, TheEndsOfTheRangeAndLeadingZerosAreAccepted) {
  TempDir dir;
  make_file(dir.file("abc.o"), abc, kNew);
  struct Case {
    const char *value;
    const char *date;
  };
  const Case cases[] = {
      {"0", "Thu Jan  1 00:00:00 1970"},
      {"0001500000000", "Fri Jul 14 02:40:00 2017"},
      {"2147483648", "Sun Sep 13 12:26:40 2020"}, // later than the file: its own date
      {"999999999999", "Sun Sep 13 12:26:40 2020"},
  };
  for (const Case &c : cases) {
    const std::string setting = std::string("SOURCE_DATE_EPOCH=") + c.value;
    auto add = kvlib(dir, {"rq", "lib.a", "abc.o"}, setting);
    EXPECT_EQ(add.err, "") << c.value;
    EXPECT_EQ(add.status, 0) << c.value;
    EXPECT_EQ(kvlib(dir, {"t", "lib.a"}).out,
              kTableHead + "       536   " + c.date + "    abc.o\n")
        << c.value;
  }
}

// The whole file time is clamped: a file of 2039 under a value of 2038
// stores the value, under one of 2040 its own time.
TEST_F(SourceDateEpoch, DatesPast2038AreClampedWhole) {
  constexpr long k2039 = 2190240000; // Sun May 29 00:00:00 2039
  TempDir dir;
  make_file(dir.file("abc.o"), abc, k2039);
  ASSERT_EQ(kvlib(dir, {"rq", "lib.a", "abc.o"}, "SOURCE_DATE_EPOCH=2147483648").status, 0);
  EXPECT_NE(read_file(dir.file("lib.a")).find(kvtest::member("abc.o/", 2147483648, abc)),
            std::string::npos);
  ASSERT_EQ(kvlib(dir, {"rq", "lib.a", "abc.o"}, "SOURCE_DATE_EPOCH=2208988800").status, 0);
  EXPECT_NE(read_file(dir.file("lib.a")).find(kvtest::member("abc.o/", k2039, abc)),
            std::string::npos);
}

} // namespace
