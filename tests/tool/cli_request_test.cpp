//===- cli_request_test.cpp - Option words and command files, end to end --===//
//
// Runs the built kvlib in a fresh directory and compares standard output,
// standard error and the exit status exactly.
//
//===----------------------------------------------------------------------===//

#include "tool/banner.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using kvtest::error_line;
using kvtest::run_kvlib;
using kvtest::TempDir;

namespace {

// Runs a banner printer against an in-memory stream. The text and size pointers are only filled in
// once the stream is flushed or closed, so fclose must come before building the string. The buffer
// open_memstream allocates is released with free.
std::string captured(void (*print)(FILE *)) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  print(stream);
  fclose(stream);
  std::string result(text, size);
  free(text);
  return result;
}

// Taken at static initialisation from the banner functions linked into this test, so the expected
// output follows whatever the built banner prints instead of a copy kept here.
const std::string kBanner = captured(print_banner);
const std::string kVersion = captured(print_version);
// What kvlib prints when the request names no command or no arguments at all: the banner followed
// by the two syntax lines.
const std::string kShortUsage = kBanner +
                                "\n Syntax : kvlib [arxdt][quvsh][012] archive files ...\n"
                                "          kvlib @command_file\n";
// Printed for h or -?; it is the short usage followed by the command and option lists.
const std::string kFullUsage = kShortUsage +
                               "\n Commands : (only one may be selected)"
                               "\n    a - Add file                   r - Replace file"
                               "\n    x - Extract file               d - Delete file"
                               "\n    t - Print table of contents\n"
                               "\n Options :"
                               "\n    q - Quiet mode - Normal status messages suppressed"
                               "\n    u - Update with newer files (use with 'r' command)"
                               "\n    s - Print symbol table contents"
                               "\n    v - Verbose"
                               "\n    h - This help\n"
                               "\n Output format options:"
                               "\n    0 - Original AR format"
                               "\n    1 - QV long-name format (obsolescent)"
                               "\n    2 - POSIX format (default for newly created files)\n\n";

// One end-to-end run: args are passed after the program name, stdout and stderr must match
// exactly, and what labels every failure message.
struct Case {
  const char *what;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// A kvlib of another build (KVLIB_UNDER_TEST, such as kvlib.exe) has a
// build number of its own, from its compiler and the hour it was built: the
// version is compared without it there. This build's kvlib says this
// build's number.
std::string comparable(std::string out) {
  // Read once per process because the variable is static. Both sides get the same rewrite, and the
  // leading 1 of the number is kept. Example: "\nBuild Number 1.2.3\n" becomes "\nBuild Number
  // 1...\n". The label is 15 characters, so the replaced span starts right after it and ends
  // before the next newline. If no newline follows, the count runs past the end and replace stops
  // at the end of the string.
  static const bool other_build = getenv("KVLIB_UNDER_TEST") != nullptr;
  const std::string label = "\nBuild Number 1";
  size_t at = out.find(label);
  if (other_build && at != std::string::npos)
    out.replace(at + label.size(), out.find('\n', at + 1) - at - label.size(), "...");
  return out;
}

// Only stdout goes through comparable. Stderr and the exit status must match exactly, and each
// failed check carries the case's label.
void expect_run(const std::string &dir, const Case &c) {
  auto result = run_kvlib(dir, c.args);
  EXPECT_EQ(comparable(result.out), comparable(c.out)) << c.what;
  EXPECT_EQ(result.err, c.err) << c.what;
  EXPECT_EQ(result.status, c.status) << c.what;
}

TEST(CliRequest, BannerNamesTheToolAndItsVersion) {
  // The first 41 characters are the tool's name padded with spaces, ending at the v that opens the
  // version number.
  EXPECT_EQ(kBanner.substr(0, 41), "JUNIPER Archiver                        v");
  // The version output opens with the same first line as the banner, newline included.
  EXPECT_EQ(kVersion.substr(0, kVersion.find('\n') + 1), kBanner.substr(0, kBanner.find('\n') + 1));
  EXPECT_NE(kVersion.find("\nBuild Number 1"), std::string::npos);
}

TEST(CliRequest, OptionWords) {
  // 600 characters, more than the 495 kvlib keeps, so the case below expects the cut name with
  // .lib appended.
  const std::string long_name(600, 'n');
  // Option letters are read left to right and the first bad one stops the run, so hz prints help
  // but zh fails. u counts as a command, so xu clashes. The version words must match whole. .lib
  // is added only when the last path component has no dot. Every case stops before writing
  // anything.
  const Case cases[] = {
      {"no arguments", {}, kShortUsage, "", 1},
      {"empty option word", {""}, kShortUsage, "", 1},
      {"no command letter", {"vqs", "lib"}, kShortUsage, "", 1},
      {"h", {"h"}, kFullUsage, "", 1},
      {"-?", {"-?"}, kFullUsage, "", 1},
      {"h acted on before z", {"hz"}, kFullUsage, "", 1},
      {"z before h", {"zh"}, "", error_line("bad option 'z'"), 1},
      {"upper-case H", {"H"}, "", error_line("bad option 'H'"), 1},
      {"a bad option names one character", {"rXYZ"}, "", error_line("bad option 'Y'"), 1},
      {"two commands", {"ad", "lib"}, "", error_line("only one of [arxdt] allowed"), 1},
      {"u counts as r", {"xu", "lib"}, "", error_line("only one of [arxdt] allowed"), 1},
      {"no archive", {"x"}, "", error_line("must specify an archive"), 1},
      {"version", {"--toolversion"}, kVersion, "", 0},
      {"version ignores the rest", {"--toolversion", "lib", "x.o"}, kVersion, "", 0},
      {"--version as --toolversion", {"--version"}, kVersion, "", 0},
      {"--version ignores the rest", {"--version", "lib", "x.o"}, kVersion, "", 0},
      {"only the whole word is the version", {"--versions", "lib"}, "",
       error_line("bad option 'e'"), 1},
      {"default extension", {"t", "lib"}, "", error_line("cannot open archive: 'lib.lib'"), 1},
      {"extension kept", {"t", "lib.a"}, "", error_line("cannot open archive: 'lib.a'"), 1},
      {"a final dot is an extension", {"t", "name."}, "",
       error_line("cannot open archive: 'name.'"), 1},
      {"a dot in a directory is not", {"t", "lib.d/mylib"}, "",
       error_line("cannot open archive: 'lib.d/mylib.lib'"), 1},
      {"long names keep 495 characters", {"t", long_name}, "",
       error_line("cannot open archive: '" + long_name.substr(0, 495) + ".lib'"), 1},
      {"dashes anywhere", {"-t-v-", "lib"}, "", error_line("cannot open archive: 'lib.lib'"), 1},
      {"percent in a name", {"x", "100%s"}, "", error_line("cannot open archive: '100%s.lib'"),
       1},
  };
  // One directory serves every case, since none of them creates a file.
  TempDir dir;
  for (const auto &c : cases)
    expect_run(dir.path(), c);
}

TEST(CliRequest, TheLastLayoutDigitWins) {
  TempDir dir;
  // The name has 19 characters, too long for a 16-byte header name field, so the long-name layout
  // has to write its name table.
  kvtest::write_file(dir.file("abcdefghijklmnopq.o"), "x");
  // 21: the long-name layout, whose table starts with a newline.
  auto result = run_kvlib(dir.path(), {"aq21", "lib", "abcdefghijklmnopq.o"});
  EXPECT_EQ(result.status, 0);
  std::string bytes = kvtest::read_file(dir.file("lib.lib"));
  // Offset 8 skips the archive's 8-byte opening signature; the next 16 bytes are the first member
  // header's name field, here the name table's.
  EXPECT_EQ(bytes.substr(8, 16), "<filenames>/    ");
}

TEST(CliRequest, CommandFiles) {
  TempDir dir;
  kvtest::write_file(dir.file("a.o"), "A");
  // touch fixes a.o's modification time to a set epoch second, so the date the listing cases
  // expect does not depend on when the test runs. The shell command then builds lib.lib holding
  // the one-byte a.o. The program path is single-quoted for the shell.
  ASSERT_EQ(kvtest::run_shell(dir.path(), "touch -d @1000000000 a.o && '" +
                                                kvtest::kvlib_program() + "' rq lib a.o")
                .status,
            0);
  // contents is written to cmd before each run. An empty args means the run is given "@cmd" alone.
  struct FileCase {
    const char *what;
    std::string contents;
    std::vector<std::string> args; // "@cmd" unless given
    std::string out;
    std::string err;
    int status;
  };
  // A command file must supply an option word and an archive token, even for the version words;
  // otherwise the short usage is printed. Option words in the file list are dropped with a warning
  // on stdout. Syntax errors exit with 255, not 1.
  const FileCase cases[] = {
      {"empty file", "", {}, kShortUsage, "", 1},
      {"only comments", "; nothing here\n/* or here */ # nor here\n", {}, kShortUsage, "", 1},
      {"only an option word", "t\n", {}, kShortUsage, "", 1},
      {"version needs the archive token", "--toolversion\n", {}, kShortUsage, "", 1},
      {"version", "--toolversion lib\n", {}, kVersion, "", 0},
      {"--version", "--version lib\n", {}, kVersion, "", 0},
      {"bad option after the archive is read", "q lib\n", {}, kShortUsage, "", 1},
      {"options in the list are dropped", "rq lib -v a.o\n", {},
       "  -->  warning: option -v ignored in file list\n", "", 0},
      {"-@ form, no newline at the end", "tq\tlib a.o", {"-@cmd"},
       "\n      SIZE   DATE                        FILE NAME"
       "\n  --------   ------------------------    -----------------\n"
       "         1   Sun Sep  9 01:46:40 2001    a.o\n",
       "", 0},
      {"a missing file", "tq lib nothere.o", {},
       "\n      SIZE   DATE                        FILE NAME"
       "\n  --------   ------------------------    -----------------\n",
       error_line("'nothere.o' not found"), 1},
      {"unterminated comment", "t lib /* no end", {}, "",
       ">> Unterminated comment in command file; aborting!\n", 255},
      {"unterminated quote", "t lib \"hello\tworld", {}, "",
       ">> Unterminated quote in command file; aborting\n   Quote starts at \"hello\\tworld\n",
       255},
      {"arguments after the command file are not read", "tq lib", {"@cmd", "extra"},
       "\n      SIZE   DATE                        FILE NAME"
       "\n  --------   ------------------------    -----------------\n"
       "         1   Sun Sep  9 01:46:40 2001    a.o\n",
       "", 0},
  };
  for (const auto &c : cases) {
    // cmd is rewritten for each case, while lib.lib is shared. The replace case rewrites a.o from
    // the same file, and the later listing cases still expect a.o of one byte.
    kvtest::write_file(dir.file("cmd"), c.contents);
    auto result = run_kvlib(dir.path(), c.args.empty() ? std::vector<std::string>{"@cmd"} : c.args);
    EXPECT_EQ(comparable(result.out), comparable(c.out)) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
  }
  // A command file that cannot be opened is an ordinary error with status 1, unlike the
  // tokenizer's syntax errors.
  auto missing = run_kvlib(dir.path(), {"@nofile"});
  EXPECT_EQ(missing.err, error_line("cannot open 'nofile'"));
  EXPECT_EQ(missing.status, 1);
}

TEST(CliRequest, CommandFileQuotesKeepSpacesInNames) {
  TempDir dir;
  kvtest::write_file(dir.file("my file.o"), "data");
  // The quotes keep the space inside one token, and the semicolon starts a comment that runs to
  // the end of the line.
  kvtest::write_file(dir.file("cmd"), "rv lib \"my file.o\" ; the one member\n");
  auto result = run_kvlib(dir.path(), {"@cmd"});
  // The v option prints each step: the new archive is created, the member is added, then the
  // archive is built.
  EXPECT_EQ(result.out, "  ==>  new archive 'lib.lib'\n"
                        "  ==>  add 'my file.o'\n"
                        "  ==>  building archive 'lib.lib'\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

} // namespace
