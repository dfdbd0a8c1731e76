//===- diagnostics.cpp - Output, fatal errors and fatal signals -----------===//

#include "archiver/diagnostics.h"

#include "support/user_msg.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

Archive *volatile current_archive = nullptr;
FileReplacement *volatile current_extraction = nullptr;

namespace {

// What every error line begins with: kvlib's own, or the program's name.
const char *error_prefix = "  -->  error: ";

// Writes a fixed text to standard error without stdio: safe in a handler.
void write_stderr(const char *text) {
  size_t length = strlen(text);
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= size_t(written);
  }
}

const char *describe_signal(int signal_number) {
  switch (signal_number) {
  case SIGILL:
    return "executed an illegal instruction";
  case SIGFPE:
    return "received a floating point exception";
  case SIGSEGV:
    return "experienced a segmentation fault";
  case SIGABRT:
    return "aborted";
  default:
    return "experienced a fatal internal fault";
  }
}

bool is_termination_request(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGINT || signal_number == SIGHUP ||
         signal_number == SIGQUIT;
}

// Ends the process by SIGPIPE, which kvlib otherwise ignores so that a
// failing write of the archive takes the error road.
[[noreturn]] void end_by_sigpipe() {
  delete_replacement_lock_file();
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  raise(SIGPIPE);
  _exit(1); // not reached: the signal ends the process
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
  int reason = errno;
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
    _exit(1);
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

void flush_out() {
  if (fflush(stdout) != 0)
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

void install_signal_handlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = [](int signal_number) { fatal_signal_handler(signal_number); };
  // While the handler runs every other signal waits: the handler is entered
  // once and finishes its work on the files.
  sigfillset(&action.sa_mask);
  for (int signal_number : {SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    sigaction(signal_number, &action, nullptr);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = [](int signal_number, siginfo_t *info, void *) {
    bus_error_handler(signal_number, info);
  };
  sigaction(SIGBUS, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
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
  _exit(1);
}

} // namespace

void fatal_signal_handler(int signal_number) {
  // Only async-signal-safe calls from here on: the signal may have stopped
  // the program inside the C library. The partial new archive goes first;
  // the old archive was never changed. So does a partly extracted file.
  Archive *archive = abandon_files_from_signal();
  if (is_termination_request(signal_number)) {
    write_stderr("[received a terminate signal]\n");
    end_after_report(archive);
  }
  write_stderr("\nINTERNAL ERROR: ");
  write_stderr(describe_signal(signal_number));
  write_stderr("\n\n\n");
  write_stderr("This is a serious problem.  Please contact Customer\n"
               "Support with this message and a copy of the input file\n"
               "and help us to continue to make the tools more robust.\n\n");
  end_after_report(archive);
}

void bus_error_handler(int signal_number, siginfo_t *info) {
  // Raised by the system (not sent by another process) for an address in a
  // file's mapping: that part of the file is gone, cut short by another
  // program while kvlib read it. It ends the run as any read failure does.
  const char *name = info && info->si_code > 0 ? managed_mapped_name(info->si_addr) : nullptr;
  if (!name)
    fatal_signal_handler(signal_number);
  Archive *archive = abandon_files_from_signal();
  write_stderr(error_prefix);
  write_stderr("Cannot read file: '");
  write_stderr(name);
  write_stderr("'\n");
  end_after_report(archive);
}
