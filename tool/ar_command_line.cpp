//===- ar_command_line.cpp - kvlib started as an ar -----------------------===//

#include "tool/ar_command_line.h"

#include "tool/banner.h"
#include "tool/command_dialect.h"
#include "tool/commands.h"
#include "tool/date_text.h"
#include "tool/diagnostics.h"
#include "tool/gnu_tools.h"
#include "support/file_replacement.h"
#include "support/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// What the command line asked for. A process runs one command line, so the
// dialect's hooks read it from here.
struct ArOptions {
  const char *program = "ar"; // as started: every message begins with it
  char operation = 0;         // d q r s t x
  bool index = false;         // s: alone, the operation
  bool quiet_create = false;  // c
  bool update = false;        // u
  bool verbose = false;       // v
  bool deterministic = false; // D; U (the default) clears it
  bool keep_dates = false;    // o
  std::string archive;
  std::vector<std::string> files;
} options;

// The largest value a uid or gid field of six digits holds.
constexpr uint32_t kMaxOwnerField = 999999;

// The bits of a mode beside the permissions, as POSIX numbers them: every
// system's ar writes them so, whatever its own headers call them.
constexpr uint32_t kSetUserId = 04000;
constexpr uint32_t kSetGroupId = 02000;
constexpr uint32_t kSticky = 01000;
// The file type and every bit beside it: what a member's mode field keeps.
constexpr uint32_t kModeBits = 0177777;

void print_usage(FILE *stream) {
  fprintf(stream,
          "Usage: %s [-]{dqrstx}[cDosSuUv] [--format=gnu] archive-file file...\n"
          " commands:\n"
          "  d            - delete file(s) from the archive\n"
          "  q            - quick append file(s) to the archive\n"
          "  r[u]         - replace existing or insert new file(s) into the archive\n"
          "  s            - act as ranlib\n"
          "  t[v]         - display contents of the archive\n"
          "  x[o]         - extract file(s) from the archive\n"
          " command specific modifiers:\n"
          "  [D]          - use zero for timestamps and uids/gids\n"
          "  [U]          - use actual timestamps and uids/gids (default)\n"
          "  [o]          - preserve original dates\n"
          "  [u]          - only replace files that are newer than current archive contents\n"
          " generic modifiers:\n"
          "  [c]          - do not warn if the library had to be created\n"
          "  [s]          - create an archive index (cf. ranlib)\n"
          "  [S]          - accepted; the archive index is always written\n"
          "  [v]          - be verbose\n"
          "  @<file>      - read options from <file>\n"
          "  --format=gnu - the archive format (the only one written)\n"
          "  -h, --help   - display this help\n"
          "  --version    - display the version number\n",
          options.program);
}

[[noreturn]] void usage_error() {
  print_usage(stderr);
  exit(1);
}

[[noreturn]] void invalid_option(char letter) {
  fprintf(stderr, "%s: invalid option -- '%c'\n", options.program, letter);
  usage_error();
}

// What ar offers that kvlib-ar does not, by letter; none for a letter that
// ar does not know either.
const char *unsupported_letter(char letter) {
  switch (letter) {
  case 'p': return "operation 'p' (print members)";
  case 'm': return "operation 'm' (move members)";
  case 'a': case 'b': case 'i': return nullptr; // said below, with the letter
  case 'N': return "modifier 'N' (instance of a name)";
  case 'P': return "modifier 'P' (full path names)";
  case 'T': return "modifier 'T' (thin archives)";
  case 'f': return "modifier 'f' (truncated names)";
  case 'l': return "modifier 'l' (library dependencies)";
  case 'O': return "modifier 'O' (member offsets)";
  case 'V': return "modifier 'V' (version)";
  case 'M': return "option 'M' (MRI scripts)";
  case 'X': return "option 'X' (object modes)";
  default: return nullptr;
  }
}

void take_letters(const char *word) {
  for (const char *c = word; *c; ++c) {
    switch (*c) {
    case 'd': case 'q': case 'r': case 't': case 'x':
      if (options.operation && options.operation != *c)
        fatal_error("two different operation options specified");
      options.operation = *c;
      break;
    case 's': // the index is always written; alone it is the operation
      options.index = true;
      break;
    case 'S': // the index cannot be left out
      break;
    case 'c': options.quiet_create = true; break;
    case 'u': options.update = true; break;
    case 'v': options.verbose = true; break;
    case 'D': options.deterministic = true; break;
    case 'U': options.deterministic = false; break;
    case 'o': options.keep_dates = true; break;
    case 'h':
      print_usage(stdout);
      exit(0);
    case 'a': case 'b': case 'i':
      fatal_error("modifier '%c' (placing members) is not supported: new members go at the end",
                  *c);
    default:
      if (const char *what = unsupported_letter(*c))
        fatal_error("%s is not supported", what);
      invalid_option(*c);
    }
  }
}

// A long option before the archive name; *next is the argument after it,
// which some options take as their value.
void take_long_option(const std::string &option, const std::vector<std::string> &arguments,
                      size_t *next) {
  std::string name = option.substr(0, option.find('='));
  bool has_value = name.size() < option.size();
  if (name == "--help") {
    print_usage(stdout);
    exit(0);
  }
  if (name == "--version") {
    print_version(stdout);
    exit(0);
  }
  if (name == "--format" || name == "--plugin" || name == "--target" || name == "--output" ||
      name == "--record-libdeps") {
    std::string value = has_value ? option.substr(name.size() + 1)
                        : *next < arguments.size() ? arguments[(*next)++]
                                                   : "";
    if (name != "--format")
      fatal_error("option '%s' is not supported", name.c_str());
    if (value != "gnu")
      fatal_error("archive format '%s' is not supported: %s writes the gnu format",
                  value.c_str(), options.program);
    return;
  }
  if (name == "--thin")
    fatal_error("option '--thin' (thin archives) is not supported");
  fprintf(stderr, "%s: unrecognized option '%s'\n", options.program, option.c_str());
  usage_error();
}

// The key and the options come first (dashed words may be several), then
// the archive, then the member files.
void parse(const std::vector<std::string> &arguments) {
  if (arguments.empty())
    usage_error();
  size_t i = 0;
  bool have_key = false;
  while (i < arguments.size()) {
    const std::string &argument = arguments[i];
    if (argument.compare(0, 2, "--") == 0 && argument.size() > 2) {
      ++i;
      take_long_option(argument, arguments, &i);
    } else if (argument.size() > 1 && argument[0] == '-') {
      take_letters(argument.c_str() + 1);
      have_key = true;
      ++i;
    } else if (!have_key) {
      take_letters(argument.c_str());
      have_key = true;
      ++i;
    } else {
      break;
    }
  }
  if (!options.operation && options.index)
    options.operation = 's';
  if (!options.operation) {
    if (!have_key)
      usage_error();
    fatal_error("no operation specified");
  }
  if (i >= arguments.size())
    usage_error();
  options.archive = arguments[i++];
  options.files.assign(arguments.begin() + ptrdiff_t(i), arguments.end());
}

// --- the dialect: how the commands speak and what members carry ---

void verbose_line(const char *action, const char *member_name, const char *path) {
  if (strcmp(action, "extract") == 0)
    print_out("x - %s\n", member_name);
  else
    print_out("%c - %s\n", action[0], path); // add, replace, delete
}

// The nine permission characters of a mode, as ls shows them.
void mode_text(uint32_t mode, char (&text)[10]) {
  const char *letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    text[i] = mode & (0400u >> i) ? letters[i] : '-';
  text[9] = '\0';
  if (mode & kSetUserId)
    text[2] = text[2] == 'x' ? 's' : 'S';
  if (mode & kSetGroupId)
    text[5] = text[5] == 'x' ? 's' : 'S';
  if (mode & kSticky)
    text[8] = text[8] == 'x' ? 't' : 'T';
}

void table_line(const ArchiveRequest *request, const ArchiveMember *member) {
  if (!request->verbose) {
    print_out("%s\n", member->name);
    return;
  }
  char mode[10];
  mode_text(member->mode, mode);
  // ctime's month, day, hours and minutes, and year.
  char date[40];
  struct tm converted;
  if (!platform::local_time(member->date, &converted) ||
      format_short_date(converted, date, sizeof date) == 0)
    snprintf(date, sizeof date, "(date unknown)");
  print_out("%s %lu/%lu %6ld %s %s\n", mode, (unsigned long)member->uid,
            (unsigned long)member->gid, long(member->size), date, member->name);
}

void unmatched(const ArchiveRequest *request, const char *entry) {
  // Only a file that went away after the check in ar_main reaches here for
  // r and q.
  if (request->command == ArchiveCommand::Add || request->command == ArchiveCommand::Replace)
    fprintf(stderr, "%s: %s: No such file or directory\n", options.program, entry);
  else
    fprintf(stderr, "no entry %s in archive\n", entry);
}

void file_member(ArchiveMember *member, const platform::FileStatus &status) {
  if (options.deterministic) {
    member->date = 0;
    member->uid = member->gid = 0;
    member->mode = 0644;
    return;
  }
  // An id too long for its six digits is not cut to a wrong one.
  member->uid = status.uid <= kMaxOwnerField ? status.uid : 0;
  member->gid = status.gid <= kMaxOwnerField ? status.gid : 0;
  member->mode = status.mode & kModeBits;
}

void extracted(platform::File file, const ArchiveMember *member) {
  if (!options.keep_dates)
    return; // the file keeps the time it was written, as ar leaves it
  platform::set_modified_time(file, member->date);
}

constexpr CommandDialect kArDialect = {verbose_line, table_line, unmatched,
                                       file_member,  extracted,  true};

ArchiveCommand command_of(char operation) {
  switch (operation) {
  case 'd': return ArchiveCommand::Delete;
  case 'q': return ArchiveCommand::Add;
  case 'r': return ArchiveCommand::Replace;
  case 't': return ArchiveCommand::Table;
  case 'x': return ArchiveCommand::Extract;
  default: return ArchiveCommand::Add; // s: the index is written as by q with no files
  }
}

// ar adds nothing when one of the files is missing: each is checked before
// anything is written.
void check_files_exist() {
  for (const std::string &file : options.files) {
    platform::FileStatus status;
    if (!platform::file_status(file.c_str(), &status))
      fatal_error("%s: %s", file.c_str(), strerror(errno));
    if (status.directory)
      fatal_error("%s: %s", file.c_str(), strerror(EISDIR));
  }
}

} // namespace

int ar_main(int argc, char **argv) {
  options.program = argv[0];
  static std::string prefix = std::string(options.program) + ": ";
  set_error_prefix(prefix.c_str());
  parse(expand_response_files(argc, argv));
  char operation = options.operation;
  const char *name = options.archive.c_str();
  bool adds = operation == 'q' || operation == 'r';
  if (adds)
    check_files_exist();

  ArchiveRequest *request =
      new_tool_request(command_of(operation), name, options.files, &kArDialect);
  request->verbose = options.verbose;
  request->update_newer = operation == 'r' && options.update;
  // Archives that ar edits are written in its layout; s, like ranlib, keeps
  // the layout it finds.
  request->format = operation == 's' ? ArchiveFormat::None : ArchiveFormat::Posix;

  // Writers take turns on an archive, as in kvlib's own command line.
  if (adds || operation == 's' || (operation == 'd' && !options.files.empty()))
    lock_for_replacement(name);
  MissingArchive missing = adds                ? MissingArchive::New
                           : operation == 's' ? MissingArchive::RanlibError
                                              : MissingArchive::ArError;
  Archive *archive = open_tool_archive(name, missing);
  current_archive = archive;
  if (adds && !archive->input && !options.quiet_create)
    fprintf(stderr, "%s: creating %s\n", options.program, name);

  if (operation == 's' || (adds && options.files.empty()))
    index_archive(request, archive);
  else
    run_command(request, archive);
  return final_status(report_unmatched(request));
}
