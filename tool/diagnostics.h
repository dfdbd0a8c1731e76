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

#include "archive/archive.h"
#include "support/file_replacement.h"
#include "support/platform.h"

// The archive being worked on, for the signal handler; none until the
// archive has been opened.
extern Archive *volatile current_archive;

// The extracted file being written, for the signal handler and the ends of
// the run: its temporary is deleted when the run ends before it is in
// place. None between files.
extern FileReplacement *volatile current_extraction;

// Normal output. When standard output's reader has gone away (a closed
// pipe), the run ends at once and quietly (end_on_closed_pipe); any other
// failure is remembered for the check at exit.
int print_out(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Sends what print_out has buffered to standard output now; a failure is
// handled as print_out handles one.
void flush_out();

// Ends the run because standard output's reader has gone away: a write of
// the archive under way is abandoned, nothing more is printed, and the
// process ends by SIGPIPE, as a program that does not ignore the signal
// would (platform::end_by_closed_pipe).
[[noreturn]] void end_on_closed_pipe();

// Has the end of the process by exit abandon a write of the archive still
// under way, and check standard output and standard error: when either
// could not be written (a full disk, an I/O error), the run ends with
// status 1, and a failure of standard output is said in one error line on
// standard error; a closed pipe ends it by SIGPIPE.
void check_output_at_exit();

// The exit status for a run that would end with status: 1 also when an
// error was reported on the way through the libraries' messages, which do
// not end the run themselves.
int final_status(int status);

// Error lines begin with prefix (which must outlive the run) instead of
// "  -->  error: ", as another program's do (such as "kvlib-ar: ").
void set_error_prefix(const char *prefix);

// "  -->  error: " and the message on standard error, then exit(1).
[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The Archive's error callback: deletes the partial new archive
// (Archive::abandon), prints the text as it stands after "  -->  error: ",
// and exits with 1.
[[noreturn]] void archive_error_callback(Archive *archive, ArchiveError code, const char *text);

// Has a lack of memory anywhere in the libraries end the run: "ERROR: out of
// memory" for the general allocator, "OUT OF MEMORY - APPLICATION ABORTED"
// for a pool, on standard error, then exit(1). The libraries only report it.
void install_out_of_memory_handler();

// Has a message of the libraries that means the run must end (a fatal or
// internal error, the error limit; the message is printed already) end it:
// by abort() where the message asked for it, by exit(1) otherwise. The
// libraries' message sink only reports it.
void install_message_end_handler();

// Installs the fatal-signal handler for every platform::FatalEvent: the
// faults (SIGILL, SIGABRT, SIGFPE, SIGSEGV and the like) and the requests
// to terminate (SIGTERM, SIGINT, SIGHUP, SIGQUIT; the console's Ctrl+C,
// Ctrl+Break and closing), and for reads of a mapping that its file no
// longer holds; a failing write takes the normal error road. A signal that
// arrives once the new archive is in place says so after its report.
void install_signal_handlers();

[[noreturn]] void fatal_signal_handler(platform::FatalEvent event);

// Reading a mapped file's part that the file no longer holds (it was cut
// short while kvlib read it; SIGBUS) ends the run like any read failure,
// with "Cannot read file: '%s'" naming the file and the temporary deleted;
// status 1. Any other such fault is a fatal internal fault.
[[noreturn]] void bus_error_handler(const void *address);
