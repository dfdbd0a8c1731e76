//===- archive_writer_state.h - What a write keeps between its passes -----===//
//
// The writer's own state, apart from the archive model: the replacement
// file, the member files kept open or held in memory from the index pass to
// the data pass, the index's words and names, and the run of members that
// go out in one write. Only the archive library's sources include this.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/chunk_arena.h"
#include "support/file_replacement.h"
#include "support/platform.h"

#include <cstdint>
#include <memory>
#include <vector>

class ArchiveSink;
struct ArchiveMember;

struct ArchiveWriterState {
  ~ArchiveWriterState() {
    // Member files kept open for a write that did not reach them.
    for (size_t i = next_open_file; i < open_files.size(); ++i)
      platform::close_file(open_files[i].file);
  }
  // Keeps the member file open for the data pass while the budget lasts;
  // closes it otherwise.
  void keep_member_file(const ArchiveMember *member, platform::File file) {
    if (int64_t(open_files.size() - next_open_file) < open_file_budget)
      open_files.push_back({member, file});
    else
      platform::close_file(file);
  }

  // Creates the new archive under its temporary name and puts it in place.
  FileReplacement replacement;
  std::unique_ptr<char[]> output_buffer; // the output stream's buffer
  // Where the bytes of the write under way go; none between writes.
  ArchiveSink *sink = nullptr;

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
  // by build_symbol_index; empty when the index cannot be written.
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
