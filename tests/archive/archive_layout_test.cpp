//===- archive_layout_test.cpp - The three layouts, byte for byte ---------===//
//
// Names of 15, 16 and 20 characters and odd sizes, written in the original,
// long-name and POSIX layouts, and how an existing archive's layout carries
// over to its rewrite.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kvtest::member;
using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;
const std::string kMagic = "!<arch>\n";
const std::string n15 = "fifteen_char.ob";      // stored whole in every layout
const std::string n20 = "twenty_char_name.obj"; // the first long name
const std::string n16 = "sixteen_chars.ob";     // the shortest long name

struct Members {
  TempDir dir;
  Members() {
    kvtest::make_file(dir.file(n15), "abc", kT);
    kvtest::make_file(dir.file(n20), "z", kT);
    kvtest::make_file(dir.file(n16), "abcd", kT);
  }
  std::string build(const std::string &option) {
    unlink(dir.file("lib.a").c_str());
    auto r = run_kvlib(dir.path(), {option, "lib.a", n15, n20, n16});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return read_file(dir.file("lib.a"));
  }
  std::string listing() {
    auto r = run_kvlib(dir.path(), {"tq", "lib.a"});
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
};

std::string names_listed(const std::string &a, const std::string &b, const std::string &c) {
  std::string head = "\n      SIZE   DATE                        FILE NAME"
                     "\n  --------   ------------------------    -----------------\n";
  std::string date = "   Sun Sep  9 01:46:40 2001    ";
  return head + "         3" + date + a + "\n         1" + date + b + "\n         4" + date + c + "\n";
}

TEST(Layout, PosixNameTableAndOffsetReferences) {
  Members m;
  // Entries at 0 and 22: the first name is 20 characters plus "/" and "\n".
  EXPECT_EQ(m.build("aq2"), kMagic + member("//", 0, n20 + "/\n" + n16 + "/\n") +
                                member(n15 + "/", kT, "abc") + member("/0", kT, "z") +
                                member("/22", kT, "abcd"));
  EXPECT_EQ(m.listing(), names_listed(n15, n20, n16));
}

TEST(Layout, PosixIsTheDefaultForNewArchives) {
  Members m;
  EXPECT_EQ(m.build("aq"), m.build("aq2"));
}

TEST(Layout, LongNameTableStartsWithANewlineAndUidsHoldOffsets) {
  Members m;
  // 41 bytes of table: odd, so a "\n" pad follows; the header's uid is 1.
  EXPECT_EQ(m.build("aq1"), kMagic + member("<filenames>/", 0, "\n" + n20 + "/\n" + n16 + "/\n", 1) +
                                member(n15 + "/", kT, "abc") +
                                member("twenty_char_nam/", kT, "z", 1) +
                                member("sixteen_chars.o/", kT, "abcd", 23));
  EXPECT_EQ(m.listing(), names_listed(n15, n20, n16));
}

TEST(Layout, OriginalCutsLongNamesTo15) {
  Members m;
  EXPECT_EQ(m.build("aq0"), kMagic + member(n15 + "/", kT, "abc") +
                                member("twenty_char_nam/", kT, "z") +
                                member("sixteen_chars.o/", kT, "abcd"));
  EXPECT_EQ(m.listing(), names_listed(n15, "twenty_char_nam", "sixteen_chars.o"));
}

TEST(Layout, WithoutLongNamesAllLayoutsAreTheSame) {
  TempDir dir;
  kvtest::make_file(dir.file("a.o"), "12345", kT);
  kvtest::make_file(dir.file(n15), "", kT);
  std::string expected = kMagic + member("a.o/", kT, "12345") + member(n15 + "/", kT, "");
  for (const char *option : {"aq0", "aq1", "aq2"}) {
    unlink(dir.file("lib.a").c_str());
    ASSERT_EQ(run_kvlib(dir.path(), {option, "lib.a", "a.o", n15}).status, 0);
    EXPECT_EQ(read_file(dir.file("lib.a")), expected) << option;
  }
}

TEST(Layout, RewritesKeepALongNameLayoutAndOtherwiseUsePosix) {
  Members m;
  kvtest::make_file(m.dir.file("extra_long_name_x.o"), "E", kT);
  // A LongName archive stays LongName when no digit is given.
  m.build("aq1");
  ASSERT_EQ(run_kvlib(m.dir.path(), {"rq", "lib.a", "extra_long_name_x.o"}).status, 0);
  EXPECT_EQ(read_file(m.dir.file("lib.a")).substr(8, 16), "<filenames>/    ");
  // An archive without a name table becomes POSIX ...
  m.build("aq0");
  ASSERT_EQ(run_kvlib(m.dir.path(), {"rq", "lib.a", "extra_long_name_x.o"}).status, 0);
  std::string posix = read_file(m.dir.file("lib.a"));
  EXPECT_EQ(posix.substr(8, 16), "//              ");
  EXPECT_EQ(posix.substr(68, 20), "extra_long_name_x.o/");
  // ... and a digit always wins.
  ASSERT_EQ(run_kvlib(m.dir.path(), {"dq0", "lib.a", "extra_long_name_x.o"}).status, 0);
  EXPECT_EQ(read_file(m.dir.file("lib.a")), m.build("aq0"));
}

} // namespace
