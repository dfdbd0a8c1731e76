//===- archive_library_test.cpp - The archive library, in process ---------===//
//
// The archive library read from bytes in memory and written in process, with
// an error callback that records instead of ending the run: the member list
// and offsets each layout's name table gives, the error a damaged table
// gives and where reading stops, why an archive cannot be had, and the
// index's words against the offsets the writer gives the members.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "archive/archive_sink.h"
#include "tests/common/archive_bytes.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>


#include <memory>
#include <string>
#include <vector>

using kvtest::member;

namespace {

constexpr long kT = 1000000000;
const std::string kMagic = "!<arch>\n";

struct Reported {
  ArchiveError code;
  std::string text;
};
std::vector<Reported> reported;

void record(Archive *, ArchiveError code, const char *text) { reported.push_back({code, text}); }

// The archive read from bytes under the given name.
std::unique_ptr<Archive> read_bytes(const std::string &bytes, const std::string &name = "lib.a",
                                    bool must_exist = true) {
  reported.clear();
  ArchiveOpenError error;
  Archive *archive = read_archive(
      {name.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}, record,
      must_exist, &error);
  EXPECT_EQ(error, ArchiveOpenError::None);
  return std::unique_ptr<Archive>(archive);
}

// Appends a member for the file at path (which must outlive the Archive),
// named by its base name and dated kT, of size bytes: the file's own size
// when none is given.
ArchiveMember *add_file_member(Archive *archive, const std::string &path, int64_t size = -1) {
  ArchiveMember *m = archive->new_member();
  m->name = path.c_str() + path.rfind('/') + 1;
  m->file_path = path.c_str();
  m->date = int32_t(kT);
  m->size = int32_t(size >= 0 ? size : int64_t(kvtest::read_file(path).size()));
  archive->append_member(m);
  return m;
}

// name: data offset, size, for every member in order.
std::vector<std::string> listing(const Archive &archive) {
  std::vector<std::string> lines;
  for (const ArchiveMember *m = archive.members; m; m = m->next)
    lines.push_back(std::string(m->name) + ": " + std::to_string(m->data_offset) + ", " +
                    std::to_string(m->size));
  return lines;
}

TEST(ArchiveLibrary, EachLayoutsNamesAndOffsetsFromBytes) {
  const std::string long_name = "a_name_of_twenty_chars";
  struct Case {
    const char *what;
    std::string bytes;
    ArchiveFormat format;
    std::vector<std::string> members;
  };
  // "//" holds "a_name_of_twenty_chars/\n" (24 bytes); the member header
  // after it lies at 8 + 60 + 24 = 92, its data at 152.
  const std::string posix_table = long_name + "/\n";
  // "<filenames>/" begins with "\n": the long name lies at offset 1.
  const std::string long_name_table = "\n" + long_name + "/\n";
  const Case cases[] = {
      {"original layout", kMagic + member("short.o/", kT, "abc") + member("b.o/", kT, "xy"),
       ArchiveFormat::None, {"short.o: 68, 3", "b.o: 132, 2"}},
      {"POSIX layout",
       kMagic + member("//", 0, posix_table) + member("/0", kT, "12345") +
           member("b.o/", kT, "xy"),
       ArchiveFormat::Posix, {long_name + ": 152, 5", "b.o: 218, 2"}},
      {"long-name layout",
       kMagic + member("<filenames>/", 0, long_name_table, 1) +
           member(long_name.substr(0, 15) + "/", kT, "12345", 1),
       ArchiveFormat::LongName, {long_name + ": 154, 5"}},
      {"index skipped before the table",
       kMagic + member("/", 0, std::string("\0\0\0\0", 4)) + member("//", 0, posix_table) +
           member("/0", kT, "z"),
       ArchiveFormat::Posix, {long_name + ": 216, 1"}},
      {"64-bit index skipped before the table",
       kMagic + member("/SYM64/", 0, std::string(8, '\0')) + member("//", 0, posix_table) +
           member("/0", kT, "z"),
       ArchiveFormat::Posix, {long_name + ": 220, 1"}},
      // "#1/24": the name's 24 bytes (22 and two NULs) begin the data: the
      // member's data start at 150 + 60 + 24 and are 5 bytes long.
      {"BSD layout: index, short and long names",
       kMagic + member("#1/12", 0, std::string("__.SYMDEF\0\0\0", 12) + std::string(8, '\0')) +
           member("b.o", kT, "xy") +
           member("#1/24", kT, long_name + std::string(2, '\0') + "12345"),
       ArchiveFormat::None, {"b.o: 148, 2", long_name + ": 234, 5"}},
      {"BSD index of a short name", kMagic + member("__.SYMDEF SORTED", 0, "abcd") +
                                        member("c.o", kT, "x"),
       ArchiveFormat::None, {"c.o: 132, 1"}},
      {"a member named like the BSD index in the other layouts",
       kMagic + member("__.SYMDEF/", kT, "ab"), ArchiveFormat::None, {"__.SYMDEF: 68, 2"}},
  };
  for (const Case &c : cases) {
    auto archive = read_bytes(c.bytes);
    ASSERT_TRUE(archive) << c.what;
    EXPECT_EQ(archive->format, c.format) << c.what;
    EXPECT_EQ(listing(*archive), c.members) << c.what;
    EXPECT_TRUE(reported.empty()) << c.what << ": " << reported.front().text;
  }
}

// A reference outside the name table is reported once, and the member list
// ends before that member, as it does at a corrupt header: a caller whose
// callback returns gets no member under a name made up for it.
TEST(ArchiveLibrary, DamagedNameTableIsReportedAndReadingStops) {
  std::string bytes = kMagic + member("//", 0, "abc/\n") + member("ok.o/", kT, "22") +
                      member("/99", kT, "1") + member("later.o/", kT, "333");
  auto archive = read_bytes(bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, ArchiveError::BadArchive);
  EXPECT_EQ(reported[0].text, "Corrupt member name: 'lib.a'");
  EXPECT_EQ(listing(*archive), (std::vector<std::string>{"ok.o: 134, 2"}));
}

TEST(ArchiveLibrary, WhyAnArchiveCannotBeHad) {
  kvtest::TempDir dir;
  ArchiveOpenError error;
  const std::string missing = dir.file("missing.a");
  EXPECT_EQ(read_archive({missing.c_str()}, record, true, &error), nullptr);
  EXPECT_EQ(error, ArchiveOpenError::CannotOpen);
  const std::string text = "not an archive at all";
  EXPECT_EQ(read_archive({"text.a", reinterpret_cast<const uint8_t *>(text.data()), text.size()},
                         record, true, &error),
            nullptr);
  EXPECT_EQ(error, ArchiveOpenError::NotAnArchive);

  // A thin archive, whether or not it must exist: a write would lose its
  // members.
  const std::string thin = "!<thin>\n" + member("/", 0, std::string(4, '\0'));
  for (bool must_exist : {true, false}) {
    EXPECT_EQ(read_archive({"thin.a", reinterpret_cast<const uint8_t *>(thin.data()), thin.size()},
                           record, must_exist, &error),
              nullptr);
    EXPECT_EQ(error, ArchiveOpenError::ThinArchive);
  }

  // Where a new archive may be written, a missing one is an empty Archive.
  std::unique_ptr<Archive> fresh(read_archive({missing.c_str()}, record, false, &error));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(error, ArchiveOpenError::None);
  EXPECT_EQ(fresh->members, nullptr);
}

// The writer, in process: an archive read from bytes, a member added from a
// file, written under a name in a fresh directory. The index's offsets are
// the headers' positions, the name table holds the long name, and the bytes
// are those of the layout.
TEST(ArchiveLibrary, WrittenIndexPointsAtTheMembersHeaders) {
  kvtest::TempDir dir;
  const std::string object = kvtest::read_file(kvtest::fixture("index/helper-i386.o"));
  kvtest::make_file(dir.file("a_member_with_a_long_name.o"), object, kT);
  std::string bytes = kMagic + member("kept.txt/", kT, "odd");
  auto archive = read_bytes(bytes, dir.file("lib.a"), false);
  ASSERT_TRUE(archive);
  ArchiveMember *added = archive->new_member();
  const std::string path = dir.file("a_member_with_a_long_name.o");
  added->name = "a_member_with_a_long_name.o";
  added->file_path = path.c_str();
  added->date = int32_t(kT);
  added->size = int32_t(object.size());
  archive->append_member(added);
  ASSERT_TRUE(archive->write(ArchiveFormat::Posix));
  EXPECT_TRUE(reported.empty());

  std::string written = kvtest::read_file(dir.file("lib.a"));
  std::vector<kvtest::IndexEntry> index = kvtest::read_index(written);
  ASSERT_FALSE(index.empty());
  // Every symbol the index lists is helper.c's and points at the object's
  // header, which follows the index, the name table and the kept member.
  uint32_t index_size = 4;
  for (const auto &entry : index)
    index_size += uint32_t(entry.name.size()) + 5;
  const std::string table = "a_member_with_a_long_name.o/\n";
  uint32_t table_size = uint32_t(table.size() + (table.size() & 1));
  uint32_t object_header = 8 + 60 + (index_size + (index_size & 1)) + 60 + table_size + 60 + 4;
  for (const auto &entry : index)
    EXPECT_EQ(entry.offset, object_header) << entry.name;
  std::string after_index = written.substr(8 + 60 + index_size + (index_size & 1));
  EXPECT_EQ(after_index, member("//", 0, table) + member("kept.txt/", kT, "odd") +
                             member("/0", kT, object));
  EXPECT_EQ(kvtest::list_dir(dir.path()),
            (std::vector<std::string>{"a_member_with_a_long_name.o", "lib.a"}));
}

} // namespace

namespace {

// The index's offsets are 32-bit words while every member that defines
// symbols lies below 4 GiB behind an index of such words, and 64-bit words
// ("/SYM64/") once one would lie at 4 GiB or beyond; the layout is then
// made again behind the larger index. Forty-two sparse members of
// 99,999,998 bytes and a sparse filler put an object right below and right
// at 4 GiB; the layout is made without writing anything.
TEST(ArchiveLibrary, IndexWordsWidenWhenAnIndexedMemberWouldLieAtFourGiB) {
  constexpr uint64_t k4GiB = uint64_t(1) << 32;
  kvtest::TempDir dir;
  auto archive = read_bytes("", dir.file("lib.a"), false);
  ASSERT_TRUE(archive);
  std::vector<std::string> paths;
  for (int i = 0; i < 43; ++i)
    paths.push_back(dir.file("b" + std::to_string(i) + ".bin"));
  paths.push_back(dir.file("f1.o"));
  std::vector<ArchiveMember *> added;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string &path = paths[i];
    int64_t size = 99999998;
    if (i + 1 == paths.size()) {
      std::string object = kvtest::read_file(kvtest::fixture("elf/symbols-i386.o"));
      kvtest::make_file(path, object, kT);
      size = int64_t(object.size());
    } else {
      kvtest::make_file(path, "", kT);
      ASSERT_TRUE(kvtest::resize_file(path, uint64_t(size)));
    }
    added.push_back(add_file_member(archive.get(), path, size));
  }
  ArchiveMember *filler = added[42], *object = added[43];
  // Every symbol points at the object's header.
  auto laid_out_at = [&](uint64_t filler_size) {
    filler->size = int32_t(filler_size);
    EXPECT_TRUE(kvtest::resize_file(filler->file_path, filler_size));
    EXPECT_TRUE(archive->build_symbol_index());
    EXPECT_GT(archive->symbol_count, 0u);
    for (const ArchiveSymbol *symbol = archive->symbols; symbol; symbol = symbol->next)
      EXPECT_EQ(symbol->offset, object->header_offset) << symbol->name;
    return object->header_offset;
  };
  uint64_t first = laid_out_at(1000);
  uint32_t narrow_size = archive->symbol_index_size;
  uint64_t below = 1000 + (k4GiB - 2 - first);
  ASSERT_LE(below, 99999999u);
  EXPECT_EQ(laid_out_at(below), k4GiB - 2);
  EXPECT_FALSE(archive->symbol_index_wide);
  EXPECT_EQ(archive->symbol_index_size, narrow_size);

  // Two bytes more would put the object at 4 GiB behind 32-bit words: it
  // lies behind a count and offsets 4 bytes wider each.
  uint32_t widened = 4 + 4 * archive->symbol_count;
  EXPECT_EQ(laid_out_at(below + 2), k4GiB + widened);
  EXPECT_TRUE(archive->symbol_index_wide);
  EXPECT_EQ(archive->symbol_index_size, narrow_size + widened);
  EXPECT_TRUE(reported.empty());
}

// A member file of a megabyte and more is copied from a mapping of it, not
// held from the index pass: its bytes and pad come out as from any other.
TEST(ArchiveLibrary, LargeMemberFileIsWrittenWhole) {
  kvtest::TempDir dir;
  std::string large(3 * 1024 * 1024 / 2 + 1, '\0'); // odd: a pad byte follows
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = char(i * 31 + i / 4096);
  kvtest::make_file(dir.file("large.bin"), large, kT);
  kvtest::make_file(dir.file("small.bin"), "small", kT);
  auto archive = read_bytes("", dir.file("lib.a"), false);
  ASSERT_TRUE(archive);
  const std::string paths[] = {dir.file("large.bin"), dir.file("small.bin")};
  for (const std::string &path : paths)
    add_file_member(archive.get(), path);
  ASSERT_TRUE(archive->write(ArchiveFormat::Posix));
  EXPECT_EQ(kvtest::read_file(dir.file("lib.a")),
            kMagic + member("large.bin/", kT, large) + member("small.bin/", kT, "small"));
}

} // namespace

namespace {

std::string text_of(const std::vector<uint8_t> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The archive an object with a long name, a short file and a kept member
// make, written to memory and then to the file: the same bytes in every
// layout, index and name table included. Writing to memory leaves the
// directory as it was and can be done again.
TEST(ArchiveLibrary, WrittenToMemoryAsToTheFileInEachLayout) {
  for (ArchiveFormat layout :
       {ArchiveFormat::Original, ArchiveFormat::LongName, ArchiveFormat::Posix}) {
    SCOPED_TRACE(int(layout));
    kvtest::TempDir dir;
    const std::string object = kvtest::read_file(kvtest::fixture("index/helper-i386.o"));
    const std::string paths[] = {dir.file("a_member_with_a_long_name.o"), dir.file("b.txt")};
    kvtest::make_file(paths[0], object, kT);
    kvtest::make_file(paths[1], "short", kT);
    // The Archive borrows the bytes it is read from: they outlive it.
    const std::string bytes = kMagic + member("kept.txt/", kT, "odd");
    auto archive = read_bytes(bytes, dir.file("lib.a"), false);
    ASSERT_TRUE(archive);
    for (const std::string &path : paths)
      add_file_member(archive.get(), path);
    std::vector<uint8_t> first, second;
    MemorySink first_sink(&first), second_sink(&second);
    ASSERT_TRUE(archive->write_to(layout, &first_sink));
    ASSERT_TRUE(archive->write_to(layout, &second_sink));
    EXPECT_EQ(kvtest::list_dir(dir.path()),
              (std::vector<std::string>{"a_member_with_a_long_name.o", "b.txt"}));
    ASSERT_TRUE(archive->write(layout));
    EXPECT_TRUE(reported.empty());
    const std::string written = kvtest::read_file(dir.file("lib.a"));
    EXPECT_FALSE(kvtest::read_index(written).empty());
    EXPECT_EQ(text_of(first), written);
    EXPECT_EQ(text_of(second), written);
  }
}

// An archive read from bytes in memory and written back to memory, with no
// file anywhere: the same bytes, names from the table resolved and written
// again.
TEST(ArchiveLibrary, ArchiveFromMemoryWrittenToMemory) {
  const std::string long_name = "a_name_of_twenty_chars";
  const std::string bytes = kMagic + member("//", 0, long_name + "/\n") +
                            member("/0", kT, "long") + member("s.txt/", kT, "odd");
  auto archive = read_bytes(bytes, "nowhere/lib.a");
  ASSERT_TRUE(archive);
  std::vector<uint8_t> written;
  MemorySink sink(&written);
  ASSERT_TRUE(archive->write_to(ArchiveFormat::None, &sink));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(text_of(written), bytes);
}

// What no header can hold is refused before a byte goes to the sink, with
// the error the write would have stopped at: a member of 100,000,000 bytes
// (a sparse file), a name beginning "/" (a BSD long name gives it), and a
// long name that lies at offset 1,000,000 of the LongName table (a thousand
// empty members named with 999 characters), each behind a member that could
// be written.
TEST(ArchiveLibrary, RefusedLayoutWritesNothing) {
  kvtest::TempDir dir;
  const std::string large = dir.file("large.bin");
  kvtest::make_file(large, "", kT);
  ASSERT_TRUE(kvtest::resize_file(large, 100000000));
  const std::string kept = member("ok.txt/", kT, "ok");
  const std::string long_name(999, 'n');
  std::vector<std::string> long_names;
  for (int i = 0; i < 1000; ++i)
    long_names.push_back(std::to_string(1000 + i) + long_name.substr(4));
  struct Case {
    const char *what;
    std::string bytes;
    ArchiveFormat layout;
    ArchiveError code;
    std::string text;
  };
  const Case cases[] = {
      {"member too large", kMagic + kept, ArchiveFormat::Posix, ArchiveError::MemberTooLarge,
       "Member file too large: 'large.bin'"},
      {"name beginning with a slash", kMagic + kept + member("#1/4", kT, "/abcxy"),
       ArchiveFormat::Posix, ArchiveError::BadArchive, "Corrupt member name: '/abc'"},
      {"LongName offset of a million", kMagic + kept, ArchiveFormat::LongName,
       ArchiveError::NameTableTooLarge, "Archive file name table too large"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = read_bytes(c.bytes, dir.file("lib.a"));
    ASSERT_TRUE(archive);
    if (c.code == ArchiveError::MemberTooLarge) {
      ArchiveMember *m = archive->new_member();
      m->name = "large.bin";
      m->file_path = large.c_str();
      m->size = 100000000;
      archive->append_member(m);
    } else if (c.code == ArchiveError::NameTableTooLarge) {
      for (const std::string &name : long_names) {
        ArchiveMember *m = archive->new_member();
        m->name = name.c_str();
        archive->append_member(m);
      }
    }
    std::vector<uint8_t> written;
    MemorySink sink(&written);
    EXPECT_FALSE(archive->write_to(c.layout, &sink));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].code, c.code);
    EXPECT_EQ(reported[0].text, c.text);
    EXPECT_TRUE(written.empty());
  }
}

// A sink that takes nothing: the write fails with the error a full disk
// gives.
TEST(ArchiveLibrary, SinkThatRefusesBytesIsAWriteError) {
  struct Refusing : ArchiveSink {
    bool put(const void *, size_t) override { return false; }
  } sink;
  const std::string bytes = kMagic + member("s.txt/", kT, "odd");
  auto archive = read_bytes(bytes, "lib.a");
  ASSERT_TRUE(archive);
  EXPECT_FALSE(archive->write_to(ArchiveFormat::Posix, &sink));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].code, ArchiveError::WriteFailed);
  EXPECT_EQ(reported[0].text, "Cannot write archive: 'lib.a'");
}

} // namespace
