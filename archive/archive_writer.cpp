//===- archive_writer.cpp - Writing an archive in place of the old one ----===//
//
// The new archive is written under a temporary name beside the old one
// (FileReplacement) while kept members are copied out of the old archive
// where it stands; one rename puts it in place once it is written and closed
// without error. Any error, or a fatal signal, deletes the temporary: the old
// archive is never changed.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "archive/archive_sink.h"
#include "archive/archive_writer_state.h"

#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kOutputBufferSize = 1 << 20;
// Member files at least this large are copied from a mapping, not a read.
constexpr uint32_t kMappedCopySize = 1 << 20;
// Smaller member files are held in memory from the index pass to the data
// pass while they take no more than this together. Holding a file saves its
// second read, but its memory is fresh and must be cleared by the system
// first: in huge pages that costs less than the read, up to a size where
// finding free huge pages begins to stall the process. The files beyond go
// the ordinary road.
constexpr uint64_t kHeldBytesLimit = uint64_t(128) << 20;

// The output of a copy into the archive's sink.
MANAGED_SINK copy_sink(ArchiveSink *sink) {
  return [sink](const void *bytes, size_t length) { return sink->put(bytes, length); };
}

// Reads the size bytes of the open file (from its start, leaving its
// position) to data, which has room for one byte more: true when the file
// holds exactly size bytes. The one byte more is asked for so that the read
// ends at the file's end exactly when the file is no longer; a file that is
// not a regular one (a directory, a pipe) fails the read.
bool read_whole_file(platform::File file, uint8_t *data, uint64_t size) {
  uint64_t got = 0;
  while (got <= size) {
    int64_t n = platform::read_at(file, got, data + got, size_t(size + 1 - got));
    if (n <= 0)
      break;
    got += uint64_t(n);
    if (got == size)
      break; // a short read that ends where the member does: the file's end
  }
  return got == size;
}

} // namespace

bool Archive::write(ArchiveFormat requested) {
  if (!open_output(requested))
    return false;
  StreamSink sink(managed_stream(output));
  if (!write_archive(&sink))
    return false;

  // Every member is written: the old archive is closed (and its mapping
  // gone) before the new one takes its place, which some systems refuse
  // while the old file is open or mapped.
  if (input && owns_input)
    managed_close(input);
  input = nullptr;
  // A write error can show only when the last buffer is flushed: the new
  // archive takes the old one's place only once it is closed without error.
  output = nullptr;
  bool closed;
  if (!writer_->replacement.commit(&closed))
    return report_error(closed ? ArchiveError::CreateFailed : ArchiveError::WriteFailed,
                        closed ? "Cannot create archive: '%s'" : "Cannot write archive: '%s'",
                        output_name);
  return true;
}

bool Archive::write_to(ArchiveFormat requested, ArchiveSink *sink) {
  output_name = input_name;
  settle_format(requested);
  return write_archive(sink);
}

bool Archive::write_archive(ArchiveSink *sink) {
  writer_->sink = sink;
  bool written = write_archive_bytes();
  writer_->sink = nullptr;
  return written;
}

bool Archive::write_archive_bytes() {
  if (!writer_->sink->put(kArchiveMagic, kArchiveMagicSize))
    return report_error(ArchiveError::WriteFailed, "Cannot write archive: '%s'", output_name);
  if (format != ArchiveFormat::Original)
    assign_name_offsets();
  if (!build_symbol_index() || !write_symbol_index() || !write_name_table())
    return false;
  // Members whose bytes already stand in memory as the new archive holds
  // them go out in one write per run of them.
  writer_->run = {};
  for (ArchiveMember *member = members; member; member = member->next) {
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

void Archive::settle_format(ArchiveFormat requested) {
  if (requested != ArchiveFormat::None)
    format = requested;
  else if (format != ArchiveFormat::LongName && format != ArchiveFormat::Posix)
    format = ArchiveFormat::Posix;
}

bool Archive::open_output(ArchiveFormat requested) {
  output_name = input_name;
  settle_format(requested);

  output = writer_->replacement.create(output_name);
  if (!output)
    return report_error(ArchiveError::CreateFailed, "Cannot create archive: '%s'", output_name);
  // Headers and data go out in large writes, not one per member.
  if (!writer_->output_buffer)
    writer_->output_buffer.reset(new char[kOutputBufferSize]);
  setvbuf(managed_stream(output), writer_->output_buffer.get(), _IOFBF, kOutputBufferSize);
  return true;
}

void Archive::assign_name_offsets() {
  // LongName tables begin with "\n", so offset 0 can mean "no long name".
  uint64_t counter = format == ArchiveFormat::LongName ? 1 : 0;
  for (ArchiveMember *member = members; member; member = member->next) {
    size_t length = strlen(member->name);
    if (length >= kLongNameLength) {
      member->name_offset = uint32_t(counter);
      counter += length + 2; // the name, "/" and "\n"
    } else {
      member->name_offset = 0;
    }
  }
  new_name_table_size = counter >= 2 ? uint32_t(counter) : 0;
}

const char *Archive::header_name(const ArchiveMember *member) {
  const char *name = member->name;
  if (strcmp(name, kLongNameTableName) == 0) {
    format = ArchiveFormat::LongName;
    return name;
  }
  if (strcmp(name, kPosixNameTableName) == 0) {
    format = ArchiveFormat::Posix;
    return name;
  }
  if (strcmp(name, kSymbolIndexName) == 0 || strcmp(name, kSymbolIndex64Name) == 0)
    return name;
  if (format == ArchiveFormat::Posix && strlen(name) >= kLongNameLength) {
    snprintf(header_name_buffer_, sizeof header_name_buffer_, "/%ld", long(member->name_offset));
    return header_name_buffer_;
  }
  snprintf(header_name_buffer_, sizeof header_name_buffer_, "%.*s/", int(kShortNameLength), name);
  return header_name_buffer_;
}

namespace {

// Puts value in decimal at field, left-justified; false when it needs more
// than width characters.
bool put_decimal(char *field, size_t width, int64_t value) {
  char digits[24];
  size_t count = 0;
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  do
    digits[count++] = char('0' + magnitude % 10);
  while ((magnitude /= 10) != 0);
  if (value < 0)
    digits[count++] = '-';
  if (count > width)
    return false;
  for (size_t i = 0; i < count; ++i)
    field[i] = digits[count - 1 - i];
  return true;
}

// Puts value in octal at field, left-justified; false when it needs more
// than width characters.
bool put_octal(char *field, size_t width, uint32_t value) {
  char digits[12];
  size_t count = 0;
  do
    digits[count++] = char('0' + (value & 7));
  while ((value >>= 3) != 0);
  if (count > width)
    return false;
  for (size_t i = 0; i < count; ++i)
    field[i] = digits[count - 1 - i];
  return true;
}

} // namespace

// As kHeaderFormat prints them, without the formatting machinery, which
// every member would pay for.
bool format_header(char (&header)[kHeaderSize + 64], const char *name_field, int64_t date,
                   uint32_t uid, uint32_t gid, uint32_t mode, long size) {
  ArchiveHeaderFields fields;
  memset(&fields, ' ', sizeof fields);
  size_t name_length = strlen(name_field);
  if (name_length > sizeof fields.name)
    return false;
  memcpy(fields.name, name_field, name_length);
  if (!put_decimal(fields.date, sizeof fields.date, date) ||
      !put_decimal(fields.uid, sizeof fields.uid, long(uid)) ||
      !put_decimal(fields.gid, sizeof fields.gid, long(gid)) ||
      !put_octal(fields.mode, sizeof fields.mode, mode) ||
      !put_decimal(fields.size, sizeof fields.size, size))
    return false;
  memcpy(fields.terminator, kHeaderTerminator, sizeof fields.terminator);
  memcpy(header, &fields, sizeof fields);
  return true;
}

bool Archive::write_header(const char *name_field, int64_t date, HeaderOwner owner, long size) {
  char header[kHeaderSize + 64];
  if (!format_header(header, name_field, date, owner.uid, owner.gid, owner.mode, size) ||
      !writer_->sink->put(header, kHeaderSize))
    return report_error(ArchiveError::WriteFailed, "Cannot write archive: '%s'", output_name);
  return true;
}

ArchiveError Archive::member_header_problem(const ArchiveMember *member,
                                            HeaderOwner *owner) const {
  if (member->size > kMaxMemberSize)
    return ArchiveError::MemberTooLarge;
  // "/" and "\n" end an entry of the name table: a name holding one (only a
  // damaged archive's header gives such a name) would be written as an
  // archive whose names no longer read back. Refused, the old archive stays.
  if (format != ArchiveFormat::Original && strlen(member->name) >= kLongNameLength &&
      strpbrk(member->name, "/\n"))
    return ArchiveError::BadArchive;
  // Nor may a header name field begin with "/" unless it names a table:
  // such a field reads back as a broken name-table reference. Only a BSD
  // long name gives a member such a name.
  if (member->name[0] == '/' && !is_table_name(member->name))
    return ArchiveError::BadArchive;
  // The LongName layout keeps the name's offset in the uid field.
  owner->uid = format == ArchiveFormat::LongName ? member->name_offset
               : write_modes                     ? member->uid
                                                 : 0;
  if (format == ArchiveFormat::LongName && owner->uid > kMaxLongNameOffset)
    return ArchiveError::NameTableTooLarge;
  owner->gid = write_modes ? member->gid : 0;
  owner->mode = write_modes ? member->mode : 0;
  return ArchiveError{};
}

bool Archive::write_member_header(const ArchiveMember *member) {
  HeaderOwner owner;
  switch (member_header_problem(member, &owner)) {
  case ArchiveError::MemberTooLarge:
    return report_error(ArchiveError::MemberTooLarge, "Member file too large: '%s'", member->name);
  case ArchiveError::BadArchive:
    return report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", member->name);
  case ArchiveError::NameTableTooLarge:
    return report_error(ArchiveError::NameTableTooLarge, "Archive file name table too large");
  default:
    return write_header(header_name(member), member->date, owner, member->size);
  }
}

bool Archive::kept_unchanged(ArchiveMember *member, const uint8_t **bytes, uint64_t *run_length) {
  // Only a kept member whose bytes all lie in memory in the old archive, and
  // that is not refused.
  if (member->file_path || !input)
    return false;
  uint64_t header = member->data_offset - kHeaderSize;
  uint64_t length = kHeaderSize + round_even(uint64_t(member->size));
  HeaderOwner owner;
  const uint8_t *old_bytes = nullptr;
  if (member->size < 0 || member->data_offset < kHeaderSize ||
      !(old_bytes = managed_bytes_at(input, header, length)) ||
      member_header_problem(member, &owner) != ArchiveError{})
    return false;
  // The header as write_member_header would write it, byte for byte as it
  // stands in the old archive, and the pad byte a "\n".
  char fields[kHeaderSize + 64];
  if (!format_header(fields, header_name(member), member->date, owner.uid, owner.gid, owner.mode,
                     member->size) ||
      memcmp(fields, old_bytes, kHeaderSize) != 0 ||
      ((member->size & 1) && old_bytes[length - 1] != '\n'))
    return false;
  *bytes = old_bytes;
  *run_length = length;
  return true;
}

bool Archive::held_member(ArchiveMember *member, const uint8_t **bytes, uint64_t *length) {
  ArchiveWriterState &writer = *writer_;
  if (writer.next_held_file >= writer.held_files.size() ||
      writer.held_files[writer.next_held_file].member != member)
    return false;
  uint8_t *slot = writer.held_files[writer.next_held_file++].slot;
  HeaderOwner owner;
  char fields[kHeaderSize + 64];
  if (member_header_problem(member, &owner) != ArchiveError{} ||
      !format_header(fields, header_name(member), member->date, owner.uid, owner.gid, owner.mode,
                     member->size))
    return false; // write_member reports it
  memcpy(slot, fields, kHeaderSize);
  uint64_t size = uint64_t(member->size);
  if (size & 1)
    slot[kHeaderSize + size] = '\n';
  *bytes = slot;
  *length = kHeaderSize + round_even(size);
  return true;
}

bool Archive::extend_run(const uint8_t *bytes, uint64_t length) {
  ArchiveWriterState::MemberRun &run = writer_->run;
  if (run.length > 0 && run.bytes + run.length != bytes && !write_run())
    return false;
  if (run.length == 0)
    run.bytes = bytes;
  run.length += length;
  return true;
}

bool Archive::write_run() {
  ArchiveWriterState::MemberRun &run = writer_->run;
  uint64_t length = run.length;
  run.length = 0;
  // The stream takes a large run mostly straight from memory: it fills its
  // buffer, writes it, and writes the whole blocks that follow without
  // copying them.
  if (length > 0 && !writer_->sink->put(run.bytes, length)) {
    // A write that faults on its source has met a part of the old archive's
    // mapping that the file no longer holds: it was cut short meanwhile.
    if (errno == EFAULT)
      return report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'", input_name);
    return report_error(ArchiveError::WriteFailed, "Error writing archive");
  }
  return true;
}

bool Archive::write_symbol_index() {
  if (symbol_index_size == 0)
    return true;
  uint32_t padded = uint32_t(round_even(symbol_index_size));
  const char *name = symbol_index_wide ? kSymbolIndex64Name : kSymbolIndexName;
  // The index is a member like any other and has the same size limit.
  if (padded > kMaxMemberSize)
    return report_error(ArchiveError::MemberTooLarge, "Member file too large: '%s'", name);
  if (!write_header(name, 0, {}, long(padded)))
    return false;
  // The words, then the names as they stand in their chunks, then the pad.
  // Each piece is written only while every one before it went out whole.
  uint64_t written = 0;
  bool whole = !writer_->symbol_index_words.empty();
  auto put = [&](const void *bytes, size_t length) {
    if (whole && length > 0 && written + length <= padded) {
      whole = writer_->sink->put(bytes, length);
      written += whole ? length : 0;
    }
  };
  put(writer_->symbol_index_words.data(), writer_->symbol_index_words.size());
  writer_->symbol_names.for_each_used(put);
  if (written + 1 == padded)
    put("", 1);
  if (!whole || written != padded)
    return report_error(ArchiveError::WriteFailed, "Cannot write symbol table");
  return true;
}

bool Archive::write_name_table() {
  if (new_name_table_size == 0)
    return true;
  bool long_name = format == ArchiveFormat::LongName;
  if (!write_header(long_name ? kLongNameTableName : kPosixNameTableName, 0,
                    {long_name ? 1u : 0u}, long(new_name_table_size)))
    return false;
  uint64_t written = 0;
  if (long_name)
    written += writer_->sink->put("\n", 1);
  for (ArchiveMember *member = members; member; member = member->next) {
    size_t length = strlen(member->name);
    if (length < kLongNameLength)
      continue;
    written += length * writer_->sink->put(member->name, length);
    written += 2 * writer_->sink->put("/\n", 2);
  }
  if (new_name_table_size & 1)
    written += writer_->sink->put("\n", 1);
  if (written != round_even(new_name_table_size))
    return report_error(ArchiveError::WriteFailed, "Cannot write name_table");
  return true;
}

MANAGED_FILE *Archive::open_member_source(const ArchiveMember *member) {
  if (member->file_path) {
    MANAGED_FILE *file = managed_open_read(member->file_path);
    if (!file)
      report_error(ArchiveError::OpenFailed, "Cannot open file: '%s'", member->file_path);
    return file;
  }
  if (!input)
    return nullptr;
  // A kept member is read where it lies in the old archive, at its offset:
  // nothing is positioned, but a file not held in memory needs its stream.
  if (!managed_readable(input)) {
    report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'", input_name);
    return nullptr;
  }
  return input;
}

MANAGED_FILE *Archive::open_member_file(const ArchiveMember *member) {
  if (writer_->open_file_budget < 0)
    writer_->open_file_budget = platform::open_file_budget();
  platform::File handle = platform::open_for_reading(member->file_path);
  if (handle == platform::kNoFile)
    return open_member_source(member); // reports why it cannot be opened
  // A small file that still has the size the member was given is read once
  // for the index: into its place among the held files while they take less
  // than their limit, otherwise into a buffer that serves every such file
  // (the data pass then reads it again). No status is needed.
  uint64_t size = uint64_t(member->size);
  uint64_t slot_size = kHeaderSize + round_even(size);
  if (member->size > 0 && size < kMappedCopySize) {
    bool hold = writer_->member_bytes.used() + slot_size + 1 <= kHeldBytesLimit;
    uint8_t *slot = nullptr, *data;
    if (hold) {
      slot = static_cast<uint8_t *>(writer_->member_bytes.take(slot_size + 1, 1));
      data = slot + kHeaderSize;
    } else {
      if (writer_->index_buffer.size() < size + 1)
        writer_->index_buffer.resize(size + 1);
      data = writer_->index_buffer.data();
    }
    MANAGED_FILE *file = read_whole_file(handle, data, size)
                             ? managed_open_bytes(member->file_path, data, size)
                             : nullptr;
    if (file && hold) {
      writer_->member_bytes.give_back(1);
      platform::close_file(handle);
      writer_->held_files.push_back({member, slot});
      return file;
    }
    if (hold)
      writer_->member_bytes.give_back(slot_size + 1);
    if (file) {
      writer_->keep_member_file(member, handle);
      return file;
    }
    // Longer or shorter than it was, or no regular file: the ordinary road
    // reads it, and fails as it does.
  }
  MANAGED_FILE *file = managed_image_of(member->file_path, handle);
  if (!file) {
    // Not a regular file: the ordinary road reads it.
    platform::close_file(handle);
    return open_member_source(member);
  }
  writer_->keep_member_file(member, handle);
  return file;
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

bool Archive::write_member_file(const ArchiveMember *member) {
  platform::File handle;
  ArchiveWriterState &writer = *writer_;
  if (writer.next_open_file < writer.open_files.size() &&
      writer.open_files[writer.next_open_file].member == member) {
    handle = writer.open_files[writer.next_open_file++].file;
  } else {
    handle = platform::open_for_reading(member->file_path);
    if (handle == platform::kNoFile)
      return report_error(ArchiveError::OpenFailed, "Cannot open file: '%s'", member->file_path);
  }
  bool ok = write_member_header(member);
  MANAGED_COPY_RESULT result =
      ok ? write_file_data(member, handle, writer_->sink) : MANAGED_COPY_DONE;
  platform::close_file(handle);
  // A file that holds fewer bytes than when the member was made (another
  // program cut it short) is named.
  if (result == MANAGED_COPY_READ_FAILED)
    return report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'", member->file_path);
  if (result == MANAGED_COPY_WRITE_FAILED)
    return report_error(ArchiveError::WriteFailed, "Error writing archive");
  return ok;
}


bool Archive::write_member(ArchiveMember *member) {
  // An empty member is a header alone; one too large is refused by the
  // header before its file is opened.
  if (member->size == 0 || member->size > kMaxMemberSize)
    return write_member_header(member);
  if (member->file_path)
    return write_member_file(member);
  // A kept member: its data lies in the old archive.
  if (!input || !write_member_header(member))
    return false;
  MANAGED_COPY_RESULT result = managed_copy(input, member->data_offset, uint32_t(member->size),
                                            true, copy_sink(writer_->sink));
  if (result == MANAGED_COPY_READ_FAILED)
    return report_error(ArchiveError::ReadFailed, "Cannot read file: '%s'", input_name);
  if (result == MANAGED_COPY_WRITE_FAILED)
    return report_error(ArchiveError::WriteFailed, "Error writing archive");
  return true;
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
