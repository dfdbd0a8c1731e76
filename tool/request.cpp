//===- request.cpp - Program entry's request parser -----------------------===//

#include "tool/request.h"

#include "tool/banner.h"
#include "tool/command_file.h"
#include "tool/diagnostics.h"
#include "support/memory.h"
#include "support/paths.h"
#include "support/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tool's name in the usage text, whatever the program was started as.
constexpr char kToolName[] = "kvlib";
constexpr int32_t kFileListGrowth = 100;

ArchiveRequest *new_request() {
  auto *request = new ArchiveRequest;
  request->command = ArchiveCommand(0);
  request->format = ArchiveFormat::None;
  request->update_newer = 0;
  request->print_symbols = 0;
  request->verbose = 0;
  request->quiet = 0;
  request->archive_name[0] = '\0';
  request->files = nullptr;
  request->file_count = 0;
  request->file_capacity = 0;
  request->file_index = nullptr;
  request->dialect = nullptr;
  return request;
}

// Keeps at most 495 characters of the name and adds ".lib" when it has no
// extension.
void set_archive_name(ArchiveRequest *request, const char *name) {
  snprintf(request->archive_name, kArchiveNameKept + 1, "%s", name);
  default_extension(request->archive_name, ".lib", false);
}

void append_file(ArchiveRequest *request, char *file) {
  if (request->file_count >= request->file_capacity) {
    request->file_capacity += kFileListGrowth;
    request->files = static_cast<char **>(
        xrealloc(request->files, sizeof(char *) * size_t(request->file_capacity)));
  }
  request->files[request->file_count++] = file;
}

// The next token of a command file; none at its end. A syntax error ends the
// run with its message and the status -1.
char *next_command_token(FILE *stream) {
  std::string syntax_error;
  char *token = read_command_token(stream, &syntax_error);
  if (!syntax_error.empty()) {
    fputs(syntax_error.c_str(), stderr);
    exit(-1);
  }
  return token;
}

void parse_command_file(ArchiveRequest *request, const char *file_name) {
  // Text: a line may end in CR LF where the system writes them so.
  FILE *stream = platform::open_stream(file_name, "rt");
  if (!stream)
    fatal_error("cannot open '%s'", file_name);
  char *option_word = next_command_token(stream);
  if (!option_word)
    print_usage(false);
  char *archive = next_command_token(stream);
  if (!archive)
    print_usage(false);
  set_archive_name(request, archive);
  // The archive name is taken before the option word is looked at.
  parse_options(request, option_word);
  while (char *token = next_command_token(stream)) {
    char *file = true_case_path(token);
    if (file[0] == '-') {
      print_out("  -->  warning: option %s ignored in file list\n", file);
      continue;
    }
    append_file(request, file);
  }
  fclose(stream);
}

} // namespace

void print_usage(bool full) {
  print_banner(stdout);
  print_out("\n Syntax : %s [%s][%s][012] archive files ...\n", kToolName, "arxdt", "quvsh");
  print_out("          %s @command_file\n", kToolName);
  if (full) {
    print_out("\n Commands : (only one may be selected)");
    print_out("\n    a - Add file                   r - Replace file");
    print_out("\n    x - Extract file               d - Delete file");
    print_out("\n    t - Print table of contents\n");
    print_out("\n Options :");
    print_out("\n    q - Quiet mode - Normal status messages suppressed");
    print_out("\n    u - Update with newer files (use with 'r' command)");
    print_out("\n    s - Print symbol table contents");
    print_out("\n    v - Verbose");
    print_out("\n    h - This help\n");
    print_out("\n Output format options:");
    print_out("\n    0 - Original AR format");
    print_out("\n    1 - QV long-name format (obsolescent)");
    print_out("\n    2 - POSIX format (default for newly created files)\n\n");
  }
  exit(1);
}

void parse_options(ArchiveRequest *request, const char *word) {
  // "--version" is what users type first; it answers as "--toolversion".
  if (strcmp(word, "--toolversion") == 0 || strcmp(word, "--version") == 0) {
    print_version(stdout);
    exit(0);
  }
  uint32_t commands = 0;
  for (const char *c = word; *c; ++c) {
    switch (*c) {
    case '-':
      break;
    case 'a': case 'A':
      commands |= uint32_t(ArchiveCommand::Add);
      break;
    case 'd': case 'D':
      commands |= uint32_t(ArchiveCommand::Delete);
      break;
    case 'r': case 'R':
      commands |= uint32_t(ArchiveCommand::Replace);
      break;
    case 't': case 'T':
      commands |= uint32_t(ArchiveCommand::Table);
      break;
    case 'x': case 'X':
      commands |= uint32_t(ArchiveCommand::Extract);
      break;
    case 'u': case 'U':
      request->update_newer = 1;
      commands |= uint32_t(ArchiveCommand::Replace);
      break;
    case 'q': case 'Q':
      request->quiet = 1;
      break;
    case 's': case 'S':
      request->print_symbols = 1;
      break;
    case 'v': case 'V':
      request->verbose = 1;
      break;
    case '0':
      request->format = ArchiveFormat::Original;
      break;
    case '1':
      request->format = ArchiveFormat::LongName;
      break;
    case '2':
      request->format = ArchiveFormat::Posix;
      break;
    case 'h': case '?':
      print_usage(true);
    default:
      fatal_error("bad option '%.1s'", c);
    }
  }
  if (commands == 0)
    print_usage(false);
  // More than one distinct bit: u counts as r, so "ru" is one command.
  if (commands & (commands - 1))
    fatal_error("only one of [arxdt] allowed");
  request->command = ArchiveCommand(commands);
}

ArchiveRequest *parse_request(int argc, char **argv) {
  ArchiveRequest *request = new_request();
  if (argc < 2)
    print_usage(false);
  const char *first = argv[1];
  if (first[0] == '@') {
    parse_command_file(request, first + 1);
  } else if (first[0] == '-' && first[1] == '@') {
    parse_command_file(request, first + 2);
  } else {
    parse_options(request, first);
    if (argc < 3)
      fatal_error("must specify an archive");
    set_archive_name(request, argv[2]);
    // The file list is the rest of the argument vector; entries beginning
    // with "-" are file names here.
    request->files = argv + 3;
    request->file_count = argc - 3;
    for (int32_t i = 0; i < request->file_count; ++i)
      request->files[i] = true_case_path(request->files[i]);
  }
  return request;
}
