//===- archive_reader.cpp - Reading an existing archive -------------------===//
//
// Checks the global header, finds the symbol index and the name table, loads
// the name table and reads every ordinary member header into the member
// list. Member data stays in the file; each member remembers where it lies.
//
// Each name field says by its form how it is to be read, whoever wrote the
// archive: "name/" (and a "<filenames>/" entry checked through the uid
// field), "/" and digits for an entry of the "//" table, "#1/" and digits
// for a BSD long name at the start of the member's data, a BSD short name
// without the "/". A field that refers to a name that is not there, or that
// begins with "/" in any other way, is an error: the archive cannot be
// listed or rewritten with a name made up for the member.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "archive/archive_writer.h"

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

// The mode field: leading blanks, then octal digits; 0 when it holds none
// or more than a mode's bits.
uint32_t parse_mode_field(const char *field, size_t width) {
  size_t i = 0;
  while (i < width && field[i] == ' ')
    ++i;
  uint32_t mode = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
    mode = mode * 8 + uint32_t(field[i] - '0');
  return mode <= 0177777 ? mode : 0;
}

// Opens an archive for reading, held in memory when it is a regular file.
// A directory opens for reading but is no archive, and must never be
// replaced as one: it gives none.
MANAGED_FILE *open_archive_file(const char *name) {
  platform::FileStatus status;
  if (platform::file_status(name, &status) && status.directory)
    return nullptr;
  return managed_open_read(name);
}

// Reads the decimal digits of text[0, length) into a value that saturates:
// any value this large lies outside every table and member. False when a
// character is not a digit, or there is none.
bool parse_digits(const char *text, size_t length, int64_t *value) {
  *value = 0;
  if (length == 0)
    return false;
  for (size_t i = 0; i < length; ++i) {
    if (!isdigit(static_cast<unsigned char>(text[i])))
      return false;
    if (*value <= INT32_MAX)
      *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// The field without its trailing blanks: its length.
size_t trimmed_length(const char *field) {
  size_t length = strnlen(field, sizeof(ArchiveHeaderFields::name));
  while (length > 0 && field[length - 1] == ' ')
    --length;
  return length;
}

// "#1/" and digits: a BSD long name.
bool is_bsd_long_name(const char *field) {
  size_t length = trimmed_length(field);
  size_t prefix = sizeof kBsdLongNamePrefix - 1;
  int64_t digits;
  return length > prefix && memcmp(field, kBsdLongNamePrefix, prefix) == 0 &&
         parse_digits(field + prefix, length - prefix, &digits);
}

// The BSD layout's symbol indexes: 32- and 64-bit, sorted or not.
bool is_bsd_index_name(const char *name) {
  return strcmp(name, "__.SYMDEF") == 0 || strcmp(name, "__.SYMDEF SORTED") == 0 ||
         strcmp(name, "__.SYMDEF_64") == 0 || strcmp(name, "__.SYMDEF_64 SORTED") == 0;
}

// Whether the archive begins with the thin archive's magic.
bool is_thin_archive(MANAGED_FILE *input) {
  char magic[kArchiveMagicSize];
  return managed_read_at(input, 0, magic, sizeof magic) == sizeof magic &&
         memcmp(magic, kThinArchiveMagic, kArchiveMagicSize) == 0;
}

} // namespace

Archive::Archive(const char *name, MANAGED_FILE *file, ArchiveErrorCallback callback)
    : input(file), owns_input(false), input_name(nullptr), format(ArchiveFormat::None),
      first_member_offset(0), pool{}, members(nullptr), members_tail(nullptr),
      name_table_loaded(false), name_table(nullptr), name_table_size(0), symbols(nullptr),
      symbols_tail(nullptr), symbol_count(0), symbol_index_size(0), new_name_table_size(0),
      output_name(nullptr), output(nullptr), error_callback(callback),
      writer_(new ArchiveWriter(*this)) {
  pool_create(&pool, kPoolBlockSize, "", 0);
  input_name = pool_copy_string(&pool, name, strlen(name));
  if (!file) {
    input = open_archive_file(name);
    owns_input = true;
  }
}

Archive::~Archive() {
  // A write that did not finish leaves no temporary; the old archive is
  // closed after it. (The writer's state stays to the end: a signal handler
  // may still ask replaced().)
  output = nullptr;
  writer_->replacement.discard();
  if (input && owns_input)
    managed_close(input);
  input = nullptr;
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
  char magic[kArchiveMagicSize];
  return input && managed_read_at(input, 0, magic, sizeof magic) == sizeof magic &&
         memcmp(magic, kArchiveMagic, kArchiveMagicSize) == 0;
}

ArchiveMember *Archive::read_member_header(uint64_t offset, uint64_t *end) {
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
  // A BSD long name is an ordinary member's, whatever it reads; the tables
  // are named in the field itself.
  int64_t name_length = 0;
  bool bsd_long_name = is_bsd_long_name(field);
  const char *name = bsd_long_name ? read_bsd_name(field, offset + kHeaderSize, size, &name_length)
                                   : resolve_member_name(field, long(uid));
  if (!name)
    return nullptr;
  bool table = !bsd_long_name && is_table_name(name);
  if (table && strcmp(name, kLongNameTableName) == 0)
    format = ArchiveFormat::LongName;
  else if (table && strcmp(name, kPosixNameTableName) == 0)
    format = ArchiveFormat::Posix;

  if (!table && (!date_converts || !uid_converts)) {
    report_error(ArchiveError::BadArchive, "Corrupt member header: '%s'", input_name);
    return nullptr;
  }
  ArchiveMember *member = new_member();
  member->name = name;
  member->date = date; // as stored, also a negative date older versions wrote
  member->size = int32_t(size - name_length);
  member->data_offset = offset + kHeaderSize + uint64_t(name_length);
  if (end)
    *end = offset + kHeaderSize + round_even(uint64_t(size));
  // The owner as the header gives it; the LongName layout's uid field holds
  // a name's offset instead.
  int64_t gid = 0;
  if (format != ArchiveFormat::LongName && uid > 0 && uid <= UINT32_MAX)
    member->uid = uint32_t(uid);
  if (parse_decimal_field(header.gid, sizeof header.gid, &gid) && gid > 0 && gid <= UINT32_MAX)
    member->gid = uint32_t(gid);
  member->mode = parse_mode_field(header.mode, sizeof header.mode);
  return member;
}

const char *Archive::read_bsd_name(const char *field, uint64_t data_offset, int64_t size,
                                   int64_t *length) {
  size_t prefix = sizeof kBsdLongNamePrefix - 1;
  int64_t name_length = 0;
  parse_digits(field + prefix, trimmed_length(field) - prefix, &name_length);
  // The name lies inside the member's data, and the data inside the file:
  // a length that claims more cannot be followed.
  int64_t file_size = managed_size(input);
  if (name_length > size || file_size < 0 ||
      data_offset + uint64_t(name_length) > uint64_t(file_size)) {
    report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
    return nullptr;
  }
  // The pool's memory is zero-filled: the name ends at its first NUL, or
  // one byte behind the bytes read.
  char *name = static_cast<char *>(pool_alloc(&pool, uint32_t(name_length + 1)));
  if (managed_read_at(input, data_offset, name, uint64_t(name_length)) != uint64_t(name_length)) {
    report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
    return nullptr;
  }
  *length = name_length;
  return name;
}

const char *Archive::resolve_member_name(const char *field, long uid) {
  // The 16 bytes of the field alone hold the name; trailing blanks go.
  size_t length = trimmed_length(field);
  char *name = pool_copy_string(&pool, field, length);
  if (is_table_name(name))
    return name;

  // Beginning with "/", a field can only be "/" and digits referring to an
  // entry of a loaded "//" table. No layout begins a name so: a file's base
  // name holds no "/", and the other layouts end it with one or hold none.
  if (name[0] == '/') {
    int64_t offset = 0;
    if (!parse_digits(name + 1, length - 1, &offset) || format != ArchiveFormat::Posix ||
        !name_table_loaded || offset >= name_table_size) {
      report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
      return nullptr;
    }
    return name_table + offset;
  }
  if (length > 0 && name[length - 1] == '/')
    name[--length] = '\0';
  if (name_table_loaded && format == ArchiveFormat::LongName && uid != 0) {
    // The header keeps the first 15 characters; they must agree with the
    // table entry the uid field points at.
    if (uid < 0 || uid >= name_table_size ||
        strncmp(name_table + uid, name, kShortNameLength) != 0) {
      report_error(ArchiveError::BadArchive, "Corrupt member name: '%s'", input_name);
      return nullptr;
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

bool Archive::is_first_bsd_index(const ArchiveMember *first) {
  if (!is_bsd_index_name(first->name))
    return false;
  // Named the BSD way: "__.SYMDEF/" is a member of that name in the other
  // layouts.
  char field[sizeof(ArchiveHeaderFields::name)];
  if (managed_read_at(input, kArchiveMagicSize, field, sizeof field) != sizeof field)
    return false;
  size_t length = strlen(first->name);
  return memcmp(field, kBsdLongNamePrefix, sizeof kBsdLongNamePrefix - 1) == 0 ||
         length >= sizeof field || field[length] == ' ';
}

void Archive::scan_tables() {
  if (!input)
    return;
  uint64_t end = 0;
  ArchiveMember *first = read_member_header(kArchiveMagicSize, &end);
  if (!first)
    return;
  uint64_t next = kArchiveMagicSize;
  // The symbol index is skipped without reading its data; it is rebuilt on
  // every write.
  if (strcmp(first->name, kSymbolIndexName) == 0 || strcmp(first->name, kSymbolIndex64Name) == 0 ||
      is_first_bsd_index(first))
    next = end;
  ArchiveMember *second = read_member_header(next, &end);
  if (!second)
    return;
  if (strcmp(second->name, kLongNameTableName) == 0 ||
      strcmp(second->name, kPosixNameTableName) == 0) {
    read_name_table(second);
    first_member_offset = end;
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
  uint64_t end = 0;
  while (ArchiveMember *member = read_member_header(offset, &end)) {
    append_member(member);
    offset = end;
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
  if (!managed_readable(archive->input)) {
    // Only a name that is not there (or a directory, which the writer then
    // refuses to replace) stands for a new archive: one that exists but
    // cannot be read would otherwise be replaced by its new members alone,
    // and a circle of symbolic links would lose one of its links.
    platform::FileStatus status;
    bool there = !source.bytes && (platform::file_status(source.name, &status)
                                       ? !status.directory
                                       : errno != ENOENT && errno != ENOTDIR);
    if (must_exist || there)
      *error = ArchiveOpenError::CannotOpen;
  } else if (is_thin_archive(archive->input)) {
    *error = ArchiveOpenError::ThinArchive;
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
