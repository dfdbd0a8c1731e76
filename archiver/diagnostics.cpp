//===- diagnostics.cpp - Output, fatal errors and fatal signals -----------===//

#include "archiver/diagnostics.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

Archive *volatile current_archive = nullptr;

namespace {

constexpr char kErrorPrefix[] = "  -->  error: ";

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

} // namespace

int print_out(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = vfprintf(stdout, format, arguments);
  va_end(arguments);
  return count;
}

int print_to(FILE *stream, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int count = vfprintf(stream, format, arguments);
  va_end(arguments);
  return count;
}

void fatal_error(const char *format, ...) {
  fputs(kErrorPrefix, stderr);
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
  fputs(kErrorPrefix, stderr);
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
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void fatal_signal_handler(int signal_number) {
  // Only async-signal-safe calls from here on: the signal may have stopped
  // the program inside the C library. The partial new archive goes first;
  // the old archive was never changed.
  Archive *archive = current_archive;
  if (archive)
    archive->abandon_from_signal();
  if (is_termination_request(signal_number)) {
    write_stderr("[received a terminate signal]\n");
    _exit(1);
  }
  write_stderr("\nINTERNAL ERROR: ");
  write_stderr(describe_signal(signal_number));
  write_stderr("\n\n\n");
  write_stderr("This is a serious problem.  Please contact Customer\n"
               "Support with this message and a copy of the input file\n"
               "and help us to continue to make the tools more robust.\n\n");
  _exit(1);
}
