//===- archive_reader.cpp - Reading an existing archive -------------------===//
//
// Checks the global header, finds the symbol index and the name table, loads
// the name table and reads every ordinary member header into the member
// list. Member data stays in the file; each member remembers where it lies.
//
//===----------------------------------------------------------------------===//

#include "archiver/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

// Blocks large enough that the records of thousands of members and symbols
// lie together in memory, in the order they are walked.
constexpr uint32_t kPoolBlockSize = 64 * 1024;
constexpr size_t kMessageBufferSize = 4096;

// Converts a header field like a C "%ld" conversion of the field alone:
// leading white space, an optional sign, decimal digits. False when no digit
// is found (an all-blank field does not convert). Values too large for the
// field's width cannot occur; the 64-bit result leaves range checks to the
// caller.
bool parse_decimal_field(const char *field, size_t width, int64_t *value) {
  size_t i = 0;
  while (i < width && isspace(static_cast<unsigned char>(field[i])))
    ++i;
  bool negative = false;
  if (i < width && (field[i] == '+' || field[i] == '-'))
    negative = field[i++] == '-';
  if (i >= width || !isdigit(static_cast<unsigned char>(field[i])))
    return false;
  int64_t result = 0;
  for (; i < width && isdigit(static_cast<unsigned char>(field[i])); ++i)
    result = result * 10 + (field[i] - '0');
  *value = negative ? -result : result;
  return true;
}

// Opens an archive for reading, held in memory when it is a regular file.
// A directory opens for reading but is no archive, and must never be
// replaced as one: it gives none.
MANAGED_FILE *open_archive_file(const char *name) {
  struct stat status;
  if (stat(name, &status) == 0 && S_ISDIR(status.st_mode))
    return nullptr;
  return managed_open_read(name);
}

bool is_table_name(const char *name) {
  return strcmp(name, kSymbolIndexName) == 0 || strcmp(name, kPosixNameTableName) == 0 ||
         strcmp(name, kLongNameTableName) == 0;
}

} // namespace

Archive::Archive(const char *name, MANAGED_FILE *file, ArchiveErrorCallback callback)
    : input(file), owns_input(false), input_name(nullptr), format(ArchiveFormat::None),
      first_member_offset(0), pool{}, members(nullptr), members_tail(nullptr),
      name_table_loaded(false), name_table(nullptr), name_table_size(0), symbols(nullptr),
      symbols_tail(nullptr), symbol_count(0), symbol_index_size(0), new_name_table_size(0),
      output_name(nullptr), output(nullptr), error_callback(callback), header_name_buffer_{} {
  pool_create(&pool, kPoolBlockSize, "", 0);
  input_name = pool_copy_string(&pool, name, strlen(name));
  if (!file) {
    input = open_archive_file(name);
    owns_input = true;
  }
}

Archive::~Archive() {
  abandon();
  // Member files kept open for a write that did not reach them.
  for (size_t i = next_open_file_; i < open_files_.size(); ++i)
    close(open_files_[i].fd);
  pool_destroy(&pool);
}

bool Archive::report_error(ArchiveError code, const char *format, ...) {
  char message[kMessageBufferSize];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, kMessageBufferSize - 1, format, arguments);
  va_end(arguments);
  if (error_callback)
    error_callback(this, code, message);
  return false;
}

bool Archive::is_archive() {
  FILE *stream = input ? managed_stream(input) : nullptr;
  if (!stream || pfseeko(stream, 0, SEEK_SET) != 0)
    return false;
  char magic[kArchiveMagicSize];
  return pfread(magic, 1, sizeof magic, stream) == sizeof magic &&
         memcmp(magic, kArchiveMagic, kArchiveMagicSize) == 0;
}

ArchiveMember *Archive::read_member_header(uint64_t offset) {
  // A header may lie anywhere in the file, also beyond 4 GiB.
  ArchiveHeaderFields header;
  uint64_t got = managed_read_at(input, offset, &header, kHeaderSize);
  if (got == 0)
    return nullptr;
  if (got < kHeaderSize) {
    report_error(ArchiveError::BadArchive, "Cannot read member header: '%s'", input_name);
    return nullptr;
  }
  // A size that is negative or beyond 32 bits would move the reader
  // backwards or around the file: the header is corrupt.
  int64_t size = 0;
  if (memcmp(header.terminator, kHeaderTerminator, 2) != 0 ||
      !parse_decimal_field(header.size, sizeof header.size, &size) || size < 0 ||
      size > INT32_MAX) {
    report_error(ArchiveError::BadArchive, "Corrupt member header: '%s'", input_name);
    return nullptr;
  }
  int64_t date = 0, uid = 0;
  bool date_converts = parse_decimal_field(header.date, sizeof header.date, &date);
  bool uid_converts = parse_decimal_field(header.uid, sizeof header.uid, &uid);
  if (!uid_converts)
    uid = 0;

  char field[sizeof header.name + 1];
  memcpy(field, header.name, sizeof header.name);
  field[sizeof header.name] = '\0';
  const char *name = resolve_member_name(field, long(uid));
  if (!name)
    return nullptr;
  if (strcmp(name, kLongNameTableName) == 0)
    format = ArchiveFormat::LongName;
  else if (strcmp(name, kPosixNameTableName) == 0)
    format = ArchiveFormat::Posix;

  if (!is_table_name(name) && (!date_converts || !uid_converts)) {
    report_error(ArchiveError::BadArchive, "Corrupt member header: '%s'", input_name);
    return nullptr;
  }
  ArchiveMember *member = new_member();
  member->name = name;
  member->date = date; // as stored, also a negative date older versions wrote
  member->size = int32_t(size);
  member->data_offset = offset + kHeaderSize;
  return member;
}

const char *Archive::resolve_member_name(const char *field, long uid) {
  // The 16 bytes of the field alone hold the name; trailing blanks go.
  size_t length = strnlen(field, sizeof(ArchiveHeaderFields::name));
  while (length > 0 && field[length - 1] == ' ')
    --length;
  char *name = pool_copy_string(&pool, field, length);
  if (is_table_name(name))
    return name;

  // In the Posix layout "/" and digits refer to the name table.
  bool posix_reference = false;
  int64_t offset = 0;
  if (format == ArchiveFormat::Posix && length > 1 && name[0] == '/') {
    posix_reference = true;
    for (size_t i = 1; i < length; ++i) {
      if (!isdigit(static_cast<unsigned char>(name[i]))) {
        posix_reference = false;
        break;
      }
      // Saturate: any offset this large lies outside every table.
      if (offset <= INT32_MAX)
        offset = offset * 10 + (name[i] - '0');
    }
  }
  if (length > 0 && name[length - 1] == '/')
    name[--length] = '\0';
  if (!name_table_loaded)
    return name;

  if (format == ArchiveFormat::Posix && posix_reference) {
    if (offset >= name_table_size) {
      report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
      return name;
    }
    return name_table + offset;
  }
  if (format == ArchiveFormat::LongName && uid != 0) {
    // The header keeps the first 15 characters; they must agree with the
    // table entry the uid field points at.
    if (uid < 0 || uid >= name_table_size ||
        strncmp(name_table + uid, name, kShortNameLength) != 0) {
      report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
      return name;
    }
    return name_table + uid;
  }
  return name;
}

void Archive::read_name_table(const ArchiveMember *header) {
  uint64_t size = round_even(uint64_t(header->size));
  // The table can hold no more than the file: a size that claims more is
  // refused before anything is allocated for it.
  int64_t file_size = managed_size(input);
  if (file_size < 0 || header->data_offset + size > uint64_t(file_size)) {
    report_error(ArchiveError::BadArchive, "Cannot read name table: '%s'", input_name);
    return;
  }
  // One NUL more than the table keeps every entry terminated.
  char *table = static_cast<char *>(pool_alloc(&pool, uint32_t(size + 1)));
  if (managed_read_at(input, header->data_offset, table, size) != size) {
    report_error(ArchiveError::BadArchive, "Cannot read name table: '%s'", input_name);
    return;
  }
  for (uint64_t i = 0; i < size; ++i)
    if (table[i] == '/' || table[i] == '\n')
      table[i] = '\0';
  name_table = table;
  name_table_size = int32_t(size);
  name_table_loaded = true;
}

void Archive::scan_tables() {
  if (!input)
    return;
  ArchiveMember *first = read_member_header(kArchiveMagicSize);
  if (!first)
    return;
  uint64_t next = kArchiveMagicSize;
  // The symbol index is skipped without reading its data; it is rebuilt on
  // every write.
  if (strcmp(first->name, kSymbolIndexName) == 0)
    next = first->data_offset + round_even(uint64_t(first->size));
  ArchiveMember *second = read_member_header(next);
  if (!second)
    return;
  if (strcmp(second->name, kLongNameTableName) == 0 ||
      strcmp(second->name, kPosixNameTableName) == 0) {
    read_name_table(second);
    first_member_offset = second->data_offset + round_even(uint64_t(second->size));
  } else {
    first_member_offset = next;
  }
}

bool Archive::read_members() {
  if (!input)
    return false;
  if (first_member_offset == 0)
    scan_tables();
  if (first_member_offset == 0)
    return true;
  uint64_t offset = first_member_offset;
  while (ArchiveMember *member = read_member_header(offset)) {
    append_member(member);
    offset = member->data_offset + round_even(uint64_t(member->size));
  }
  return true;
}

ArchiveMember *Archive::new_member() {
  // Records need their own alignment; the pool's memory is zero-filled.
  return static_cast<ArchiveMember *>(
      pool_alloc_aligned(&pool, sizeof(ArchiveMember), alignof(ArchiveMember)));
}

void Archive::append_member(ArchiveMember *member) {
  member->prev = members_tail;
  if (members_tail)
    members_tail->next = member;
  else
    members = member;
  members_tail = member;
}

void Archive::remove_member(ArchiveMember *member) {
  if (member->prev)
    member->prev->next = member->next;
  else
    members = member->next;
  if (member->next)
    member->next->prev = member->prev;
  else
    members_tail = member->prev;
}

Archive *read_archive(const ArchiveSource &source, ArchiveErrorCallback callback,
                      bool must_exist, ArchiveOpenError *error) {
  *error = ArchiveOpenError::None;
  Archive *archive;
  if (source.bytes) {
    MANAGED_FILE *file = managed_open_bytes(source.name, source.bytes, source.size);
    archive = new Archive(source.name, file, callback);
    archive->owns_input = true;
  } else {
    archive = new Archive(source.name, nullptr, callback);
  }
  if (!archive->input || !managed_stream(archive->input)) {
    // Only a name that is not there (or a directory, which the writer then
    // refuses to replace) stands for a new archive: one that exists but
    // cannot be read would otherwise be replaced by its new members alone,
    // and a circle of symbolic links would lose one of its links.
    struct stat status;
    bool there = !source.bytes && (stat(source.name, &status) == 0
                                       ? !S_ISDIR(status.st_mode)
                                       : errno != ENOENT && errno != ENOTDIR);
    if (must_exist || there)
      *error = ArchiveOpenError::CannotOpen;
  } else if (must_exist && !archive->is_archive()) {
    *error = ArchiveOpenError::NotAnArchive;
  }
  if (*error != ArchiveOpenError::None) {
    delete archive;
    return nullptr;
  }
  archive->read_members();
  return archive;
}
