//===- diagnostics.h - Output, fatal errors and fatal signals -------------===//
//
// Normal output goes to standard output; errors go to standard error, one
// line each, beginning "  -->  error: ". Every error ends the process with
// status 1. A fatal signal deletes a half-written archive (the old one was
// never changed), prints its report, and exits with status 1.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdio>

#include "archiver/archive.h"

// The archive being worked on, for the signal handler; none until the
// archive has been opened.
extern Archive *volatile current_archive;

int print_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
int print_to(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// "  -->  error: " and the message on standard error, then exit(1).
[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The Archive's error callback: deletes the partial new archive
// (Archive::abandon), prints the text as it stands after "  -->  error: ",
// and exits with 1.
[[noreturn]] void archive_error_callback(Archive *archive, ArchiveError code, const char *text);

// Installs the fatal-signal handler for SIGILL, SIGABRT, SIGFPE, SIGSEGV and
// SIGTERM, handles SIGINT, SIGHUP and SIGQUIT as SIGTERM, and ignores SIGPIPE
// and SIGXFSZ so that a failing write takes the normal error road.
void install_signal_handlers();

[[noreturn]] void fatal_signal_handler(int signal_number);
