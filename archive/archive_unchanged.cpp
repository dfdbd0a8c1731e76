//===- archive_unchanged.cpp - Whether a write would change the archive ---===//
//
// ranlib is run on libraries that mostly have their index already, often
// right after the archiver wrote them. Instead of copying such an archive
// onto itself, the bytes a write would give are compared with the bytes the
// archive holds: the index is built as a write builds it (reading the
// members' symbols), then the index, the name table and every member header
// are formatted as the writer formats them and compared where they stand.
// Nothing is copied and no file is created.
//
//===----------------------------------------------------------------------===//

#include "archive/archive_writer.h"

#include <cstring>
#include <string>

bool ArchiveWriter::unchanged_by_write(ArchiveFormat requested) {
  int64_t file_size = archive_.input ? managed_size(archive_.input) : -1;
  if (file_size < 0)
    return false;
  // What write() settles before it writes anything.
  settle_format(requested);
  if (archive_.format != ArchiveFormat::Original)
    assign_name_offsets();
  if (!build_symbol_index())
    return false;

  // Compares the next length bytes of the archive with bytes; the archive
  // must hold them in memory.
  uint64_t offset = 0;
  auto matches = [&](const void *bytes, uint64_t length) {
    const uint8_t *old_bytes = managed_bytes_at(archive_.input, offset, length);
    if (!old_bytes || memcmp(old_bytes, bytes, length) != 0)
      return false;
    offset += length;
    return true;
  };
  char header[kHeaderSize + 64];
  if (!matches(kArchiveMagic, kArchiveMagicSize))
    return false;

  if (archive_.symbol_index_size != 0) {
    uint64_t padded = round_even(archive_.symbol_index_size);
    const std::vector<char> &words = symbol_index_words;
    if (words.empty() || padded > uint64_t(kMaxMemberSize) ||
        !format_header(header, archive_.symbol_index_wide ? kSymbolIndex64Name : kSymbolIndexName,
                       0, 0, 0, 0, long(padded)) ||
        !matches(header, kHeaderSize) || !matches(words.data(), words.size()))
      return false;
    bool same = true;
    symbol_names.for_each_used(
        [&](const void *bytes, size_t length) { same = same && matches(bytes, length); });
    if (!same || ((archive_.symbol_index_size & 1) && !matches("", 1)))
      return false;
  }

  if (archive_.new_name_table_size != 0) {
    bool long_name = archive_.format == ArchiveFormat::LongName;
    std::string table = long_name ? "\n" : "";
    for (const ArchiveMember *member = archive_.members; member; member = member->next)
      if (strlen(member->name) >= kLongNameLength)
        table.append(member->name).append("/\n");
    if (archive_.new_name_table_size & 1)
      table += '\n';
    if (table.size() != round_even(archive_.new_name_table_size) ||
        !format_header(header, long_name ? kLongNameTableName : kPosixNameTableName, 0,
                       long_name ? 1 : 0, 0, 0, long(archive_.new_name_table_size)) ||
        !matches(header, kHeaderSize) || !matches(table.data(), table.size()))
      return false;
  }

  // Every member where the write would put it, its header as the write
  // would format it, and nothing after the last.
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    const uint8_t *bytes;
    uint64_t length;
    if (member->file_path || member->data_offset != offset + kHeaderSize ||
        !kept_unchanged(member, &bytes, &length))
      return false;
    offset += length;
  }
  return offset == uint64_t(file_size);
}

bool Archive::unchanged_by_write(ArchiveFormat requested) {
  return writer_->unchanged_by_write(requested);
}
