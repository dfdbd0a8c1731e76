//===- paths_test.cpp - Splitting, joining and finding file names ----------===//

#include "support/paths.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "tests/common/kvtest.h"

namespace {

// Takes ownership of an xmalloc'd result.
std::string take(char *text) {
  // std::string is built from the text before the text is freed, so the returned copy owns its
  // bytes; a null text would be undefined here, since std::string cannot be built from null.
  std::string copy = text;
  free(text);
  return copy;
}

// A trailing separator, either kind, stays on the directory, and a drive prefix such as "C:"
// counts as directory. Only the last dot of the last component splits off the extension:
// "lib\\sub/x.tar.gz" gives base "x.tar" and extension "gz". A trailing dot stays on the base, as
// in "name.", and a leading dot leaves an empty base, as in ".profile".
TEST(SplitPath, GivesDirectoryBaseNameAndExtension) {
  const struct {
    const char *path, *directory, *base, *extension;
  } cases[] = {
      {"C:\\lib\\rts.lib", "C:\\lib\\", "rts", "lib"},
      {"rts", "", "rts", ""},
      {"a/b/c.o", "a/b/", "c", "o"}, // "/" stays: it is the native separator
      {"lib\\sub/x.tar.gz", "lib\\sub/", "x.tar", "gz"},
      {"C:rts.lib", "C:", "rts", "lib"},
      {"name.", "", "name.", ""},
      {"dir.d/name", "dir.d/", "name", ""},
      {".profile", "", "", "profile"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
  };
  for (const auto &c : cases) {
    char *directory = nullptr, *base = nullptr, *extension = nullptr;
    // Each case's results are checked before the next call, because the loop gives split_path
    // fresh pointers each time and frees none of them.
    split_path(c.path, &directory, &base, &extension);
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char *directory = nullptr;
  // A null path reads as empty, and a null out-pointer means that part is not asked for.
  split_path(nullptr, &directory, nullptr, nullptr);
  EXPECT_STREQ(directory, "");
}

TEST(SplitPath, DirectoryIsNeverCutButComponentsAre) {
  // The directory is built past 3000 characters so that any fixed limit on it would show as a
  // shorter result.
  std::string long_directory;
  while (long_directory.size() < 3000)
    long_directory += "a-rather-long-directory-name/";
  char *directory = nullptr, *base = nullptr, *extension = nullptr;
  split_path((long_directory + "lib.a").c_str(), &directory, &base, &extension);
  EXPECT_EQ(directory, long_directory);
  EXPECT_STREQ(base, "lib");

  const std::string long_base(600, 'b'), long_extension(600, 'e');
  // Base and extension are each 600 characters, and both come back shortened: base to 498 and
  // extension to 499. A lone base, with no extension after it, keeps 499.
  split_path((long_base + "." + long_extension).c_str(), nullptr, &base, &extension);
  EXPECT_EQ(std::string(base), std::string(498, 'b'));
  EXPECT_EQ(std::string(extension), std::string(499, 'e'));
  split_path(long_base.c_str(), nullptr, &base, nullptr);
  EXPECT_EQ(std::string(base), std::string(499, 'b'));
}

TEST(SplitPath, InputMayBeItsOwnEarlierResult) {
  char *directory = nullptr;
  // The directory result is fed straight back in, so split_path must finish reading its input
  // before it writes that same buffer again: "one/two/" ends in a separator, so it yields itself
  // as directory and an empty base.
  split_path("one/two/three.o", &directory, nullptr, nullptr);
  char *inner = nullptr, *base = nullptr;
  split_path(directory, &inner, &base, nullptr);
  EXPECT_STREQ(inner, "one/two/");
  EXPECT_STREQ(base, "");
}

// The caller's own parts: cut as split_path cuts them, and no call touches
// another's parts or split_path's buffers.
TEST(PathParts, AreTheCallersOwn) {
  // The base is taken from split_path before any path_parts call, so the last check shows that
  // path_parts leaves split_path's results unchanged.
  char *shared_base = nullptr;
  split_path("kept/name.o", nullptr, &shared_base, nullptr);
  PATH_PARTS parts = path_parts("C:\\lib\\rts.lib");
  PATH_PARTS cut = path_parts((std::string(600, 'b') + "." + std::string(600, 'e')).c_str());
  // PATH_PARTS fields compare equal to the literals by value, so each part's text is checked, not
  // its address.
  EXPECT_EQ(parts.directory, "C:\\lib\\");
  EXPECT_EQ(parts.base, "rts");
  EXPECT_EQ(parts.extension, "lib");
  EXPECT_EQ(cut.base, std::string(498, 'b'));
  EXPECT_EQ(cut.extension, std::string(499, 'e'));
  // A null path gives an empty directory, as split_path does.
  EXPECT_EQ(path_parts(nullptr).directory, "");
  EXPECT_STREQ(shared_base, "name");
}

// The joining separator is the directory's last one: "lib\\a/b" ends its last component after '/',
// so '/' is used. A directory with no separator gets the native '/', and one ending in "C:" gets
// none. An extension gets exactly one dot, whether or not it is given with one, and an empty or
// null extension adds nothing.
TEST(MakePath, JoinsWithTheDirectorysOwnSeparator) {
  const struct {
    const char *directory, *name, *extension, *expected;
  } cases[] = {
      {"lib/sub", "x", nullptr, "lib/sub/x"},
      {"lib\\sub", "x", nullptr, "lib\\sub\\x"},
      {"C:", "x", nullptr, "C:x"},
      {"lib\\a/b", "x", nullptr, "lib\\a/b/x"},
      {"lib", "x", nullptr, "lib/x"}, // no separator written: the native one
      {"lib/", "x", "o", "lib/x.o"},
      {"lib\\", "x", ".o", "lib\\x.o"},
      {"", "x", "o", "x.o"},
      {nullptr, "x", "", "x"},
      {"dir", nullptr, nullptr, "dir/"},
      {nullptr, nullptr, "o", ".o"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(take(make_path(nullptr, c.directory, c.name, c.extension)), c.expected)
        << (c.directory ? c.directory : "(none)") << " + " << (c.name ? c.name : "(none)");
  }
  char buffer[32];
  EXPECT_EQ(make_path(buffer, "d", "n", "e"), buffer);
  EXPECT_STREQ(buffer, "d/n.e");
}

// Without replace, an extension is added only when the last component has no dot; "mylib." counts
// as having one, and a dot in "lib.d" is ignored because it lies in the directory. With replace,
// an empty extension strips the old one.
TEST(DefaultExtension, AddsOrReplacesOnlyInTheLastComponent) {
  const struct {
    const char *name, *extension;
    bool replace;
    const char *expected;
  } cases[] = {
      {"mylib", ".lib", false, "mylib.lib"},
      {"mylib.a", ".lib", false, "mylib.a"},
      {"lib.d\\mylib", ".lib", false, "lib.d\\mylib.lib"},
      {"lib.d/mylib", "lib", false, "lib.d/mylib.lib"},
      {"mylib.", ".lib", false, "mylib."},
      {"mylib", "", false, "mylib"},
      {"mylib.a", ".lib", true, "mylib.lib"},
      {"mylib.a", "lib", true, "mylib.lib"},
      {"mylib.a", "", true, "mylib"},
      {"mylib", "", true, "mylib"},
  };
  for (const auto &c : cases) {
    char name[64];
    // default_extension edits the name in place, so each case copies it into a 64-byte array that
    // leaves room to grow.
    strcpy(name, c.name);
    default_extension(name, c.extension, c.replace);
    EXPECT_STREQ(name, c.expected) << c.name << " + " << c.extension << " replace " << c.replace;
  }
  char name[16] = "mylib.a";
  // A null extension leaves the name as it is, even with replace set.
  default_extension(name, nullptr, true);
  EXPECT_STREQ(name, "mylib.a");
}

TEST(BaseName, IsTheTextAfterTheLastSeparator) {
  const struct {
    const char *path, *expected;
  } cases[] = {
      {"C:\\lib\\rts.lib", "rts.lib"},
      {"a/b/c.o", "c.o"},
      {"C:x.o", "x.o"},
      {"x.o", "x.o"},
      {"dir/", ""},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(base_name(c.path), c.expected) << c.path;
  // base_name returns a pointer into the given path, not a copy: "a/b" yields path + 2.
  const char *path = "a/b";
  EXPECT_EQ(base_name(path), path + 2); // a pointer into the path
  // Empty and null paths give null, whereas "dir/" gives a pointer to its empty tail.
  EXPECT_EQ(base_name(""), nullptr);
  EXPECT_EQ(base_name(nullptr), nullptr);
}

// The result is the difference of the first unequal bytes after folding, and a shorter string ends
// with its terminator: "abc" vs "ab" gives 'c' - 0. '[' (91) vs 'a' (97) gives -6, so '[' stays
// unfolded. Bytes compare as signed chars, so 0xC9 vs 0xE9 is -55 - (-23) = -32.
TEST(CompareNames, FoldsOnlyAsciiLetters) {
  const struct {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"CRT0.OBJ", "crt0.obj", 0},
      {"", "", 0},
      {"a", "b", -1},
      {"abc", "ab", 'c'},
      {"ab", "ABC", -'c'},
      {"[", "a", '[' - 'a'},  // "[" sits between the cases and is not folded
      {"\xC9", "\xE9", -32},  // no folding beyond ASCII; bytes are signed
      {"\xE9", "a", -23 - 'a'},
  };
  for (const auto &c : cases)
    EXPECT_EQ(compare_names(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The fixture makes names whose case differs from the lookups in the tests. Creating "q?.o" throws
// where wildcards are refused, and wildcard_file then stays false so that the tests skip the cases
// needing that file.
class TrueCasePath : public ::testing::Test {
protected:
  void SetUp() override {
    kvtest::make_directory(dir.file("SubDir"));
    kvtest::write_file(dir.file("Boot.OBJ"), "");
    kvtest::write_file(dir.file("SubDir/Crt0.o"), "");
    kvtest::write_file(dir.file("aXb.o"), "");
    // Windows allows no wildcard in a file's name.
    try {
      kvtest::write_file(dir.file("q?.o"), "");
      wildcard_file = true;
    } catch (const std::exception &) {
    }
  }
  std::string path(const std::string &relative) { return dir.path() + "/" + relative; }
  std::string truecase(const std::string &relative) {
    // true_case_path gets a full path, and its allocated result is freed by take.
    return take(true_case_path(path(relative).c_str()));
  }
  kvtest::TempDir dir;
  bool wildcard_file = false;
};

// Each existing component takes its on-disk spelling, and the corrected directory is the one
// searched next. "." and ".." stay as given. From the first missing component on, the text is left
// as it was, and a trailing separator is kept. '*' and '?' match only themselves, so "a*b.o" does
// not find "aXb.o".
TEST_F(TrueCasePath, GivesTheSpellingOnDisk) {
  const struct {
    const char *given, *expected;
    bool wildcard_file = false; // looks for the file q?.o
  } cases[] = {
      {"boot.obj", "Boot.OBJ"},
      {"Boot.OBJ", "Boot.OBJ"},
      {"subdir/CRT0.O", "SubDir/Crt0.o"},   // the corrected directory is searched
      {"subdir/./../BOOT.obj", "SubDir/./../Boot.OBJ"},
      {"nodir/boot.obj", "nodir/boot.obj"}, // unchanged from the missing part on
      {"subdir/missing/crt0.o", "SubDir/missing/crt0.o"},
      {"subdir/", "SubDir/"},
      {"Q?.O", "q?.o", true},               // wildcards are ordinary characters
      {"a*b.o", "a*b.o"},
      {"a?b.o", "a?b.o"},
  };
  for (const auto &c : cases)
    if (wildcard_file || !c.wildcard_file) {
      EXPECT_EQ(truecase(c.given), path(c.expected)) << c.given;
    }
}

TEST_F(TrueCasePath, RelativeAndOddPathsKeepTheirForm) {
  // With the working directory set to the fixture's, relative inputs come back relative, and "./"
  // is kept at the front.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(take(true_case_path("BOOT.obj")), "Boot.OBJ");
  EXPECT_EQ(take(true_case_path("./subdir/crt0.O")), "./SubDir/Crt0.o");
  EXPECT_EQ(take(true_case_path("")), "");
#ifdef _WIN32
  // Relative to the current directory of drive C, which is this one when
  // it lies there.
  const char *drive_relative = dir.path().rfind("C:", 0) == 0 ? "C:Boot.OBJ" : "C:boot.obj";
#else
  const char *drive_relative = "C:boot.obj"; // a name like any other, not there
#endif
  EXPECT_EQ(take(true_case_path("C:boot.obj")), drive_relative);
  // The working directory belongs to the whole process, so it is moved out of the temporary
  // directory before the next test runs.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(TrueCasePath, LongPathsDoNotOverflow) {
  std::string deep = "subdir/";
  // The path grows past 20000 characters, so any fixed buffer would overflow. substr(7) drops
  // "subdir/" (7 characters), and only that component is corrected.
  while (deep.size() < 20000)
    deep += "no-such-directory-anywhere/";
  deep += "x.o";
  EXPECT_EQ(truecase(deep), path("SubDir/" + deep.substr(7)));
}

TEST(MakeTempName, IsABracedVersionFourGuidInTheGivenDirectory) {
  // The GUID is 32 hex digits, 4 dashes and 2 braces, 38 characters in all. The version nibble is
  // 4, and the variant digit is 8 to B.
  const std::regex guid(
      R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  const struct {
    const char *directory, *prefix;
  } cases[] = {
      {"lib/", "lib/"},
      {"C:\\lib\\", "C:\\lib\\"},
      {"lib", "lib/"},
      {"", ""},
  };
  for (const auto &c : cases) {
    std::string name = take(make_temp_name(nullptr, c.directory));
    ASSERT_EQ(name.compare(0, strlen(c.prefix), c.prefix), 0) << name;
    EXPECT_TRUE(std::regex_match(name.substr(strlen(c.prefix)), guid)) << name;
  }
  EXPECT_NE(take(make_temp_name(nullptr, "")), take(make_temp_name(nullptr, "")));

  std::string long_directory(5000, 'd');
  long_directory += '/';
  std::string name = take(make_temp_name(nullptr, long_directory.c_str()));
  // 5000 'd's plus '/' is 5001, and the GUID adds 38, so the directory is never cut.
  EXPECT_EQ(name.size(), long_directory.size() + 38);

  char buffer[64];
  EXPECT_EQ(make_temp_name(buffer, "x/"), buffer);
  // buffer + 2 skips the "x/" prefix.
  EXPECT_TRUE(std::regex_match(std::string(buffer + 2), guid)) << buffer;
}

TEST(MakeTempName, WithoutDirectoryUsesTheSystemTemporaryDirectory) {
  kvtest::TempDir dir;
  const char *saved = getenv("TMPDIR");
  std::string saved_value = saved ? saved : "";
  // TMPDIR is pointed at a fresh directory and temp_directory is read while it is set. The
  // variable is then restored before the checks, and null is passed when it was unset.
  kvtest::set_environment("TMPDIR", dir.path().c_str());
  // Where TMPDIR does not choose it (Windows), the system's own.
  std::string directory = platform::temp_directory();
  std::string name = take(make_temp_name(nullptr, nullptr));
  kvtest::set_environment("TMPDIR", saved ? saved_value.c_str() : nullptr);
  // temp_directory already ends in a separator, so the name continues straight with '{'.
  EXPECT_EQ(name.compare(0, directory.size() + 1, directory + "{"), 0) << name;
  EXPECT_EQ(name.size(), directory.size() + 38);
}

// Trailing separators of either kind are ignored. A name made only of separators, such as "\\\\/"
// (three separators), names the root, while an empty or null name is false.
TEST(FileExists, IgnoresTrailingSeparators) {
  kvtest::TempDir dir;
  kvtest::make_directory(dir.file("dir"));
  kvtest::write_file(dir.file("file"), "x");
  const struct {
    std::string name;
    bool expected;
  } cases[] = {
      {dir.file("dir"), true},
      {dir.file("dir\\"), true},
      {dir.file("dir//"), true},
      {dir.file("file"), true},
      {dir.file("missing"), false},
      {"/", true},       // only separators: the root
      {"\\\\/", true},
      {"", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(file_exists(c.name.c_str()), c.expected) << c.name;
  EXPECT_FALSE(file_exists(nullptr));
}

TEST(RenameFile, MovesButNeverReplaces) {
  kvtest::TempDir dir;
  const std::string old_name = dir.file("old.lib"), taken = dir.file("taken"),
                    fresh = dir.file("{fresh}");
  kvtest::write_file(old_name, "old");
  kvtest::write_file(taken, "taken");

  // A target that already exists makes the rename fail, and both files keep their contents.
  EXPECT_FALSE(rename_file(old_name.c_str(), taken.c_str()));
  EXPECT_EQ(kvtest::read_file(old_name), "old");
  EXPECT_EQ(kvtest::read_file(taken), "taken");

  EXPECT_TRUE(rename_file(old_name.c_str(), fresh.c_str()));
  EXPECT_FALSE(kvtest::exists(old_name));
  EXPECT_EQ(kvtest::read_file(fresh), "old");

  // A missing source also fails.
  EXPECT_FALSE(rename_file(dir.file("missing").c_str(), dir.file("other").c_str()));
}

} // namespace
