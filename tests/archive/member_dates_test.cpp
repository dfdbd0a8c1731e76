//===- member_dates_test.cpp - Dates past 2038 and before 1970, end to end ===//
//
// A member header holds its date in twelve decimal digits: kvlib stores any
// file time from 1970 to the year 33658 whole (a time before 1970 as 0), u
// compares whole times, and the table of contents prints every date the
// field can hold. A negative date, which older versions wrote for times cut
// to 32 bits, is listed as "(date unknown)", kept as it stands, and older
// than any file for u.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvtest::expect_run;
using kvtest::make_file;
using kvtest::member;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT2020 = 1577836800;  // Wed Jan  1 00:00:00 2020
constexpr long kT2039 = 2190240000;  // Sun May 29 00:00:00 2039
constexpr long kT1960 = -315619200;  // Fri Jan  1 00:00:00 1960
const std::string kMagic = "!<arch>\n";
const std::string kTableHead = "\n      SIZE   DATE                        FILE NAME"
                               "\n  --------   ------------------------    -----------------\n";

TEST(MemberDates, TheTableOfContentsPrintsEveryDateTheHeaderHolds) {
  struct Case {
    long date;
    const char *line;
  };
  // From the year 10000 on the date takes one of the blanks before the
  // name: the names stay in their column.
  const Case cases[] = {
      {0, "Thu Jan  1 00:00:00 1970    "},
      {2147483647, "Tue Jan 19 03:14:07 2038    "},
      {2147483648, "Tue Jan 19 03:14:08 2038    "},
      {4294967296, "Sun Feb  7 06:28:16 2106    "},
      {253402300799, "Fri Dec 31 23:59:59 9999    "},
      {253402300800, "Sat Jan  1 00:00:00 10000   "},
      {999999999999, "Fri Sep 27 01:46:39 33658   "},
      {-5, "(date unknown)              "},
      {-2104727296, "(date unknown)              "}, // 2039 as older versions wrote it
  };
  TempDir dir;
  std::string archive = kMagic;
  std::string listing = kTableHead;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string name = "m" + std::to_string(i) + ".o";
    archive += member(name + "/", cases[i].date, "x");
    listing += std::string("         1   ") + cases[i].line + name + "\n";
  }
  kvtest::write_file(dir.file("dates.a"), archive);
  expect_run(dir.path(), {"t", "dates.a"}, {listing, "", 0}, "table");
  // GNU ar reads the same dates (those of four-digit years).
  auto ar = kvtest::run_program(dir.path(), "ar", {"tv", "dates.a"});
  EXPECT_EQ(ar.status, 0) << ar.err;
  EXPECT_NE(ar.out.find("1 Feb  7 06:28 2106 m3.o\n"), std::string::npos) << ar.out;
}

TEST(MemberDates, FileTimesAreStoredWholeAndCompareWhole) {
  TempDir dir;
  const std::string object = read_file(kvtest::fixture("index/abc.o"));
  make_file(dir.file("abc.o"), object, kT2020);
  make_file(dir.file("old.o"), "old", kT1960);
  ASSERT_EQ(run_kvlib(dir.path(), {"rq", "lib.a", "abc.o", "old.o"}).status, 0);
  std::string bytes = read_file(dir.file("lib.a"));
  // A time before 1970 is stored as 0.
  EXPECT_NE(bytes.find(member("old.o/", 0, "old")), std::string::npos);
  EXPECT_NE(bytes.find(member("abc.o/", kT2020, object)), std::string::npos);

  // A file of 2039 is newer than the member of 2020: u replaces it, and the
  // header holds the whole time.
  make_file(dir.file("abc.o"), object, kT2039);
  expect_run(dir.path(), {"ruv", "lib.a", "abc.o"},
             {"  ==>  replace 'abc.o'\n  ==>  building archive 'lib.a'\n", "", 0}, "2039");
  bytes = read_file(dir.file("lib.a"));
  EXPECT_NE(bytes.find(member("abc.o/", kT2039, object)), std::string::npos);
  // Not newer than itself.
  expect_run(dir.path(), {"ruv", "lib.a", "abc.o"}, {"  ==>  building archive 'lib.a'\n", "", 0},
             "again");
  EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
  // A file older than 1970 is not newer than a member of 1970.
  expect_run(dir.path(), {"ruq", "lib.a", "old.o"}, {"", "", 0}, "1960");
  EXPECT_EQ(read_file(dir.file("lib.a")), bytes);
}

TEST(MemberDates, NegativeDatesOfOlderVersionsAreKeptAndOlderThanAnyFile) {
  TempDir dir;
  make_file(dir.file("a.o"), "AAAA", kT2020);
  // As an older version wrote a file of 2039: the time cut to 32 bits.
  const std::string kept = member("k.o/", -2104727296, "kept");
  kvtest::write_file(dir.file("lib.a"), kMagic + kept + member("a.o/", -5, "aa"));
  expect_run(dir.path(), {"ruv", "lib.a", "a.o"},
             {"  ==>  replace 'a.o'\n  ==>  building archive 'lib.a'\n", "", 0}, "u");
  EXPECT_EQ(read_file(dir.file("lib.a")), kMagic + kept + member("a.o/", kT2020, "AAAA"));
}

} // namespace
