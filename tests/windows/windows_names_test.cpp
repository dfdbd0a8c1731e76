//===- windows_names_test.cpp - Names and text as Windows users give them -===//
//
// kvlib.exe started with CreateProcessW: drive letters, the "\\?\" prefix
// and both slashes in the names of the archive and its members; names
// beyond ASCII; names matched ignoring case against the spelling on disk;
// the program's name choosing its command line; text mode on the standard
// streams and in command files, binary everywhere else.
//
//===----------------------------------------------------------------------===//

#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest_win32.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

using kvtest::read_file;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

constexpr long kT = 1000000000;

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string with_backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The member names of kvlib's table of contents, in order.
std::vector<std::string> table_names(const kvtest::RunResult &table) {
  std::vector<std::string> names;
  size_t at = table.out.find("-----------------\n");
  for (at = at == std::string::npos ? at : at + 18; at < table.out.size();) {
    size_t end = table.out.find('\n', at);
    std::string line = table.out.substr(at, end - at);
    names.push_back(line.substr(line.find("    ", 12) + 4));
    at = end + 1;
  }
  return names;
}

// An archive named with a drive letter, with the "\\?\" prefix that takes
// a path as it stands, with either slash or a mixture, relative or not, is
// the same file, and so are its members and the files extracted: each form
// writes the archive a plain relative name writes, lists it and extracts
// from it.
TEST(WindowsNames, DriveLettersThePrefixAndBothSlashesNameTheSameFiles) {
  TempDir dir;
  kvtest::make_directory(dir.file("sub"));
  kvtest::copy_fixtures(dir.file("sub"), {"index/abc.o", "index/main.o"}, kT);
  ASSERT_EQ(run_kvlib(dir.file("sub"), {"rq", "plain.a", "abc.o", "main.o"}).status, 0);
  const std::string reference = read_file(dir.file("sub/plain.a"));
  const std::string absolute = with_backslashes(dir.path());
  ASSERT_EQ(absolute.substr(1, 2), ":\\") << "no drive letter in " << absolute;
  struct Case {
    const char *what;
    std::string prefix;   // of the directory sub, for the archive
    std::string members;  // of the directory sub, for the members
  };
  const Case cases[] = {
      {"drive letter", absolute + "\\sub\\", absolute + "\\sub\\"},
      {"forward slashes", with_slashes(absolute) + "/sub/", with_slashes(absolute) + "/sub/"},
      {"\\\\?\\ prefix", "\\\\?\\" + absolute + "\\sub\\", "\\\\?\\" + absolute + "\\sub\\"},
      {"relative, mixed", "sub\\", ".\\sub/"},
      {"drive letter, lower case", std::string(1, char(tolower(absolute[0]))) + absolute.substr(1) +
                                       "/SUB\\", absolute + "/sub/"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string archive = "lib" + std::to_string(++n) + ".a";
    auto r = run_kvlib(dir.path(), {"rq", c.prefix + archive, c.members + "abc.o",
                                    c.members + "main.o"});
    EXPECT_EQ(r.out + r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(read_file(dir.file("sub/" + archive)), reference) << c.what;
    r = run_kvlib(dir.path(), {"t", c.prefix + archive});
    EXPECT_EQ(table_names(r), (std::vector<std::string>{"abc.o", "main.o"})) << c.what;
    // Extracted files are written where their names say.
    TempDir out;
    r = run_kvlib(dir.path(), {"x", c.prefix + archive, with_backslashes(out.file("abc.o")),
                               with_slashes(out.file("main.o"))});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(kvtest::list_dir(out.path()), (std::vector<std::string>{"abc.o", "main.o"}))
        << c.what;
    EXPECT_EQ(read_file(out.file("abc.o")), read_file(kvtest::fixture("index/abc.o"))) << c.what;
  }
}

// Names beyond ASCII reach kvlib whole (UTF-16 on the command line, UTF-8
// inside): the archive and its member files are found under them, the
// headers and the name table hold them in UTF-8, and extraction makes the
// files under the same names.
TEST(WindowsNames, NamesBeyondAsciiAreKeptWhole) {
  TempDir dir;
  const std::string archive = "Bibliothèque-библиотека.lib";
  const std::string small = "größe.o";                       // 9 bytes: in the header
  const std::string large = "ファームウェア_ドライバ.o";     // 35 bytes: in the name table
  kvtest::make_file(dir.file(small), read_file(kvtest::fixture("index/abc.o")), kT);
  kvtest::make_file(dir.file(large), read_file(kvtest::fixture("index/main.o")), kT);
  auto r = run_kvlib(dir.path(), {"rv", archive, small, large});
  EXPECT_EQ(r.out, "  ==>  new archive '" + archive + "'\n  ==>  add '" + small +
                       "'\n  ==>  add '" + large + "'\n  ==>  building archive '" + archive +
                       "'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(dir.file(archive));
  EXPECT_NE(bytes.find(small + "/"), std::string::npos);
  EXPECT_NE(bytes.find(large + "/\n"), std::string::npos);

  r = run_kvlib(dir.path(), {"t", archive});
  EXPECT_EQ(table_names(r), (std::vector<std::string>{small, large}));
  TempDir out;
  r = run_kvlib(out.path(), {"x", dir.file(archive)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kvtest::list_dir(out.path()), (std::vector<std::string>{small, large}));
  EXPECT_EQ(read_file(out.file(large)), read_file(kvtest::fixture("index/main.o")));
}

// File names are matched as the file system matches them, ignoring case,
// and a member takes the spelling the file has on disk: boot.obj given for
// Boot.OBJ becomes the member Boot.OBJ, which BOOT.obj then replaces and
// boot.OBJ deletes.
TEST(WindowsNames, CaseIsIgnoredAndTheSpellingOnDiskKept) {
  TempDir dir;
  kvtest::make_file(dir.file("Boot.OBJ"), read_file(kvtest::fixture("index/abc.o")), kT);
  kvtest::make_file(dir.file("crt0.o"), read_file(kvtest::fixture("index/main.o")), kT);
  auto r = run_kvlib(dir.path(), {"rv", "LIB.A", "boot.obj", "CRT0.O"});
  EXPECT_EQ(r.out, "  ==>  new archive 'LIB.A'\n  ==>  add 'Boot.OBJ'\n  ==>  add 'crt0.o'\n"
                   "  ==>  building archive 'LIB.A'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(table_names(run_kvlib(dir.path(), {"t", "lib.a"})),
            (std::vector<std::string>{"Boot.OBJ", "crt0.o"}));

  const std::string changed = read_file(kvtest::fixture("index/dup.o"));
  kvtest::make_file(dir.file("Boot.OBJ"), changed, kT + 10);
  r = run_kvlib(dir.path(), {"rv", "lib.a", "BOOT.obj"});
  EXPECT_EQ(r.out, "  ==>  replace 'Boot.OBJ'\n  ==>  building archive 'lib.a'\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(table_names(run_kvlib(dir.path(), {"t", "lib.a"})),
            (std::vector<std::string>{"Boot.OBJ", "crt0.o"}));
  TempDir out;
  ASSERT_EQ(run_kvlib(out.path(), {"x", dir.file("lib.a"), "boot.obj"}).status, 0);
  EXPECT_EQ(kvtest::list_dir(out.path()), std::vector<std::string>{"boot.obj"});
  EXPECT_EQ(read_file(out.file("boot.obj")), changed);

  r = run_kvlib(dir.path(), {"dv", "lib.a", "boot.OBJ"});
  EXPECT_EQ(r.out, "  ==>  delete 'Boot.OBJ'\n  ==>  building archive 'lib.a'\n");
  EXPECT_EQ(table_names(run_kvlib(dir.path(), {"t", "lib.a"})),
            std::vector<std::string>{"crt0.o"});
  EXPECT_EQ(kvtest::list_dir(dir.path()), (std::vector<std::string>{"Boot.OBJ", "LIB.A", "crt0.o"}));
}

// kvlib.exe copied under another name takes its command line from that
// name, its letter case and ".exe" ignored: the build's kvlib-ar.exe and
// kvlib-ranlib.exe are such copies.
TEST(WindowsNames, TheProgramsNameChoosesItsCommandLine) {
  TempDir dir;
  struct Case {
    const char *name;
    const char *kind; // of the help's first line
    int status;
  };
  const Case cases[] = {
      {"kvlib-ar.exe", "ar", 0},          {"ARM-NONE-EABI-AR.EXE", "ar", 0},
      {"Kvlib-RanLib.Exe", "ranlib", 0},  {"kvlib.exe", "kvlib", 1},
      {"kvlib-arm.exe", "kvlib", 1},
  };
  for (const Case &c : cases) {
    std::string program = with_backslashes(dir.file(c.name));
    ASSERT_TRUE(CopyFileW(kvtest::wide(kvtest::kvlib_program()).c_str(),
                          kvtest::wide(program).c_str(), TRUE))
        << c.name;
    auto r = kvtest::run_program(dir.path(), program, {"--help"});
    std::string first = r.out.substr(0, r.out.find('\r'));
    std::string kind = c.kind;
    std::string expected = kind == "ar"       ? "Usage: " + program + " [-]{dqrstx}"
                           : kind == "ranlib" ? "Usage: " + program + " [options] archive..."
                                              : "JUNIPER Archiver";
    EXPECT_EQ(first.substr(0, expected.size()), expected) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// Standard output is text, with CR LF line ends as Windows programs write
// them, and a command file is read as text; member data and extracted files
// are bytes, whatever LF, CR LF and Ctrl+Z they hold.
TEST(WindowsNames, TextOnTheStandardStreamsAndInCommandFilesBytesInFiles) {
  TempDir dir;
  const std::string data = "line\nCR LF\r\nCtrl+Z\x1a\x1a\r\r\n\nend";
  kvtest::make_file(dir.file("text.o"), data, kT);
  kvtest::copy_fixtures(dir.path(), {"index/abc.o"}, kT);
  kvtest::write_file(dir.file("lib.cmd"),
                     "; the library\r\nrv lib.a\r\n  text.o   /* a comment */\r\n  \"abc.o\"\r\n");
  auto r = kvtest::run_program(dir.path(), kvtest::kvlib_program(), {"@lib.cmd"});
  EXPECT_EQ(r.out, "  ==>  new archive 'lib.a'\r\n  ==>  add 'text.o'\r\n  ==>  add 'abc.o'\r\n"
                   "  ==>  building archive 'lib.a'\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string archive = read_file(dir.file("lib.a"));
  EXPECT_NE(archive.find(data + "\n"), std::string::npos); // odd length: one byte of padding

  TempDir out;
  r = run_kvlib(out.path(), {"x", dir.file("lib.a")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out.file("text.o")), data);
  EXPECT_EQ(read_file(out.file("abc.o")), read_file(kvtest::fixture("index/abc.o")));
}

} // namespace
