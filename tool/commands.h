//===- commands.h - Running the one command of a request ------------------===//
//
// Add, Replace (optionally only by newer files), Delete, Extract and Table of
// contents. Members are selected by matching their names against the base
// names of the file list, an exact name first, else ignoring letter case;
// every list entry that nothing consumed is reported at the end and sets the
// exit status.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "archive/archive.h"
#include "tool/request.h"

// Reads the request's archive with the front end's error callback. For
// Delete, Table and Extract the archive must exist and be an archive
// (otherwise the run ends with a fatal error); for Add and Replace a missing
// archive is a new one, and one that exists but cannot be read ends the run.
Archive *open_archive(const ArchiveRequest *request);

// Runs the request's command; returns unless a fatal error ends the process.
void run_command(ArchiveRequest *request, Archive *archive);

// Whether the request's command writes a new archive (Add, Replace, and
// Delete with a file list).
bool rewrites_archive(const ArchiveRequest *request);

// Appends the list entries not yet consumed whose files exist, then writes
// the archive (the Add command, and the last step of Replace).
void add_files(ArchiveRequest *request, Archive *archive);

// The path to act on for a member of the archive, consuming the list entry
// that names it; the member's own name when the list is empty; none when not
// selected. An entry selects the first member of exactly its base name that
// no earlier entry took; only when the archive has no member of exactly that
// name does it select the first member whose name matches ignoring letter
// case. The archive's members as they stand at the first call decide which.
const char *match_file_list(ArchiveRequest *request, const Archive *archive,
                            const char *member_name);

// Prints "'%s' not found" for every entry nothing consumed; returns the exit
// status: 0 when none was left, 1 otherwise.
int report_unmatched(const ArchiveRequest *request);
