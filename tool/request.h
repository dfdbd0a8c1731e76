//===- request.h - The parsed request of one run --------------------------===//
//
// One invocation runs exactly one command on one archive. The request comes
// from the command line or from a command file named after "@" or "-@".
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/archive_format.h"

#include <cstdint>

enum class ArchiveCommand : uint32_t {
  Add = 1,
  Delete = 2,
  Replace = 4,
  Table = 8,
  Extract = 16,
};

// The archive name as given keeps at most this many characters; the rest of
// archive_name leaves room for the default extension ".lib".
inline constexpr int kArchiveNameKept = 495;

struct ArchiveRequest {
  ArchiveCommand command;
  ArchiveFormat format; // None unless a layout digit was given
  uint8_t update_newer; // u
  uint8_t print_symbols; // s
  uint8_t verbose;      // v
  uint8_t quiet;        // q
  char archive_name[500];
  char **files;         // an entry is set to none when a command consumes it
  int32_t file_count;
  int32_t file_capacity; // used only when the list comes from a command file
  // The list entries by base name, built on the first match (commands.cpp).
  struct FileListIndex *file_index;
  // How the commands speak when kvlib runs as another program (ar); none:
  // as kvlib.
  const struct CommandDialect *dialect;
};

// The entry point's parser. Returns the request, or ends the process: usage
// (status 1), a fatal error (status 1), "--toolversion" (status 0), a command
// file syntax error (status 255).
ArchiveRequest *parse_request(int argc, char **argv);

// Applies one option word to the request; may end the process.
void parse_options(ArchiveRequest *request, const char *word);

// Prints the short or full usage text on standard output and exits with 1.
[[noreturn]] void print_usage(bool full);
