//===- archive_layout.cpp - Where everything of the new archive stands ----===//
//
// The layout of a write, with no file access: the layout settled on, the
// long names' offsets in the name table, each member's header as it will be
// written (or why it cannot be), every member's header offset, and the
// index's words; and whether a kept member's header comes out as it stands
// in the old archive's image. What no header can hold is refused here,
// before the writer puts out a byte. The writer, the symbol index and the
// check that a write would change nothing all take it from here, so that
// each formats a header exactly as the others do.
//
//===----------------------------------------------------------------------===//

#include "archive/archive_writer.h"

#include "support/byte_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void ArchiveWriter::settle_format(ArchiveFormat requested) {
  if (requested != ArchiveFormat::None)
    archive_.format = requested;
  else if (archive_.format != ArchiveFormat::LongName && archive_.format != ArchiveFormat::Posix)
    archive_.format = ArchiveFormat::Posix;
}

void ArchiveWriter::assign_name_offsets() {
  // LongName tables begin with "\n", so offset 0 can mean "no long name".
  uint64_t counter = archive_.format == ArchiveFormat::LongName ? 1 : 0;
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    size_t length = strlen(member->name);
    if (length >= kLongNameLength) {
      member->name_offset = uint32_t(counter);
      counter += length + 2; // the name, "/" and "\n"
    } else {
      member->name_offset = 0;
    }
  }
  archive_.new_name_table_size = counter >= 2 ? uint32_t(counter) : 0;
}

const char *ArchiveWriter::header_name(const ArchiveMember *member) {
  const char *name = member->name;
  if (strcmp(name, kLongNameTableName) == 0) {
    archive_.format = ArchiveFormat::LongName;
    return name;
  }
  if (strcmp(name, kPosixNameTableName) == 0) {
    archive_.format = ArchiveFormat::Posix;
    return name;
  }
  if (strcmp(name, kSymbolIndexName) == 0 || strcmp(name, kSymbolIndex64Name) == 0)
    return name;
  if (archive_.format == ArchiveFormat::Posix && strlen(name) >= kLongNameLength) {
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

ArchiveError ArchiveWriter::member_header_problem(const ArchiveMember *member,
                                                  HeaderOwner *owner) const {
  if (member->size > kMaxMemberSize)
    return ArchiveError::MemberTooLarge;
  // "/" and "\n" end an entry of the name table: a name holding one (only a
  // damaged archive's header gives such a name) would be written as an
  // archive whose names no longer read back. Refused, the old archive stays.
  if (archive_.format != ArchiveFormat::Original && strlen(member->name) >= kLongNameLength &&
      strpbrk(member->name, "/\n"))
    return ArchiveError::BadArchive;
  // Nor may a header name field begin with "/" unless it names a table:
  // such a field reads back as a broken name-table reference. Only a BSD
  // long name gives a member such a name.
  if (member->name[0] == '/' && !is_table_name(member->name))
    return ArchiveError::BadArchive;
  // The LongName layout keeps the name's offset in the uid field.
  owner->uid = archive_.format == ArchiveFormat::LongName ? member->name_offset
               : archive_.write_modes                     ? member->uid
                                                          : 0;
  if (archive_.format == ArchiveFormat::LongName && owner->uid > kMaxLongNameOffset)
    return ArchiveError::NameTableTooLarge;
  owner->gid = archive_.write_modes ? member->gid : 0;
  owner->mode = archive_.write_modes ? member->mode : 0;
  return ArchiveError{};
}

bool ArchiveWriter::report_refusal(const ArchiveMember *member, ArchiveError problem) {
  switch (problem) {
  case ArchiveError::MemberTooLarge:
    return archive_.report_error(ArchiveError::MemberTooLarge, "Member file too large: '%s'",
                                 member->name);
  case ArchiveError::NameTableTooLarge:
    return archive_.report_error(ArchiveError::NameTableTooLarge,
                                 "Archive file name table too large");
  default:
    return archive_.report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'",
                                 member->name);
  }
}

bool ArchiveWriter::check_layout() {
  // The index is a member like any other and has the same size limit.
  if (archive_.symbol_index_size != 0 &&
      round_even(archive_.symbol_index_size) > uint64_t(kMaxMemberSize))
    return archive_.report_error(ArchiveError::MemberTooLarge, "Member file too large: '%s'",
                                 archive_.symbol_index_wide ? kSymbolIndex64Name
                                                            : kSymbolIndexName);
  // The members in the order the write takes them, so that the one refused
  // is the one the write would have stopped at. A member named like a name
  // table switches the layout for the members after it, as header_name does
  // while writing; the write starts again from the layout settled.
  ArchiveFormat settled = archive_.format;
  for (const ArchiveMember *member = archive_.members; member; member = member->next) {
    HeaderOwner owner;
    ArchiveError problem = member_header_problem(member, &owner);
    if (problem != ArchiveError{}) {
      archive_.format = settled;
      return report_refusal(member, problem);
    }
    header_name(member);
  }
  archive_.format = settled;
  return true;
}

bool ArchiveWriter::kept_unchanged(ArchiveMember *member, const uint8_t **bytes,
                                   uint64_t *run_length) {
  // Only a kept member whose bytes all lie in memory in the old archive, and
  // that is not refused.
  if (member->file_path || !archive_.input)
    return false;
  uint64_t header = member->data_offset - kHeaderSize;
  uint64_t length = kHeaderSize + round_even(uint64_t(member->size));
  HeaderOwner owner;
  const uint8_t *old_bytes = nullptr;
  if (member->size < 0 || member->data_offset < kHeaderSize ||
      !(old_bytes = managed_bytes_at(archive_.input, header, length)) ||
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

void ArchiveWriter::lay_out_members() {
  uint64_t offset = kArchiveMagicSize + kHeaderSize + round_even(archive_.symbol_index_size);
  if (archive_.new_name_table_size != 0)
    offset += kHeaderSize + round_even(archive_.new_name_table_size);
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    member->header_offset = offset;
    offset += kHeaderSize + round_even(uint64_t(member->size));
  }
}

void ArchiveWriter::lay_out_index() {
  symbol_index_words.clear();
  if (archive_.symbol_index_size == 0)
    return;
  // The members' offsets depend on the index's size, which depends on the
  // width of its words: laid out with 32-bit words first, and once more with
  // 64-bit ones when a member that defines symbols would then lie at 4 GiB
  // or beyond.
  archive_.symbol_index_wide = false;
  lay_out_members();
  uint64_t farthest = 0;
  for (ArchiveSymbol *symbol = archive_.symbols; symbol; symbol = symbol->next)
    farthest = std::max(farthest, symbol->member->header_offset);
  if (farthest > UINT32_MAX) {
    archive_.symbol_index_wide = true;
    // 4 more bytes in the count word and in each offset word.
    archive_.symbol_index_size += 4 + 4 * archive_.symbol_count;
    lay_out_members();
  }

  // One walk of the list sets every symbol's offset and lays out the words
  // that begin the index's data: the count and the offsets. The names
  // already stand in order in symbol_names. A member's symbols stand
  // together in the list, so its offset is looked up once for all of them.
  uint64_t word_size = archive_.symbol_index_wide ? 8 : 4;
  uint64_t words = word_size * (1 + uint64_t(archive_.symbol_count));
  // The sizes disagree with the list when the index grew too large to be
  // kept: no index is better than a wrong one (write_symbol_index then
  // refuses to write it).
  bool writable = round_even(archive_.symbol_index_size) <= uint64_t(kMaxMemberSize) &&
                  words + symbol_names.used() == archive_.symbol_index_size;
  if (writable)
    symbol_index_words.resize(words);
  char *data = symbol_index_words.data();
  // Big-endian, word_size bytes.
  auto put_word = [data, word_size](uint64_t at, uint64_t value) {
    store_uint(reinterpret_cast<uint8_t *>(data + at), unsigned(word_size), value, true);
  };
  if (writable)
    put_word(0, archive_.symbol_count);
  uint64_t word = word_size;
  const ArchiveMember *member = nullptr;
  uint64_t member_offset = 0;
  for (ArchiveSymbol *symbol = archive_.symbols; symbol; symbol = symbol->next) {
    if (symbol->member != member) {
      member = symbol->member;
      member_offset = member->header_offset;
    }
    symbol->offset = member_offset;
    if (writable) {
      put_word(word, member_offset);
      word += word_size;
    }
  }
}

// The Archive's entry point: the writer builds the field in its buffer.
const char *Archive::header_name(const ArchiveMember *member) {
  return writer_->header_name(member);
}
