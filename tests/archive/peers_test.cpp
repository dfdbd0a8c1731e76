//===- peers_test.cpp - Archives shared with GNU ar and llvm-ar -----------===//
//
// Archives written by the peers (deterministic and with real dates, short
// and long names) are listed, extracted byte-identically and rewritten by
// kvlib; what kvlib writes in the POSIX layout is listed and extracted
// byte-identically by GNU ar.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::run_shell;
using kvtest::TempDir;

namespace {

// Every source file gets this time; only the archive made by "ar rcU" keeps it, the other makers
// store 0, listed as 1970.
constexpr long kT = 1200000000; // Thu Jan 10 21:20:00 2008
// A short name, a binary file, a name too long for the 16-byte name field and one of exactly 16
// characters, which sits at the field's edge.
const char *const kFiles[] = {"a.o", "odd.bin", "a_rather_long_member_name.o", "exactly16chars.o"};

// Each instance makes its own temporary directory with src/ holding the four files, so every
// archive is built from the same bytes.
struct Peers {
  TempDir dir;
  Peers() {
    mkdir(dir.file("src").c_str(), 0755);
    kvtest::make_file(dir.file("src/a.o"), "A", kT);
    // The length 5 is needed because the data starts with a NUL; without it the string would be
    // empty.
    kvtest::make_file(dir.file("src/odd.bin"), std::string("\0\1\2\n\xff", 5), kT);
    kvtest::make_file(dir.file("src/a_rather_long_member_name.o"), std::string(5000, 'L'), kT);
    kvtest::make_file(dir.file("src/exactly16chars.o"), "sixteen", kT);
  }
  // Each file of kFiles extracted under where, relative to the directory, must equal its copy in
  // src/.
  void expect_extracted_identically(const std::string &where) {
    for (const char *name : kFiles)
      EXPECT_EQ(read_file(dir.file(where + "/" + name)), read_file(dir.file(std::string("src/") + name)))
          << name << " in " << where;
  }
};

TEST(Peers, KvlibReadsAndRewritesPeerArchives) {
  // D writes zero dates, U keeps the files' dates; the llvm-ar archive lists as 1970, like the D
  // one.
  const char *const makers[] = {"ar rcD", "ar rcU", "llvm-ar rc --format=gnu"};
  for (const char *maker : makers) {
    // A fresh fixture per maker, so no archive or extraction is left from the previous one.
    Peers p;
    // Run inside src so the members are named without a directory part.
    std::string make = std::string("cd src && ") + maker + " ../peer.a";
    for (const char *name : kFiles)
      make += std::string(" ") + name;
    ASSERT_EQ(run_shell(p.dir.path(), make).status, 0) << maker;

    auto listed = run_kvlib(p.dir.path(), {"tq", "peer.a"});
    EXPECT_EQ(listed.status, 0) << maker;
    std::string dates = std::string(maker) == "ar rcU" ? "Thu Jan 10 21:20:00 2008"
                                                        : "Thu Jan  1 00:00:00 1970";
    // The sizes 1, 5, 5000 and 7 are the byte counts of the files made by the constructor.
    EXPECT_EQ(listed.out, "\n      SIZE   DATE                        FILE NAME"
                          "\n  --------   ------------------------    -----------------\n"
                          "         1   " + dates + "    a.o\n"
                          "         5   " + dates + "    odd.bin\n"
                          "      5000   " + dates + "    a_rather_long_member_name.o\n"
                          "         7   " + dates + "    exactly16chars.o\n")
        << maker;

    mkdir(p.dir.file("x").c_str(), 0755);
    EXPECT_EQ(run_kvlib(p.dir.file("x"), {"xq", "../peer.a"}).status, 0) << maker;
    p.expect_extracted_identically("x");

    // Rewritten by kvlib (one member deleted), the archive is still one the
    // peer reads, with the remaining members intact.
    ASSERT_EQ(run_kvlib(p.dir.path(), {"dq", "peer.a", "a.o"}).status, 0) << maker;
    // a.o is gone; the other three keep their order.
    auto peer_listing = run_shell(p.dir.path(), "ar t peer.a");
    EXPECT_EQ(peer_listing.out, "odd.bin\na_rather_long_member_name.o\nexactly16chars.o\n") << maker;
  }
}

TEST(Peers, GnuArReadsWhatKvlibWrites) {
  Peers p;
  // Run from src, so the archive lands beside src in the test directory.
  std::vector<std::string> args = {"aq2", "../lib.a"};
  args.insert(args.end(), std::begin(kFiles), std::end(kFiles));
  ASSERT_EQ(run_kvlib(p.dir.file("src"), args).status, 0);
  auto listed = run_shell(p.dir.path(), "ar t lib.a");
  EXPECT_EQ(listed.out, "a.o\nodd.bin\na_rather_long_member_name.o\nexactly16chars.o\n");
  EXPECT_EQ(listed.status, 0);
  mkdir(p.dir.file("x").c_str(), 0755);
  EXPECT_EQ(run_shell(p.dir.file("x"), "ar x ../lib.a").status, 0);
  p.expect_extracted_identically("x");
  // llvm-ar must give exactly the names GNU ar gave.
  auto llvm = run_shell(p.dir.path(), "llvm-ar t lib.a");
  EXPECT_EQ(llvm.out, listed.out);
}

} // namespace
