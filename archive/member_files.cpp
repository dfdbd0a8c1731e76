//===- member_files.cpp - Members' files, opened once for both passes ----===//
//
// The index pass reads every member's data; the data pass writes it. A
// member's own file is opened once for both: small ones are read whole into
// the place they take in the new archive, the others kept open for the data
// pass while the process may keep them. Both passes walk the members in list
// order and take what the index pass kept from the front.
//
//===----------------------------------------------------------------------===//

#include "archive/archive_writer.h"

#include "support/platform.h"

#include <cstring>

namespace {

// Member files at least this large are mapped for the index pass (and
// copied from a mapping), never read whole into memory.
constexpr uint32_t kMappedCopySize = 1 << 20;
// Smaller member files are held in memory from the index pass to the data
// pass while they take no more than this together. Holding a file saves its
// second read, but its memory is fresh and must be cleared by the system
// first: in huge pages that costs less than the read, up to a size where
// finding free huge pages begins to stall the process. The files beyond go
// the ordinary road.
constexpr uint64_t kHeldBytesLimit = uint64_t(128) << 20;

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

bool ArchiveWriter::held_member(ArchiveMember *member, const uint8_t **bytes, uint64_t *length) {
  if (next_held_file >= held_files.size() || held_files[next_held_file].member != member)
    return false;
  uint8_t *slot = held_files[next_held_file++].slot;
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

MANAGED_FILE *ArchiveWriter::open_member_file(const ArchiveMember *member) {
  if (open_file_budget < 0)
    open_file_budget = platform::open_file_budget();
  platform::File handle = platform::open_for_reading(member->file_path);
  if (handle == platform::kNoFile)
    return archive_.open_member_source(member); // reports why it cannot be opened
  // A small file that still has the size the member was given is read once
  // for the index: into its place among the held files while they take less
  // than their limit, otherwise into a buffer that serves every such file
  // (the data pass then reads it again). No status is needed.
  uint64_t size = uint64_t(member->size);
  uint64_t slot_size = kHeaderSize + round_even(size);
  if (member->size > 0 && size < kMappedCopySize) {
    bool hold = member_bytes.used() + slot_size + 1 <= kHeldBytesLimit;
    uint8_t *slot = nullptr, *data;
    if (hold) {
      slot = static_cast<uint8_t *>(member_bytes.take(slot_size + 1, 1));
      data = slot + kHeaderSize;
    } else {
      if (index_buffer.size() < size + 1)
        index_buffer.resize(size + 1);
      data = index_buffer.data();
    }
    MANAGED_FILE *file = read_whole_file(handle, data, size)
                             ? managed_open_bytes(member->file_path, data, size)
                             : nullptr;
    if (file && hold) {
      member_bytes.give_back(1);
      platform::close_file(handle);
      held_files.push_back({member, slot});
      return file;
    }
    if (hold)
      member_bytes.give_back(slot_size + 1);
    if (file) {
      keep_member_file(member, handle);
      return file;
    }
    // Longer or shorter than it was, or no regular file: the ordinary road
    // reads it, and fails as it does.
  }
  MANAGED_FILE *file = managed_image_of(member->file_path, handle);
  if (!file) {
    // Not a regular file: the ordinary road reads it.
    platform::close_file(handle);
    return archive_.open_member_source(member);
  }
  keep_member_file(member, handle);
  return file;
}

void ArchiveWriter::keep_member_file(const ArchiveMember *member, platform::File file) {
  if (int64_t(open_files.size() - next_open_file) < open_file_budget)
    open_files.push_back({member, file});
  else
    platform::close_file(file);
}
