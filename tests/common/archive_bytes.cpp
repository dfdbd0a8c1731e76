//===- archive_bytes.cpp - Building expected archive bytes in tests -------===//

#include "tests/common/archive_bytes.h"

#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kvtest {

namespace {
// Pads text with spaces to width, so field("0", 6) is "0" and five spaces. Text longer than width
// throws instead of shifting every later field.
std::string field(const std::string &text, size_t width) {
  if (text.size() > width)
    throw std::logic_error("header field too long: " + text);
  return text + std::string(width - text.size(), ' ');
}
} // namespace

std::string header(const std::string &name_field, long date, long uid, long size) {
  // The widths 16+12+6+6+8+10 make 58 bytes, and "`\n" makes the header 60. gid and mode are "0".
  return field(name_field, 16) + field(std::to_string(date), 12) + field(std::to_string(uid), 6) +
         field("0", 6) + field("0", 8) + field(std::to_string(size), 10) + "`\n";
}

std::string member(const std::string &name_field, long date, const std::string &data, long uid) {
  // The size field gives the unpadded length; the "\n" after odd data keeps the next header at an
  // even offset.
  return header(name_field, date, uid, long(data.size())) + data + (data.size() % 2 ? "\n" : "");
}

std::string owned_member(const std::string &name_field, long date, const Owner &owner,
                         const std::string &data) {
  char mode[16];
  // The mode is printed in octal, so 0644 becomes "644".
  snprintf(mode, sizeof mode, "%o", owner.mode);
  return field(name_field, 16) + field(std::to_string(date), 12) +
         field(std::to_string(owner.uid), 6) + field(std::to_string(owner.gid), 6) +
         field(mode, 8) + field(std::to_string(data.size()), 10) + "`\n" + data +
         (data.size() % 2 ? "\n" : "");
}

void make_file(const std::string &path, const std::string &bytes, long mtime) {
  write_file(path, bytes);
  set_modification_time(path, mtime);
}

namespace {
// The big-endian word of width bytes at at.
uint64_t big_endian_word(const std::string &bytes, size_t at, size_t width = 4) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value = value << 8 | uint8_t(bytes.at(at + i));
  return value;
}
std::string trimmed(const std::string &text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}
} // namespace

std::vector<IndexEntry> read_index(const std::string &archive) {
  std::vector<IndexEntry> entries;
  // 68 is the 8-byte magic plus one 60-byte header, the least that can hold an index member.
  if (archive.size() < 68)
    return entries;
  std::string name = trimmed(archive.substr(8, 16));
  if (name != "/" && name != "/SYM64/")
    return entries;
  size_t width = name == "/" ? 4 : 8;
  // The size field of the first header starts at 8+48 = 56.
  long size = std::stol(archive.substr(56, 10));
  EXPECT_EQ(size % 2, 0) << "the index's size counts its pad byte";
  std::string data = archive.substr(68, size_t(size));
  uint64_t count = big_endian_word(data, 0, width);
  // Layout: a count word, count offset words, then NUL-ended names. With width 4 and count 3, the
  // first name starts at 16.
  size_t names = width + width * size_t(count);
  for (uint64_t i = 0; i < count; ++i) {
    size_t end = data.find('\0', names);
    entries.push_back(
        {data.substr(names, end - names), big_endian_word(data, width + width * i, width)});
    names = end + 1;
  }
  // After the last name, names is the data size, or one short when a single NUL pads the index to
  // even length.
  EXPECT_TRUE(names == data.size() || (names + 1 == data.size() && data.back() == '\0'))
      << "the names fill the index, with at most one NUL pad";
  return entries;
}

std::map<uint64_t, std::string> members_by_offset(const std::string &archive) {
  std::map<uint64_t, std::string> names;
  std::string table;
  // The walk starts after the magic and stops once fewer than 60 bytes remain for a header.
  for (size_t at = 8; at + 60 <= archive.size();) {
    std::string name = trimmed(archive.substr(at, 16));
    long size = std::stol(archive.substr(at + 48, 10));
    // The "//" table is kept when it is met, and a "/N" name is looked up in it, so the table must
    // come before the members that use it.
    if (name == "//") {
      table = archive.substr(at + 60, size_t(size));
    } else if (name != "/" && name != "/SYM64/") {
      if (name.size() > 1 && name[0] == '/') {
        size_t offset = std::stoul(name.substr(1));
        // A long name runs from its offset up to the next '/' in the table.
        name = table.substr(offset, table.find('/', offset) - offset);
      } else if (!name.empty() && name.back() == '/') {
        name.pop_back();
      }
      names[at] = name;
    }
    // The next header lies after this header, its data, and one pad byte for odd sizes.
    at += 60 + size_t(size) + size_t(size % 2);
  }
  return names;
}

std::string index_as_nm_lines(const std::string &archive) {
  auto members = members_by_offset(archive);
  std::string lines;
  for (const auto &entry : read_index(archive)) {
    EXPECT_TRUE(members.count(entry.offset)) << entry.name << " points between members";
    lines += entry.name + " in " + members[entry.offset] + "\n";
  }
  return lines;
}

std::string nm_index(const std::string &dir, const std::string &archive) {
  // The first sed keeps the lines from "Archive index:" to the first blank line; the second drops
  // that heading and the blank lines.
  auto nm = run_shell(dir, "nm --print-armap " + archive +
                               " | sed -n '/^Archive index:/,/^$/p' | sed '1d;/^$/d'");
  EXPECT_EQ(nm.status, 0) << nm.err;
  return nm.out;
}

void copy_fixtures(const std::string &dir, const std::vector<std::string> &paths, long mtime) {
  for (const std::string &path : paths)
    make_file(dir + "/" + path.substr(path.rfind('/') + 1), read_file(fixture(path)), mtime);
}

} // namespace kvtest
