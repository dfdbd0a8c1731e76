//===- archive_bytes.h - Building expected archive bytes in tests ---------===//
//
// Member headers spelled out field by field, independent of the writer, so
// that tests can state the exact bytes an archive must have.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvtest {

// A 60-byte member header: each field left-justified and blank-padded to its
// width (name 16, date 12, uid 6, gid 6, mode 8, size 10), then "`\n".
std::string header(const std::string &name_field, long date, long uid, long size);

// A member: its header and data, and "\n" behind data of odd length.
std::string member(const std::string &name_field, long date, const std::string &data,
                   long uid = 0);

// The uid, gid and mode (octal) that ar's member headers carry where kvlib's
// own hold 0.
struct Owner {
  long uid = 0;
  long gid = 0;
  unsigned mode = 0;
};

// A member whose header carries owner's fields.
std::string owned_member(const std::string &name_field, long date, const Owner &owner,
                         const std::string &data);

// Writes a file with the given bytes and modification time.
void make_file(const std::string &path, const std::string &bytes, long mtime);

// One entry of an archive's symbol index: a name and the header offset of
// the member that defines it.
struct IndexEntry {
  std::string name;
  uint64_t offset;
  bool operator==(const IndexEntry &) const = default;
};

// The entries of the "/" member (32-bit words) or "/SYM64/" member (64-bit
// words) at offset 8, in order; empty when the archive has neither. Checks
// the index's own framing with gtest assertions.
std::vector<IndexEntry> read_index(const std::string &archive);

// The names of the ordinary members by header offset, long names resolved
// through a "//" table.
std::map<uint64_t, std::string> members_by_offset(const std::string &archive);

// The index as "name in member" lines, the way nm --print-armap shows it,
// read from the archive's bytes; an entry that points between members fails
// a gtest expectation.
std::string index_as_nm_lines(const std::string &archive);

// The index of an archive in dir as nm --print-armap reads it, in the same
// "name in member" lines.
std::string nm_index(const std::string &dir, const std::string &archive);

// Copies fixtures (paths below tests/fixtures) into dir under their base
// names, with the modification time mtime.
void copy_fixtures(const std::string &dir, const std::vector<std::string> &paths, long mtime);

} // namespace kvtest
