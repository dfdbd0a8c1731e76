//===- user_msg.cpp - The process-wide message sink ------------------------===//

#include "support/user_msg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The size of the buffer a message is formatted into, prefix included.
constexpr int kMessageBuffer = 4096;
// Longest printed line; longer messages are broken at a blank.
constexpr size_t kLineWidth = 78;

// The label printed in front of a message of severity, or null when the
// severity is not one USER_MSG knows.
const char *prefix_for(unsigned severity) {
  switch (severity) {
  case USER_MSG::kDebug:
    return ">>   debug: ";
  case USER_MSG::kRemark:
    return ">>  remark: ";
  case USER_MSG::kError:
    return ">>   error: ";
  case USER_MSG::kUsage:
    return ">>   usage: ";
  case USER_MSG::kApplicationError:
    return ">> application error: ";
  case USER_MSG::kFatal:
    return ">> fatal error: ";
  case USER_MSG::kInternalError:
    return ">> internal error: ";
  default:
    if (severity >= USER_MSG::kWarning1 && severity <= USER_MSG::kWarningOther)
      return ">> warning: ";
    return nullptr;
  }
}

void put_text(FILE *stream, const char *text, size_t length) {
  fwrite(text, 1, length, stream);
}

// Prints line (prefix and text) broken into lines of at most 78 characters at
// blanks; the later lines are indented by the prefix's width. A stretch
// without a blank is printed whole rather than cut inside a word.
void print_wrapped(FILE *stream, const char *line, size_t indent) {
  const std::string blanks(indent, ' ');
  const char *rest = line;
  bool first = true;
  for (;;) {
    size_t length = strlen(rest);
    size_t width = first ? kLineWidth : kLineWidth - indent;
    if (!first)
      put_text(stream, blanks.data(), blanks.size());
    if (length <= width) {
      put_text(stream, rest, length);
      fputc('\n', stream);
      return;
    }
    size_t blank = width;
    while (blank > 0 && rest[blank] != ' ')
      --blank;
    if (blank == 0) {
      put_text(stream, rest, length);
      fputc('\n', stream);
      return;
    }
    put_text(stream, rest, blank);
    fputc('\n', stream);
    rest += blank + 1;
    first = false;
  }
}

} // namespace

USER_MSG::USER_MSG() = default;
USER_MSG::~USER_MSG() = default;

USER_MSG::EndHandler USER_MSG::set_end_handler(EndHandler handler) {
  EndHandler previous = end_handler_;
  end_handler_ = handler;
  return previous;
}

void USER_MSG::end_run(bool abort_on_exit) {
  if (end_handler_)
    end_handler_(abort_on_exit);
}

void USER_MSG::set_threshold(int level) { threshold_ = level; }

void USER_MSG::set_warning_level(int level) {
  // Without a handler to end the run, a bad level leaves the threshold be.
  if (level < 1 || level > 5) {
    report_message(kInternalError, "invalid warning level %d", 31 + level);
    return;
  }
  threshold_ = 31 + level;
}

void USER_MSG::set_error_limit(int limit) { error_limit_ = limit; }
int USER_MSG::get_error_count() { return error_count_; }
int USER_MSG::get_threshold() { return threshold_; }

#define KV_FORWARD(severity)                                                   \
  do {                                                                         \
    va_list arguments;                                                         \
    va_start(arguments, format);                                               \
    message((severity), arguments, format, false);                             \
    va_end(arguments);                                                         \
  } while (0)

void USER_MSG::debug(const char *format, ...) { KV_FORWARD(kDebug); }
void USER_MSG::continuation(const char *format, ...) { KV_FORWARD(kContinuation); }
void USER_MSG::remark(const char *format, ...) { KV_FORWARD(kRemark); }

void USER_MSG::warning(int level, const char *format, ...) {
  if (level < 1 || level > 5) {
    report_message(kInternalError, "invalid warning level %d", level);
    return; // the warning itself has no severity to be printed with
  }
  KV_FORWARD(31u + static_cast<unsigned>(level));
}

void USER_MSG::error(const char *format, ...) { KV_FORWARD(kError); }
void USER_MSG::application_error(const char *format, ...) { KV_FORWARD(kApplicationError); }
void USER_MSG::fatal(const char *format, ...) { KV_FORWARD(kFatal); }
void USER_MSG::usage(const char *format, ...) { KV_FORWARD(kUsage); }

void USER_MSG::internal_error(const char *where, const char *format, ...) {
  // where names a place in the code, not a format: its "%" are doubled so
  // that only format's conversions consume arguments.
  std::string combined;
  for (const char *p = where ? where : ""; *p; ++p) {
    combined += *p;
    if (*p == '%')
      combined += '%';
  }
  combined += ": ";
  combined += format;
  va_list arguments;
  va_start(arguments, format);
  message(kInternalError, arguments, combined.c_str(), false);
  va_end(arguments);
}

void USER_MSG::report_message(unsigned severity, const char *format, ...) {
  KV_FORWARD(severity);
}

#undef KV_FORWARD

void USER_MSG::message(unsigned severity, va_list arguments, const char *format,
                       bool abort_on_exit) {
  bool is_continuation = severity == kContinuation;
  if (is_continuation)
    severity = last_severity_;
  else
    last_severity_ = severity;
  if (static_cast<long long>(severity) < threshold_)
    return;

  const char *label = prefix_for(severity);
  if (!label) {
    fprintf(stderr,
            ">> internal error: USER_MSG::message:  invalid error severity %u\n",
            severity);
    end_run(abort_on_exit);
    return;
  }
  FILE *stream = (severity == kDebug || severity == kRemark) ? stdout : stderr;
  const char *prefix = is_continuation ? "            " : label;
  if (!is_continuation && (severity == kError || severity == kApplicationError))
    ++error_count_;

  char buffer[kMessageBuffer];
  size_t prefix_length = strlen(prefix);
  memcpy(buffer, prefix, prefix_length);
  int room = kMessageBuffer - static_cast<int>(prefix_length);
  int length = vsnprintf(buffer + prefix_length, static_cast<size_t>(room),
                         format ? format : "", arguments);
  if (length < 0)
    buffer[prefix_length] = '\0'; // an unencodable text prints as the prefix alone
  if (length > kMessageBuffer - 1 - static_cast<int>(prefix_length)) {
    fprintf(stderr,
            ">> internal error: USER_MSG::message:  attempt to generate a "
            "message > %d bytes, which would result in a buffer overflow; "
            "terminating program.\n",
            kMessageBuffer - 1);
    end_run(abort_on_exit);
    return;
  }

  print_wrapped(stream, buffer, prefix_length);

  if (error_count_ >= error_limit_) {
    fputs("too many errors; aborting\n", stderr);
    end_run(abort_on_exit);
    return;
  }
  if (severity >= kFatal)
    end_run(abort_on_exit);
}

USER_MSG *user_msg() {
  static USER_MSG *instance = new USER_MSG();
  return instance;
}
