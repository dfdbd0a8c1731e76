//===- archive_format.h - The on-disk layout of an archive library --------===//
//
// An archive is the global header "!<arch>\n", then members: a 60-byte ASCII
// header followed by the data and, when the data length is odd, one pad byte.
// The symbol index "/" comes first, then the name table ("//" or
// "<filenames>/") when a layout with long names needs one, then the ordinary
// members in list order. Sizes are at most 99,999,999 bytes; the offsets in
// the symbol index are 32-bit, or 64-bit in the index "/SYM64/" that takes
// its place when a member it points at lies at 4 GiB or beyond.
//
// Archives of other writers are read too: their index "/SYM64/", and the BSD
// layout, whose long names ("#1/" and the name's length) stand at the start
// of the member's data and whose index is "__.SYMDEF" or one of its kin.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

enum class ArchiveFormat : uint32_t {
  None = 0,     // not known yet
  Original = 1, // digit 0: long names cut to 15 characters
  LongName = 2, // digit 1: "<filenames>/" table, offset in the uid field
  Posix = 3,    // digit 2: "//" table, "/offset" in the name field
};

inline constexpr char kArchiveMagic[] = "!<arch>\n";
inline constexpr size_t kArchiveMagicSize = 8;
// A thin archive: headers only, each member's data in a file of its own.
inline constexpr char kThinArchiveMagic[] = "!<thin>\n";

// The member header. Every field is ASCII, left-justified, blank-padded.
struct ArchiveHeaderFields {
  char name[16];      // "name/", "/", "//", "<filenames>/" or "/offset"
  char date[12];      // decimal seconds since 1970, 0 to 999999999999
  char uid[6];        // 0; in the LongName layout the name-table offset
  char gid[6];        // 0
  char mode[8];       // octal 0
  char size[10];      // decimal data length, pad byte not counted
  char terminator[2]; // "`\n"
};
static_assert(sizeof(ArchiveHeaderFields) == 60, "an archive member header is 60 bytes");

inline constexpr size_t kHeaderSize = sizeof(ArchiveHeaderFields);
inline constexpr char kHeaderFormat[] = "%-16s%-12ld%-6d%-6d%-8o%-10ld%-2s";
inline constexpr char kHeaderTerminator[] = "`\n";

inline constexpr char kSymbolIndexName[] = "/";
inline constexpr char kSymbolIndex64Name[] = "/SYM64/";
inline constexpr char kPosixNameTableName[] = "//";
inline constexpr char kLongNameTableName[] = "<filenames>/";

// The names that stand for a symbol index or a name table, not a member.
inline bool is_table_name(const char *name) {
  return strcmp(name, kSymbolIndexName) == 0 || strcmp(name, kSymbolIndex64Name) == 0 ||
         strcmp(name, kPosixNameTableName) == 0 || strcmp(name, kLongNameTableName) == 0;
}

// A BSD long name: "#1/" and the decimal length of the name that begins the
// member's data.
inline constexpr char kBsdLongNamePrefix[] = "#1/";

// Names of this many characters or more go to the name table.
inline constexpr size_t kLongNameLength = 16;
// What the 16-byte name field keeps of a name outside the name table.
inline constexpr size_t kShortNameLength = 15;

// The limits of the format.
inline constexpr int64_t kMaxMemberSize = 99999999;
inline constexpr uint32_t kMaxLongNameOffset = 999999;
// The latest date the twelve digits of the date field hold (in the year
// 33658); dates before 1970 are stored as 0.
inline constexpr int64_t kMaxMemberDate = 999999999999;

// A size rounded up to even: members start at even offsets.
constexpr uint64_t round_even(uint64_t size) { return size + (size & 1); }
