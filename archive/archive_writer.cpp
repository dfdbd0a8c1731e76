//===- archive_writer.cpp - Writing an archive in place of the old one ----===//
//
// The new archive is written under a temporary name beside the old one
// (FileReplacement) while kept members are copied out of the old archive
// where it stands; one rename puts it in place once it is written and closed
// without error. Any error, or a fatal signal, deletes the temporary: the old
// archive is never changed.
//
//===----------------------------------------------------------------------===//

#include "archive/archive_writer.h"
#include "archive/archive_sink.h"

#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kOutputBufferSize = 1 << 20;

// The output of a copy into the archive's sink.
MANAGED_SINK copy_sink(ArchiveSink *sink) {
  return [sink](const void *bytes, size_t length) { return sink->put(bytes, length); };
}

} // namespace

bool ArchiveWriter::write(ArchiveFormat requested) {
  if (!open_output(requested))
    return false;
  StreamSink sink(managed_stream(archive_.output));
  if (!write_archive(&sink))
    return false;

  // Every member is written: the old archive is closed (and its mapping
  // gone) before the new one takes its place, which some systems refuse
  // while the old file is open or mapped.
  if (archive_.input && archive_.owns_input)
    managed_close(archive_.input);
  archive_.input = nullptr;
  // A write error can show only when the last buffer is flushed: the new
  // archive takes the old one's place only once it is closed without error.
  archive_.output = nullptr;
  bool closed;
  if (!replacement.commit(&closed))
    return archive_.report_error(closed ? ArchiveError::CreateFailed : ArchiveError::WriteFailed,
                                 closed ? "Cannot create archive: '%s'"
                                        : "Cannot write archive: '%s'",
                                 archive_.output_name);
  return true;
}

bool ArchiveWriter::write_to(ArchiveFormat requested, ArchiveSink *sink) {
  archive_.output_name = archive_.input_name;
  settle_format(requested);
  return write_archive(sink);
}

bool ArchiveWriter::write_archive(ArchiveSink *sink) {
  sink_ = sink;
  bool written = write_archive_bytes();
  sink_ = nullptr;
  return written;
}

bool ArchiveWriter::write_archive_bytes() {
  if (archive_.format != ArchiveFormat::Original)
    assign_name_offsets();
  // What the layout refuses is refused before a byte goes to the sink.
  if (!build_symbol_index() || !check_layout())
    return false;
  if (!sink_->put(kArchiveMagic, kArchiveMagicSize))
    return archive_.report_error(ArchiveError::WriteFailed, "Cannot write archive: '%s'",
                                 archive_.output_name);
  if (!write_symbol_index() || !write_name_table())
    return false;
  // Members whose bytes already stand in memory as the new archive holds
  // them go out in one write per run of them.
  run = {};
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    const uint8_t *bytes;
    uint64_t length;
    if (held_member(member, &bytes, &length) || kept_unchanged(member, &bytes, &length)) {
      if (!extend_run(bytes, length))
        return false;
      continue;
    }
    if (!write_run() || !write_member(member))
      return false;
  }
  return write_run();
}

bool ArchiveWriter::open_output(ArchiveFormat requested) {
  archive_.output_name = archive_.input_name;
  settle_format(requested);

  archive_.output = replacement.create(archive_.output_name);
  if (!archive_.output)
    return archive_.report_error(ArchiveError::CreateFailed, "Cannot create archive: '%s'",
                                 archive_.output_name);
  // Headers and data go out in large writes, not one per member.
  if (!output_buffer_)
    output_buffer_.reset(new char[kOutputBufferSize]);
  setvbuf(managed_stream(archive_.output), output_buffer_.get(), _IOFBF, kOutputBufferSize);
  return true;
}

bool ArchiveWriter::write_header(const char *name_field, int64_t date, HeaderOwner owner,
                                 long size) {
  char header[kHeaderSize + 64];
  if (!format_header(header, name_field, date, owner.uid, owner.gid, owner.mode, size) ||
      !sink_->put(header, kHeaderSize))
    return archive_.report_error(ArchiveError::WriteFailed, "Cannot write archive: '%s'",
                                 archive_.output_name);
  return true;
}

bool ArchiveWriter::write_member_header(const ArchiveMember *member) {
  HeaderOwner owner;
  ArchiveError problem = member_header_problem(member, &owner);
  if (problem != ArchiveError{})
    return report_refusal(member, problem);
  return write_header(header_name(member), member->date, owner, member->size);
}

bool ArchiveWriter::extend_run(const uint8_t *bytes, uint64_t length) {
  MemberRun &run = this->run;
  if (run.length > 0 && run.bytes + run.length != bytes && !write_run())
    return false;
  if (run.length == 0)
    run.bytes = bytes;
  run.length += length;
  return true;
}

bool ArchiveWriter::write_run() {
  MemberRun &run = this->run;
  uint64_t length = run.length;
  run.length = 0;
  // The stream takes a large run mostly straight from memory: it fills its
  // buffer, writes it, and writes the whole blocks that follow without
  // copying them.
  if (length > 0 && !sink_->put(run.bytes, length)) {
    // A write that faults on its source has met a part of the old archive's
    // mapping that the file no longer holds: it was cut short meanwhile.
    if (errno == EFAULT)
      return archive_.report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'",
                                   archive_.input_name);
    return archive_.report_error(ArchiveError::WriteFailed, "Error writing archive");
  }
  return true;
}

bool ArchiveWriter::write_symbol_index() {
  if (archive_.symbol_index_size == 0)
    return true;
  uint32_t padded = uint32_t(round_even(archive_.symbol_index_size));
  // An index past the members' size limit was refused by check_layout.
  const char *name = archive_.symbol_index_wide ? kSymbolIndex64Name : kSymbolIndexName;
  if (!write_header(name, 0, {}, long(padded)))
    return false;
  // The words, then the names as they stand in their chunks, then the pad.
  // Each piece is written only while every one before it went out whole.
  uint64_t written = 0;
  bool whole = !symbol_index_words.empty();
  auto put = [&](const void *bytes, size_t length) {
    if (whole && length > 0 && written + length <= padded) {
      whole = sink_->put(bytes, length);
      written += whole ? length : 0;
    }
  };
  put(symbol_index_words.data(), symbol_index_words.size());
  symbol_names.for_each_used(put);
  if (written + 1 == padded)
    put("", 1);
  if (!whole || written != padded)
    return archive_.report_error(ArchiveError::WriteFailed, "Cannot write symbol table");
  return true;
}

bool ArchiveWriter::write_name_table() {
  if (archive_.new_name_table_size == 0)
    return true;
  bool long_name = archive_.format == ArchiveFormat::LongName;
  if (!write_header(long_name ? kLongNameTableName : kPosixNameTableName, 0, {long_name ? 1u : 0u},
                    long(archive_.new_name_table_size)))
    return false;
  uint64_t written = 0;
  if (long_name)
    written += sink_->put("\n", 1);
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    size_t length = strlen(member->name);
    if (length < kLongNameLength)
      continue;
    written += length * sink_->put(member->name, length);
    written += 2 * sink_->put("/\n", 2);
  }
  if (archive_.new_name_table_size & 1)
    written += sink_->put("\n", 1);
  if (written != round_even(archive_.new_name_table_size))
    return archive_.report_error(ArchiveError::WriteFailed, "Cannot write name_table");
  return true;
}

namespace {

// Writes the member's data from the start of its open file, and the pad, to
// sink; gives how the copy ended.
MANAGED_COPY_RESULT write_file_data(const ArchiveMember *member, platform::File handle,
                                    ArchiveSink *sink) {
  // The file in memory: read when small, mapped when large (and all its
  // pages mapped at once: a write that faults on its source page by page
  // goes much slower). Anything but a regular file is read as a stream.
  MANAGED_FILE *file = managed_image_of(member->file_path, handle);
  if (file)
    managed_populate(file);
  else
    file = managed_open(member->file_path, "rb");
  if (!file)
    return MANAGED_COPY_READ_FAILED;
  MANAGED_COPY_RESULT result =
      managed_copy(file, 0, uint32_t(member->size), true, copy_sink(sink));
  managed_close(file);
  return result;
}

} // namespace

bool ArchiveWriter::write_member_file(const ArchiveMember *member) {
  platform::File handle;
  if (next_open_file < open_files.size() && open_files[next_open_file].member == member) {
    handle = open_files[next_open_file++].file;
  } else {
    handle = platform::open_for_reading(member->file_path);
    if (handle == platform::kNoFile)
      return archive_.report_error(ArchiveError::OpenFailed, "Cannot open file: '%s'",
                                   member->file_path);
  }
  bool ok = write_member_header(member);
  MANAGED_COPY_RESULT result = ok ? write_file_data(member, handle, sink_) : MANAGED_COPY_DONE;
  platform::close_file(handle);
  // A file that holds fewer bytes than when the member was made (another
  // program cut it short) is named.
  if (result == MANAGED_COPY_READ_FAILED)
    return archive_.report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'",
                                 member->file_path);
  if (result == MANAGED_COPY_WRITE_FAILED)
    return archive_.report_error(ArchiveError::WriteFailed, "Error writing archive");
  return ok;
}

bool ArchiveWriter::write_member(ArchiveMember *member) {
  // An empty member is a header alone; one too large is refused by the
  // header before its file is opened.
  if (member->size == 0 || member->size > kMaxMemberSize)
    return write_member_header(member);
  if (member->file_path)
    return write_member_file(member);
  // A kept member: its data lies in the old archive.
  if (!archive_.input || !write_member_header(member))
    return false;
  MANAGED_COPY_RESULT result = managed_copy(archive_.input, member->data_offset,
                                            uint32_t(member->size), true, copy_sink(sink_));
  if (result == MANAGED_COPY_READ_FAILED)
    return archive_.report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'",
                                 archive_.input_name);
  if (result == MANAGED_COPY_WRITE_FAILED)
    return archive_.report_error(ArchiveError::WriteFailed, "Error writing archive");
  return true;
}

// The Archive's entry points: the writer does the work.
bool Archive::write(ArchiveFormat requested) { return writer_->write(requested); }
bool Archive::write_to(ArchiveFormat requested, ArchiveSink *sink) {
  return writer_->write_to(requested, sink);
}
bool Archive::open_output(ArchiveFormat requested) { return writer_->open_output(requested); }
bool Archive::write_symbol_index() { return writer_->write_symbol_index(); }
bool Archive::write_name_table() { return writer_->write_name_table(); }
bool Archive::write_member(ArchiveMember *member) { return writer_->write_member(member); }
bool Archive::write_member_header(const ArchiveMember *member) {
  return writer_->write_member_header(member);
}

void Archive::abandon() {
  output = nullptr;
  writer_->replacement.discard();
  if (input && owns_input)
    managed_close(input);
  input = nullptr;
}

void Archive::abandon_from_signal() { writer_->replacement.discard_from_signal(); }

bool Archive::replaced() const { return writer_->replacement.committed(); }
