//===- archive_writer.h - The writer of an Archive ------------------------===//
//
// The writer of one Archive, apart from the archive model: it settles the
// layout, builds the symbol index, and writes the bytes to a sink (the
// replacement file, or a buffer in memory). It keeps what a write needs
// between its passes: the replacement file, the member files kept open or
// held in memory from the index pass to the data pass, the index's words and
// names, and the run of members that go out in one write. The Archive's
// entry points hand their work to it. Only the archive library's sources
// include this.
//
// Its methods are defined by layer, and the calls go one way: the writer
// (archive_writer.cpp) and the check that a write would change nothing
// (archive_unchanged.cpp) call the symbol index (symbol_index.cpp), which
// calls the members' files (member_files.cpp) and the layout
// (archive_layout.cpp).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/archive.h"
#include "archive/chunk_arena.h"
#include "support/file_replacement.h"
#include "support/platform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OFE {
class OBJECT_FILE;
}
class ArchiveSink;

// The 60 header bytes the writer writes: name, date, uid, gid, mode (in
// octal), size, each left-justified and blank-padded, and the terminator.
// False when a field does not fit its width.
bool format_header(char (&header)[kHeaderSize + 64], const char *name_field, int64_t date,
                   uint32_t uid, uint32_t gid, uint32_t mode, long size);

class ArchiveWriter {
public:
  // Made with the Archive, so that replaced() may read the replacement
  // from a signal handler.
  explicit ArchiveWriter(Archive &archive) : archive_(archive) {}
  ~ArchiveWriter() {
    // Member files kept open for a write that did not reach them.
    for (size_t i = next_open_file; i < open_files.size(); ++i)
      platform::close_file(open_files[i].file);
  }
  ArchiveWriter(const ArchiveWriter &) = delete;
  ArchiveWriter &operator=(const ArchiveWriter &) = delete;

  // --- writing (archive_writer.cpp): as the Archive's entry points ---
  bool write(ArchiveFormat requested);
  bool write_to(ArchiveFormat requested, ArchiveSink *sink);
  bool open_output(ArchiveFormat requested);
  bool write_symbol_index();
  bool write_name_table();
  bool write_member(ArchiveMember *member);
  bool write_member_header(const ArchiveMember *member);

  // --- the check that a write would change nothing (archive_unchanged.cpp) ---
  bool unchanged_by_write(ArchiveFormat requested);

  // --- symbol index (symbol_index.cpp) ---
  // Rebuilds the Archive's symbol list and lays out the index
  // (Archive::build_symbol_index).
  bool build_symbol_index();
  void collect_symbols(ArchiveMember *member, OFE::OBJECT_FILE *object);
  void add_symbol(const char *name, ArchiveMember *member);
  // collect_symbols for a member whose data lies whole in source's image
  // and is an ELF file that OFE::read_elf_index_symbols reads without the
  // object-file library (the same names); false, having added nothing, for
  // any other member.
  bool collect_symbols_in_memory(ArchiveMember *member, MANAGED_FILE *source);

  // --- layout (archive_layout.cpp; no file access) ---
  // The layout the write settles on for the requested one.
  void settle_format(ArchiveFormat requested);
  // Gives every member whose name does not fit its header field its offset
  // in the name table, and sets new_name_table_size.
  void assign_name_offsets();
  // The text of the member's name field in the current layout; valid until
  // the next call.
  const char *header_name(const ArchiveMember *member);
  // Sets every member's header_offset behind an index of symbol_index_size
  // bytes and the name table.
  void lay_out_members();
  // From the symbols found and the members' sizes, with no file access:
  // the index's word width, every member's header_offset, every symbol's
  // offset and the index's count and offset words. Nothing without symbols.
  void lay_out_index();

  // Creates the new archive under its temporary name and puts it in place.
  FileReplacement replacement;

private:
  Archive &archive_;

  // --- writing (archive_writer.cpp) ---
  // The bytes of the archive, from the magic to the last member, to sink;
  // the layout settled beforehand.
  bool write_archive(ArchiveSink *sink);
  bool write_archive_bytes();
  // write_member for a member whose data comes from its own file, through
  // its kept descriptor or a new open; false after a reported error.
  bool write_member_file(const ArchiveMember *member);
  // The uid, gid and mode fields of a member's header.
  struct HeaderOwner {
    uint32_t uid = 0, gid = 0, mode = 0;
  };
  bool write_header(const char *name_field, int64_t date, HeaderOwner owner, long size);
  // Adds length bytes at bytes to the run of members when they follow it
  // in memory; otherwise writes the run first and starts a new one with
  // them. False after a reported error.
  bool extend_run(const uint8_t *bytes, uint64_t length);
  // Writes the run and empties it; false after a reported error.
  bool write_run();

  // --- members' files (member_files.cpp) ---
  // The member's own file held in memory for the index, its descriptor kept
  // for write_member while the budget lasts; none after a reported error.
  MANAGED_FILE *open_member_file(const ArchiveMember *member);
  // Keeps the member file open for the data pass while the budget lasts;
  // closes it otherwise.
  void keep_member_file(const ArchiveMember *member, platform::File file);
  // For a member whose file's bytes were held by the index pass: puts its
  // header and pad byte around them and gives the whole, as kept_unchanged
  // does. False, holding nothing more, for any other member or one whose
  // header write_member_header refuses.
  bool held_member(ArchiveMember *member, const uint8_t **bytes, uint64_t *length);

  // --- layout (archive_layout.cpp) ---
  // Why write_member_header would refuse the member (ArchiveError{} when it
  // would not), and the uid, gid and mode fields it would write.
  ArchiveError member_header_problem(const ArchiveMember *member, HeaderOwner *owner) const;
  // Reports why member_header_problem refuses the member; false.
  bool report_refusal(const ArchiveMember *member, ArchiveError problem);
  // Whether every header of the layout can be written: an index or a
  // member of 100,000,000 bytes or more, a LongName offset of 1,000,000 or
  // more, or a name the name table or a header field cannot hold is
  // reported, the first the write would meet; false then.
  bool check_layout();
  // True for a kept member whose header comes out exactly as it stands in
  // the old archive, and whose pad byte is a "\n", when the old archive
  // holds it in memory: *run_length bytes at *bytes are its part of the new
  // archive.
  bool kept_unchanged(ArchiveMember *member, const uint8_t **bytes, uint64_t *run_length);

  // The header name is built here, valid until the next one.
  char header_name_buffer_[kLongNameLength + 8] = {};
  std::unique_ptr<char[]> output_buffer_; // the output stream's buffer
  // Where the bytes of the write under way go; none between writes.
  ArchiveSink *sink_ = nullptr;

  // Member files stay open between the index pass and the data pass, as
  // many as the process may keep, so each is looked up and opened once.
  // Both passes walk the members in list order: the data pass takes the
  // descriptors from the front.
  struct OpenFile {
    const ArchiveMember *member;
    platform::File file;
  };
  std::vector<OpenFile> open_files;
  size_t next_open_file = 0;
  int64_t open_file_budget = -1; // -1: not yet known

  // Small member files read whole by the index pass, each in the place it
  // takes in the new archive: a 60-byte slot for its header, its bytes, and
  // a byte for the pad when their count is odd. The data pass fills in the
  // headers and writes them out as they stand, without reading the files
  // again. Slots are taken while member_bytes holds less than a limit.
  struct HeldFile {
    const ArchiveMember *member;
    uint8_t *slot;
  };
  std::vector<HeldFile> held_files;
  size_t next_held_file = 0;
  ChunkArena member_bytes;
  std::vector<uint8_t> index_buffer; // member files read for the index alone

  // The symbol records, and the symbols' names with their NULs side by side
  // in list order: together the names are the end of the "/" member's data.
  ChunkArena symbol_records;
  ChunkArena symbol_names;
  // The count and offset words that begin the "/" member's data, assembled
  // by lay_out_index; empty when the index cannot be written.
  std::vector<char> symbol_index_words;
  std::vector<const char *> index_names; // one member's, from its ELF bytes

  // Members whose header, data and pad byte lie in memory as the new
  // archive holds them, one after another: kept members in a row of the old
  // archive's image, or member files held from the index pass.
  struct MemberRun {
    const uint8_t *bytes = nullptr;
    uint64_t length = 0;
  } run;
};
