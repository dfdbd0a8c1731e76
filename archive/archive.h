//===- archive.h - The in-memory archive library --------------------------===//
//
// An Archive is read from an existing file (member headers only; data stays
// in the file), edited by the commands, and written back in place of the old
// file. The old archive is never changed: the new one is written under a
// temporary name beside it, kept members are read from the old archive where
// it stands, and one rename puts the new archive in its place once it is
// whole. A failed write only deletes the temporary.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/archive_format.h"
#include "support/memory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OFE {
class OBJECT_FILE;
}
class ArchiveSink;
class ArchiveWriter;
struct MANAGED_FILE;

enum class ArchiveError : int {
  BadArchive = 1,        // unreadable or corrupt headers, names, name table
  OpenFailed = 2,        // a member's file cannot be opened
  ReadFailed = 3,        // seeking to or reading member data failed
  WriteFailed = 4,       // writing the new archive failed
  CreateFailed = 5,      // the new archive cannot be created
  MemberTooLarge = 6,    // a member of 100,000,000 bytes or more
  NameTableTooLarge = 7, // a LongName offset of 1,000,000 or more
};

struct ArchiveMember {
  const char *name;       // a base name, as decoded from the header or a path
  uint32_t name_offset;   // offset of the long name in the table being written
  int64_t date;           // seconds since 1970; negative: a date older kvlib
                          // versions wrapped to 32 bits, which cannot be told
  int32_t size;           // data length in bytes
  uint64_t data_offset;   // data position in the existing archive; 0 for a file
  ArchiveMember *next;
  ArchiveMember *prev;
  const char *file_path;  // file that supplies the data; none: the old archive
  uint64_t header_offset; // header position in the archive being written
  // What the header says besides (read from it, or set from the member's
  // file); written only when the Archive's write_modes is set.
  uint32_t mode;          // file type and permission bits (octal in the header)
  uint32_t uid;           // owner; 0 in the LongName layout, whose uid field is taken
  uint32_t gid;           // group
};

struct ArchiveSymbol {
  const char *name;
  ArchiveMember *member; // the member that defines it
  uint64_t offset;       // that member's header_offset
  ArchiveSymbol *next;
};

struct Archive;

// Receives every error of the archive library: the code and the finished text.
using ArchiveErrorCallback = void (*)(Archive *archive, ArchiveError code, const char *text);

struct Archive {
  MANAGED_FILE *input;     // the existing archive; none for a new one
  bool owns_input;
  const char *input_name;  // the archive's name
  ArchiveFormat format;
  uint64_t first_member_offset; // 0: not scanned yet, or no ordinary member
  POOL_ALLOCATOR pool;
  ArchiveMember *members;
  ArchiveMember *members_tail;
  bool name_table_loaded;
  char *name_table;        // "/" and "\n" turned into NUL, one extra NUL behind
  int32_t name_table_size;
  ArchiveSymbol *symbols;
  ArchiveSymbol *symbols_tail;
  uint32_t symbol_count;
  uint32_t symbol_index_size;   // data length of the "/" member, pad not counted
  // The index is written as "/SYM64/", with 64-bit count and offsets: a
  // member it points at lies at 4 GiB or beyond.
  bool symbol_index_wide = false;
  uint32_t new_name_table_size; // data length of the table to write; 0: none
  const char *output_name;
  MANAGED_FILE *output;
  ArchiveErrorCallback error_callback;
  // Member headers carry each member's mode, uid and gid, as ar's do; when
  // false they hold kvlib's own 0 fields whatever the members say.
  bool write_modes = false;

  // Opens name with "rb" when no file is given (the Archive then owns it).
  Archive(const char *name, MANAGED_FILE *file, ArchiveErrorCallback callback);
  // Releases everything the Archive allocated (its pool: names, members,
  // symbols, tables), closes the input it owns, and deletes the temporary of
  // a write that did not finish.
  ~Archive();
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  // --- reading ---
  // Formats the message (at most 4094 characters) and hands it to the error
  // callback. Always returns false, the failure value of the caller.
  bool report_error(ArchiveError code, const char *format, ...)
      __attribute__((format(printf, 3, 4)));
  // True when the file begins with "!<arch>\n".
  bool is_archive();
  // Finds the symbol index ("/", "/SYM64/" or a BSD "__.SYMDEF") and the
  // name table, loads the table, and sets first_member_offset.
  void scan_tables();
  // The member whose header is at offset; none at the end of the file or
  // after a reported error (a corrupt header, a name that cannot be
  // resolved). *end, when given, is where the next header begins.
  ArchiveMember *read_member_header(uint64_t offset, uint64_t *end = nullptr);
  // The member name a 16-byte header name field stands for; none after a
  // reported error, for a field that refers to a name it cannot find or has
  // a form no layout gives.
  const char *resolve_member_name(const char *field, long uid);
  void read_name_table(const ArchiveMember *header);
  // Appends every ordinary member; false without an input file.
  bool read_members();
  // A new member record, all fields zero or none, owned by the Archive.
  ArchiveMember *new_member();
  void append_member(ArchiveMember *member);
  void remove_member(ArchiveMember *member);

  // --- symbol index ---
  // Rebuilds the symbol list from the members' object files and, when a
  // symbol was found, sets every member's header_offset and every symbol's
  // offset, and whether the index needs 64-bit offsets. Needs
  // new_name_table_size settled. False after a reported error: a member's
  // data cannot be reached (open_member_source).
  bool build_symbol_index();
  // Appends the symbols the object file defines with global, weak or unique
  // binding.
  void collect_symbols(ArchiveMember *member, OFE::OBJECT_FILE *object);
  void add_symbol(const char *name, ArchiveMember *member);

  // --- members' files ---
  // The file that holds the member's data (its own file, opened here, from
  // its start; or the old archive, at the member's data_offset); none after a
  // reported error or when there is no data.
  MANAGED_FILE *open_member_source(const ArchiveMember *member);

  // --- writing ---
  // Writes the whole archive in the requested layout (None: keep a known
  // LongName/Posix layout, else Posix) and puts it in place of the old one.
  // False after an error was reported; abandon then deletes the temporary
  // and the old archive stays as it was.
  bool write(ArchiveFormat requested);
  // Writes the whole archive in the requested layout to sink (a buffer in
  // memory, say): the same bytes write puts in the file. Nothing is created,
  // replaced or closed; the Archive can be written again. False after an
  // error was reported. Kept members are copied from the old archive's
  // image: a file cut short meanwhile is told by a write to a file (a read
  // error), not by a copy into memory, so the old archive must stay whole.
  bool write_to(ArchiveFormat requested, ArchiveSink *sink);
  bool open_output(ArchiveFormat requested);
  bool write_symbol_index();
  bool write_name_table();
  bool write_member(ArchiveMember *member);
  bool write_member_header(const ArchiveMember *member);
  // The text of the member's name field in the current layout; valid until
  // the next call.
  const char *header_name(const ArchiveMember *member);
  // Gives up a write that cannot be finished: deletes the partial new
  // archive; the old one was never changed.
  void abandon();
  // The same, from a signal handler: async-signal-safe calls only.
  void abandon_from_signal();
  // True when a write in the requested layout would give exactly the bytes
  // the archive holds now (the same index, name table, member headers and
  // data, each where it stands, and nothing after them), so that it need not
  // be written. Reads the members' symbols as a write does; false whenever
  // that cannot be told cheaply (the archive is not held in memory).
  bool unchanged_by_write(ArchiveFormat requested);
  // Whether the new archive has been put in place (async-signal-safe):
  // from then on there is nothing to abandon.
  bool replaced() const;

private:
  // The name of a BSD long-name field ("#1/" and digits, given as field):
  // the bytes at the start of the member's data, up to the first NUL; none
  // after a reported error. *length is how many bytes the name takes.
  const char *read_bsd_name(const char *field, uint64_t data_offset, int64_t size,
                            int64_t *length);
  // Whether the first member, read at offset 8, is a BSD symbol index.
  bool is_first_bsd_index(const ArchiveMember *first);
  // The writer (archive_writer.h): the layout, the symbol index and the
  // write's state between its passes. Made with the Archive, so that
  // replaced() may read it from a signal handler.
  std::unique_ptr<ArchiveWriter> writer_;
};

// Where an archive's bytes come from: the file name, or bytes in memory that
// stand for a file of that name (borrowed: they must outlive the Archive).
struct ArchiveSource {
  const char *name;
  const uint8_t *bytes = nullptr;
  uint64_t size = 0;
};

// Why read_archive gave no archive.
enum class ArchiveOpenError {
  None,
  CannotOpen,   // the file is not there, or cannot be read as a file
  NotAnArchive, // it does not begin with "!<arch>\n"
  ThinArchive,  // it begins with "!<thin>\n": its members' data lie in other files
};

// The archive library's entry: opens the archive and reads its member
// headers (member data stays where it is) into a new Archive that reports
// every later error to callback. With must_exist the archive must be there
// and begin with "!<arch>\n"; without it a name that is not there, or is a
// directory, gives an empty Archive (a new archive is written in its place)
// and the global header is not checked. A thin archive is refused either
// way: a write would replace it by one that lacks its members. None, with
// *error set, when the archive cannot be had; errors in the member headers
// go to the callback.
Archive *read_archive(const ArchiveSource &source, ArchiveErrorCallback callback,
                      bool must_exist, ArchiveOpenError *error);
