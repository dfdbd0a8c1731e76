//===- diagnostics.cpp - Output, fatal errors and fatal signals -----------===//

#include "tool/diagnostics.h"

#include "support/memory.h"
#include "support/user_msg.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

Archive *volatile current_archive = nullptr;
FileReplacement *volatile current_extraction = nullptr;

namespace {

// What every error line begins with: kvlib's own, or the program's name.
const char *error_prefix = "  -->  error: ";

// Writes a fixed text to standard error without stdio: safe in a handler.
void write_stderr(const char *text) { platform::write_error_text(text); }

const char *describe_fault(platform::FatalEvent event) {
  switch (event) {
  case platform::FatalEvent::IllegalInstruction:
    return "executed an illegal instruction";
  case platform::FatalEvent::FloatingPoint:
    return "received a floating point exception";
  case platform::FatalEvent::SegmentationFault:
    return "experienced a segmentation fault";
  case platform::FatalEvent::Abort:
    return "aborted";
  default:
    return "experienced a fatal internal fault";
  }
}

// Ends the process as one whose standard output's reader went away
// (SIGPIPE, which kvlib otherwise ignores so that a failing write of the
// archive takes the error road). This end passes by exit's handlers: the
// writers' lock file goes first.
[[noreturn]] void end_by_sigpipe() {
  delete_replacement_lock_file();
  platform::end_by_closed_pipe();
}

// Gives up the files being written: the archive's temporary, and the
// temporary of an extracted file. Not from a signal handler.
void abandon_files() {
  if (Archive *archive = current_archive)
    archive->abandon();
  if (FileReplacement *file = current_extraction) {
    file->discard();
    current_extraction = nullptr;
  }
}

// Why the first write to standard output that failed did so; 0 when none
// failed through print_out.
int stdout_failure = 0;

// A write to standard output just failed, errno telling why. The output is
// buffered, so this is where the texts reach the file or pipe, long before
// the end of the run.
void note_output_failure() {
  int reason = platform::stdout_write_error(errno);
  if (reason == EPIPE)
    end_on_closed_pipe();
  if (stdout_failure == 0)
    stdout_failure = reason;
}

// At exit. A write of the archive still under way is abandoned: the run
// ended in its middle (the message sink ends it on a fatal error or after
// too many errors), and no temporary may stay behind. Then the last
// buffered output goes out: a failure to write either stream ends the run
// with status 1 (what cannot be written to standard error cannot be said
// there either).
void finish_at_exit() {
  abandon_files();
  bool out_failed = ferror(stdout) != 0;
  int reason = stdout_failure;
  if (fflush(stdout) != 0) {
    out_failed = true;
    reason = errno;
  }
  if (out_failed)
    reason = platform::stdout_write_error(reason);
  // The archive is written or left as it was by now: a reader that has
  // gone away leaves only the quiet end.
  if (out_failed && reason == EPIPE)
    end_by_sigpipe();
  if (out_failed) {
    if (reason != 0)
      fprintf(stderr, "%swrite error on standard output: %s\n", error_prefix, strerror(reason));
    else
      fprintf(stderr, "%swrite error on standard output\n", error_prefix);
  }
  bool err_failed = fflush(stderr) != 0 || ferror(stderr) != 0;
  if (out_failed || err_failed)
    platform::end_process(1);
}

} // namespace

int print_out(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = vfprintf(stdout, format, arguments);
  va_end(arguments);
  if (count < 0)
    note_output_failure();
  return count;
}

// A stream's flush can succeed with its error flag set (the Windows C
// runtime's, after a write to a closed pipe): both are asked.
void flush_out() {
  if (fflush(stdout) != 0 || ferror(stdout))
    note_output_failure();
}

void end_on_closed_pipe() {
  abandon_files();
  end_by_sigpipe();
}

void check_output_at_exit() { atexit(finish_at_exit); }

void set_error_prefix(const char *prefix) { error_prefix = prefix; }

int final_status(int status) {
  return status == 0 && user_msg()->get_error_count() > 0 ? 1 : status;
}

void fatal_error(const char *format, ...) {
  fputs(error_prefix, stderr);
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stderr, format, arguments);
  va_end(arguments);
  fputc('\n', stderr);
  exit(1);
}

void archive_error_callback(Archive *archive, ArchiveError, const char *text) {
  archive->abandon();
  // The text is finished already; it is never used as a format again.
  fputs(error_prefix, stderr);
  fputs(text, stderr);
  fputc('\n', stderr);
  exit(1);
}

namespace {

[[noreturn]] void end_out_of_memory(OutOfMemory what) {
  fputs(what == OutOfMemory::Pool ? "OUT OF MEMORY - APPLICATION ABORTED\n"
                                  : "ERROR: out of memory\n",
        stderr);
  exit(1);
}

// exit(1) passes by exit's handlers, which abandon a write under way and
// delete an extraction's temporary; abort() passes by the fatal-signal
// handler, once installed.
[[noreturn]] void end_on_message(bool abort_on_exit) {
  if (abort_on_exit)
    abort();
  exit(1);
}

} // namespace

void install_out_of_memory_handler() { set_out_of_memory_handler(end_out_of_memory); }

void install_message_end_handler() { user_msg()->set_end_handler(end_on_message); }

void install_signal_handlers() {
  // While a handler runs every other such event waits: the handler is
  // entered once and finishes its work on the files.
  platform::install_fatal_handlers(fatal_signal_handler, bus_error_handler);
}

namespace {

// abandon_files for a signal handler, and the writers' lock file goes too;
// returns the archive.
Archive *abandon_files_from_signal() {
  Archive *archive = current_archive;
  if (archive)
    archive->abandon_from_signal();
  if (FileReplacement *file = current_extraction)
    file->discard_from_signal();
  delete_replacement_lock_file();
  return archive;
}

// After the report of a signal: once the new archive is in place the old
// one is gone, and the report must not leave it to be thought restored.
[[noreturn]] void end_after_report(const Archive *archive) {
  if (archive && archive->replaced()) {
    write_stderr("  ==>  the new archive '");
    write_stderr(archive->output_name);
    write_stderr("' is in place\n");
  }
  platform::end_process(1);
}

} // namespace

void fatal_signal_handler(platform::FatalEvent event) {
  // Only async-signal-safe calls from here on: the signal may have stopped
  // the program inside the C library. The partial new archive goes first;
  // the old archive was never changed. So does a partly extracted file.
  Archive *archive = abandon_files_from_signal();
  if (event == platform::FatalEvent::TerminationRequest) {
    write_stderr("[received a terminate signal]\n");
    end_after_report(archive);
  }
  write_stderr("\nINTERNAL ERROR: ");
  write_stderr(describe_fault(event));
  write_stderr("\n\n\n");
  write_stderr("This is a serious problem.  Please contact Customer\n"
               "Support with this message and a copy of the input file\n"
               "and help us to continue to make the tools more robust.\n\n");
  end_after_report(archive);
}

void bus_error_handler(const void *address) {
  // An address in a file's mapping: that part of the file is gone, cut
  // short by another program while kvlib read it. It ends the run as any
  // read failure does.
  const char *name = managed_mapped_name(address);
  if (!name)
    fatal_signal_handler(platform::FatalEvent::OtherFault);
  Archive *archive = abandon_files_from_signal();
  write_stderr(error_prefix);
  write_stderr("Cannot read file: '");
  write_stderr(name);
  write_stderr("'\n");
  end_after_report(archive);
}
