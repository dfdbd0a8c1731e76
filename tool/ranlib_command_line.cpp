//===- ranlib_command_line.cpp - kvlib started as a ranlib ----------------===//

#include "tool/ranlib_command_line.h"

#include "tool/banner.h"
#include "tool/commands.h"
#include "tool/diagnostics.h"
#include "tool/gnu_tools.h"
#include "support/file_replacement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *program = "ranlib"; // as started: every message begins with it

void print_usage(FILE *stream) {
  fprintf(stream,
          "Usage: %s [options] archive...\n"
          " Generate an index to speed access to archives\n"
          " The options are:\n"
          "  @<file>                      Read options from <file>\n"
          "  -D                           Use zero for symbol map timestamp (default)\n"
          "  -U                           Accepted; the symbol map timestamp is always zero\n"
          "  -t                           Accepted; the symbol map has no timestamp to update\n"
          "  -h --help                    Print this help message\n"
          "  -v --version                 Print version information\n",
          program);
}

[[noreturn]] void usage_error() {
  print_usage(stderr);
  exit(1);
}

[[noreturn]] void show_help() {
  print_usage(stdout);
  exit(0);
}

[[noreturn]] void show_version() {
  print_version(stdout);
  exit(0);
}

// The options may stand anywhere among the archives; "--" ends them.
std::vector<std::string> parse(const std::vector<std::string> &arguments) {
  std::vector<std::string> archives;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      archives.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      show_help();
    } else if (argument == "--version") {
      show_version();
    } else if (argument.compare(0, 8, "--plugin") == 0) {
      fatal_error("option '--plugin' is not supported");
    } else if (argument[1] == '-') {
      fprintf(stderr, "%s: unrecognized option '%s'\n", program, argument.c_str());
      usage_error();
    } else {
      for (char letter : argument.substr(1)) {
        switch (letter) {
        case 'D': case 'U': case 't':
          break; // kvlib's index has no timestamp to choose or update
        case 'h':
          show_help();
        case 'v': case 'V':
          show_version();
        default:
          fprintf(stderr, "%s: invalid option -- '%c'\n", program, letter);
          usage_error();
        }
      }
    }
  }
  if (archives.empty())
    usage_error();
  return archives;
}

// One archive, as one run of kvlib's commands; its lock is given up once
// its new index is in place. An error ends the run.
int index_one(const char *name) {
  ArchiveRequest *request = new_tool_request(ArchiveCommand::Add, name, {}, nullptr);
  lock_for_replacement(name);
  Archive *archive = open_tool_archive(name, MissingArchive::RanlibError);
  current_archive = archive;
  index_archive(request, archive);
  int status = final_status(0);
  current_archive = nullptr;
  delete archive;
  unlock_for_replacement();
  return status;
}

} // namespace

int ranlib_main(int argc, char **argv) {
  program = argv[0];
  static std::string prefix = std::string(program) + ": ";
  set_error_prefix(prefix.c_str());
  std::vector<std::string> archives = parse(expand_response_files(argc, argv));
  // One archive after another, each lock given up before the next is
  // taken: two runs that lock the same archives in another order (or one
  // that names an archive twice) never wait for each other. The first
  // failure ends the run.
  for (const std::string &archive : archives)
    if (index_one(archive.c_str()) != 0)
      return 1;
  return 0;
}
