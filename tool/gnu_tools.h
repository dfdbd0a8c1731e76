//===- gnu_tools.h - What the ar and ranlib command lines share -----------===//
//
// kvlib started as kvlib-ar or kvlib-ranlib reads its arguments as GNU's
// tools do (with "@file" response files), names itself as it was started
// in every message, and writes archives whose member headers carry each
// member's mode and owner.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/archive.h"
#include "tool/request.h"

#include <string>
#include <vector>

// Splits the text of a response file into arguments: white space separates
// them; single and double quotes group text (the quotes go); a backslash
// takes the next character as it is, inside quotes too, a newline included.
// A text of white space alone holds no argument; "" is an empty one.
std::vector<std::string> split_response_text(const std::string &text);

// The arguments after the program name, each "@file" replaced by the
// arguments its file holds, which are looked at again for "@file"s of their
// own. An "@file" whose file cannot be read stays as it is; one that names
// a directory, or the 2000th "@file", ends the run with an error.
std::vector<std::string> expand_response_files(int argc, char **argv);

// A request for one of kvlib's commands on the archive with these files,
// quiet (the personalities print their own lines), with dialect.
ArchiveRequest *new_tool_request(ArchiveCommand command, const char *archive,
                                 const std::vector<std::string> &files,
                                 const CommandDialect *dialect);

// What a missing archive is.
enum class MissingArchive {
  New,         // a new archive, written by the command
  ArError,     // an error: "name: No such file or directory"
  RanlibError, // an error: "'name': No such file"
};

// Reads the archive for one of the personalities' commands, its member
// headers to be written with their modes and owners. Ends the run with the
// tools' message when it cannot be had: missing (as missing says), not
// readable, or not an archive ("name: file format not recognized").
Archive *open_tool_archive(const char *name, MissingArchive missing);

// Gives the archive kvlib's index: the archive is written again, unless a
// write would give exactly the bytes it holds.
void index_archive(ArchiveRequest *request, Archive *archive);
