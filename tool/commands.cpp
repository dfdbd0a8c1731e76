//===- commands.cpp - Running the one command of a request ----------------===//

#include "tool/commands.h"

#include "tool/command_dialect.h"
#include "tool/date_text.h"
#include "tool/diagnostics.h"
#include "tool/source_date.h"
#include "support/file_replacement.h"
#include "support/paths.h"
#include "support/platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// What the table of contents prints for a date it cannot tell (a negative
// date, which older versions wrote for times before 1970 and after 2038 cut
// to 32 bits alike); as wide as the text asctime gives, so the columns stay
// aligned.
constexpr char kUnknownDate[] = "(date unknown)          ";
static_assert(sizeof kUnknownDate - 1 == 24, "dates print in 24 columns");

void progress(const ArchiveRequest *request, const char *format, const char *argument) {
  if (!request->quiet)
    print_out(format, argument);
}

// kvlib shows the name given; a dialect chooses between the member's name
// and the path.
void verbose(const ArchiveRequest *request, const char *action, const char *name,
             const char *member_name, const char *path) {
  if (!request->verbose)
    return;
  if (request->dialect)
    request->dialect->verbose_line(action, member_name, path);
  else
    print_out("  ==>  %s '%s'\n", action, name);
}

// Whether the file exists (as file_exists tells), with its modification time,
// size and status; all 0 when its status cannot be read. One look answers
// all unless the name ends in a separator. A size beyond 32 bits is kept too
// large to store, so the writer refuses it instead of storing a wrapped,
// truncated size.
bool file_date_and_size(const char *path, int64_t *date, int32_t *size,
                        platform::FileStatus *status_out) {
  platform::FileStatus &status = *status_out;
  if (status_of(path, &status) != 0) {
    status = {};
    *date = 0;
    *size = 0;
    return file_exists(path);
  }
  *date = status.modified;
  *size = status.size > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(status.size);
  return true;
}

void print_symbols(const ArchiveRequest *request, const Archive *archive) {
  if (!request->print_symbols)
    return;
  for (const ArchiveSymbol *symbol = archive->symbols; symbol; symbol = symbol->next)
    print_out("  ==>  symbol defined: '%s'\n", symbol->name);
}

void build_archive(const ArchiveRequest *request, Archive *archive) {
  progress(request, "  ==>  building archive '%s'\n", archive->input_name);
  // A signal during the write ends the run without the C library's help, and
  // so without flushing its buffers: what was printed goes out now.
  flush_out();
  archive->write(request->format);
  print_symbols(request, archive);
}

void replace_members(ArchiveRequest *request, Archive *archive) {
  if (!archive->members) {
    add_files(request, archive);
    return;
  }
  for (ArchiveMember *member = archive->members; member; member = member->next) {
    const char *path = match_file_list(request, archive, member->name);
    int64_t date;
    int32_t size;
    platform::FileStatus status;
    if (!path || !file_date_and_size(path, &date, &size, &status))
      continue;
    // With u the file must be strictly newer than the member, as far as
    // the header can tell: a negative stored date is older than any file.
    if (request->update_newer && header_date(date) <= member->date)
      continue;
    verbose(request, "replace", member->name, member->name, path);
    member->file_path = path;
    member->date = stored_date(date);
    member->size = size;
    member->data_offset = 0;
    if (request->dialect)
      request->dialect->file_member(member, status);
  }
  add_files(request, archive);
}

void delete_members(ArchiveRequest *request, Archive *archive) {
  if (request->file_count == 0)
    return;
  for (ArchiveMember *member = archive->members; member; member = member->next) {
    const char *entry = match_file_list(request, archive, member->name);
    if (!entry)
      continue;
    verbose(request, "delete", member->name, member->name, entry);
    archive->remove_member(member);
  }
  build_archive(request, archive);
}

// A name read from the archive becomes a file name in the current directory
// only when it is a plain file name: anything else could write elsewhere.
void check_plain_member_name(const char *name) {
  if (name[0] == '\0')
    fatal_error("cannot extract member '%s': the name is empty", name);
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    fatal_error("cannot extract member '%s': the name is a directory, not a file", name);
  if (strpbrk(name, "/\\"))
    fatal_error("cannot extract member '%s': the name contains a directory separator", name);
}

// Writes the member to path: under a temporary name beside it, put in its
// place once whole, so that a failure leaves no partial file and an existing
// file stays as it was until its replacement is complete. A file there
// keeps its mode (and, where the process may set them, its owner and
// group), and is replaced only where it could have been opened for writing;
// a new file gets 0666 less the umask.
void extract_member(ArchiveRequest *request, Archive *archive, const ArchiveMember *member,
                    const char *path) {
  FileReplacement file;
  current_extraction = &file;
  MANAGED_FILE *output = file.create(path, FileReplacement::Existing::AsWritten);
  if (!output)
    fatal_error("cannot create '%s': %s", path, strerror(errno));
  verbose(request, "extract", path, member->name, path);
  // Straight to the file, past the stream's buffer: one write a member.
  platform::File handle = platform::stream_file(managed_stream(output));
  MANAGED_COPY_RESULT result = managed_copy(
      archive->input, member->data_offset, uint32_t(member->size), false,
      [handle](const void *bytes, size_t length) {
        return platform::write_all(handle, bytes, length);
      });
  int reason = errno;
  // Also a write from the archive's mapping that met a part the file no
  // longer holds: the archive was cut short under kvlib.
  if (result == MANAGED_COPY_READ_FAILED) {
    file.discard();
    fatal_error("cannot read '%s' from '%s': the archive ends within its data", member->name,
                archive->input_name);
  }
  if (result == MANAGED_COPY_WRITE_FAILED) {
    file.discard();
    fatal_error("cannot write '%s': %s", path, strerror(reason));
  }
  if (request->dialect && request->dialect->extracted)
    request->dialect->extracted(handle, member);
  // A failure to close is a write that did not happen, not a silently
  // short file.
  bool closed;
  if (!file.commit(&closed))
    fatal_error(closed ? "cannot create '%s': %s" : "cannot write '%s': %s", path,
                strerror(errno));
  current_extraction = nullptr;
}

// Each member goes to its own new file in one write (an archive held in
// memory gives the bytes at once).
void extract_members(ArchiveRequest *request, Archive *archive) {
  for (ArchiveMember *member = archive->members; member; member = member->next) {
    const char *path = match_file_list(request, archive, member->name);
    if (!path)
      continue;
    if (request->dialect && request->dialect->extract_under_member_name)
      path = member->name;
    // A name from the archive (with no list, or for a dialect).
    if (path == member->name)
      check_plain_member_name(path);
    extract_member(request, archive, member, path);
  }
}

void print_table(ArchiveRequest *request, Archive *archive) {
  // The time zone is read once here; local_time then converts without
  // looking at it again for every member.
  platform::prepare_local_time();
  if (!request->dialect) {
    print_out("\n      SIZE   DATE                        FILE NAME");
    print_out("\n  --------   ------------------------    -----------------\n");
  }
  for (ArchiveMember *member = archive->members; member; member = member->next) {
    if (!match_file_list(request, archive, member->name))
      continue;
    if (request->dialect) {
      request->dialect->table_line(request, member);
      continue;
    }
    // The 24 characters of asctime's form, such as "Thu Jan  1 00:00:00 1970";
    // 25 from the year 10000 on, which then takes one of the four blanks
    // before the name, so that the names stay in their column.
    char date[32];
    struct tm local;
    size_t length = member->date >= 0 && platform::local_time(member->date, &local)
                        ? format_date(local, date, sizeof date)
                        : 0;
    if (length < 24 || length > 25) {
      snprintf(date, sizeof date, "%s", kUnknownDate);
      length = 24;
    }
    print_out("  %8ld   %s%s%s\n", long(member->size), date, length == 24 ? "    " : "   ",
              member->name);
  }
}

} // namespace

// The file list's entries by base name, each name's entries in list order
// with a cursor past those already taken. An entry whose base name is the
// exact name of a member selects only members of exactly that name; any
// other entry selects members whose names match it ignoring letter case
// (folded as compare_names folds). Matching every member then costs two
// lookups each, and the first entry in list order still wins.
struct FileListIndex {
  struct Entries {
    std::vector<int32_t> indices;
    size_t next = 0;
  };
  std::unordered_map<std::string, Entries> exact;
  std::unordered_map<std::string, Entries> folded;
};

namespace {

std::string folded(const char *name) {
  std::string key(name);
  for (char &c : key)
    c = fold_name_char(c);
  return key;
}

FileListIndex *file_list_index(ArchiveRequest *request, const Archive *archive) {
  if (!request->file_index) {
    request->file_index = new FileListIndex;
    std::unordered_set<std::string> member_names;
    for (const ArchiveMember *member = archive->members; member; member = member->next)
      member_names.insert(member->name);
    for (int32_t i = 0; i < request->file_count; ++i) {
      const char *entry = request->files[i];
      if (!entry)
        continue;
      // An empty entry has no base name and matches no member.
      const char *base = base_name(entry);
      const char *name = base ? base : "";
      if (member_names.count(name))
        request->file_index->exact[name].indices.push_back(i);
      else
        request->file_index->folded[folded(name)].indices.push_back(i);
    }
  }
  return request->file_index;
}

// Takes the first entry not yet consumed (add_files consumes some too) of
// those filed under key; none when there is none.
char *take_entry(ArchiveRequest *request,
                 std::unordered_map<std::string, FileListIndex::Entries> &map,
                 const std::string &key) {
  auto found = map.find(key);
  if (found == map.end())
    return nullptr;
  FileListIndex::Entries &entries = found->second;
  while (entries.next < entries.indices.size()) {
    int32_t i = entries.indices[entries.next++];
    if (char *entry = request->files[i]) {
      request->files[i] = nullptr;
      return entry;
    }
  }
  return nullptr;
}

} // namespace

const char *match_file_list(ArchiveRequest *request, const Archive *archive,
                            const char *member_name) {
  if (request->file_count == 0)
    return member_name;
  FileListIndex *index = file_list_index(request, archive);
  // An entry of exactly the member's name first: on a file system that
  // tells foo.o from FOO.o, FOO.o must never replace member foo.o while a
  // member FOO.o exists.
  if (char *entry = take_entry(request, index->exact, member_name))
    return entry;
  return take_entry(request, index->folded, folded(member_name));
}

void add_files(ArchiveRequest *request, Archive *archive) {
  if (!archive->members && request->file_count > 0)
    progress(request, "  ==>  new archive '%s'\n", request->archive_name);
  for (int32_t i = 0; i < request->file_count; ++i) {
    char *path = request->files[i];
    int64_t date;
    int32_t size;
    platform::FileStatus status;
    if (!path || !file_date_and_size(path, &date, &size, &status))
      continue;
    ArchiveMember *member = archive->new_member();
    member->date = stored_date(date);
    member->size = size;
    member->name = base_name(path);
    member->file_path = path;
    verbose(request, "add", path, member->name, path);
    if (request->dialect)
      request->dialect->file_member(member, status);
    archive->append_member(member);
    request->files[i] = nullptr;
  }
  build_archive(request, archive);
}

Archive *open_archive(const ArchiveRequest *request) {
  // Add and Replace write a new archive where there is none.
  bool must_exist =
      request->command != ArchiveCommand::Add && request->command != ArchiveCommand::Replace;
  ArchiveOpenError error;
  Archive *archive =
      read_archive({request->archive_name}, archive_error_callback, must_exist, &error);
  if (error == ArchiveOpenError::CannotOpen)
    fatal_error("cannot open archive: '%s'", request->archive_name);
  if (error == ArchiveOpenError::NotAnArchive)
    fatal_error("'%s' is not an archive", request->archive_name);
  if (error == ArchiveOpenError::ThinArchive)
    fatal_error("'%s' is a thin archive, which kvlib does not read", request->archive_name);
  return archive;
}

bool rewrites_archive(const ArchiveRequest *request) {
  switch (request->command) {
  case ArchiveCommand::Add:
  case ArchiveCommand::Replace:
    return true;
  case ArchiveCommand::Delete:
    return request->file_count > 0;
  case ArchiveCommand::Extract:
  case ArchiveCommand::Table:
    break;
  }
  return false;
}

void run_command(ArchiveRequest *request, Archive *archive) {
  // A malformed SOURCE_DATE_EPOCH stops the commands that take member dates
  // from files before they print or write anything.
  if (request->command == ArchiveCommand::Add || request->command == ArchiveCommand::Replace)
    read_source_date_epoch();
  switch (request->command) {
  case ArchiveCommand::Add:
    add_files(request, archive);
    break;
  case ArchiveCommand::Replace:
    replace_members(request, archive);
    break;
  case ArchiveCommand::Delete:
    delete_members(request, archive);
    break;
  case ArchiveCommand::Extract:
    extract_members(request, archive);
    break;
  case ArchiveCommand::Table:
    print_table(request, archive);
    break;
  }
}

int report_unmatched(const ArchiveRequest *request) {
  int status = 0;
  for (int32_t i = 0; i < request->file_count; ++i) {
    if (!request->files[i])
      continue;
    if (request->dialect)
      request->dialect->unmatched(request, request->files[i]);
    else
      fprintf(stderr, "  -->  error: '%s' not found\n", request->files[i]);
    status = 1;
  }
  return status;
}
