//===- user_msg.h - The process-wide message sink --------------------------===//
//
// Library code that must tell the user something calls USER_MSG with a
// severity and a printf-style format. Messages below the threshold are
// dropped; the rest get a severity prefix, are wrapped at 78 columns, and
// errors are counted. Fatal and internal errors, the error limit and a
// message the sink cannot print mean the run must end, but ending it is not
// this layer's to do: the sink tells the handler the program installed (kvlib's
// front end ends the run there) and otherwise returns, and the caller carries
// the failure up as it does its other errors.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdarg>

class USER_MSG {
public:
  enum Severity : unsigned {
    kDebug = 0,
    kContinuation = 1,
    kRemark = 16,
    kWarning1 = 32, // warnings of level 1..5 are 31 + level
    kWarning5 = 36,
    kWarningOther = 37,
    kError = 48,
    kUsage = 64,
    kApplicationError = 79,
    kFatal = 80,
    kInternalError = 96,
  };

  // Told, after the message is printed, that the run must end; abort_on_exit
  // asks for the end by abort() rather than exit(1).
  using EndHandler = void (*)(bool abort_on_exit);

  USER_MSG();
  virtual ~USER_MSG();

  // Installs the program's handler (null: none) and gives the one before.
  EndHandler set_end_handler(EndHandler handler);

  virtual void set_threshold(int level);
  virtual void set_warning_level(int level);
  virtual void set_error_limit(int limit);
  virtual int get_error_count();
  virtual int get_threshold();
  virtual void debug(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void continuation(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void remark(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void warning(int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
  virtual void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void application_error(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void fatal(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void usage(const char *format, ...) __attribute__((format(printf, 2, 3)));
  virtual void internal_error(const char *where, const char *format, ...)
      __attribute__((format(printf, 3, 4)));
  virtual void report_message(unsigned severity, const char *format, ...)
      __attribute__((format(printf, 3, 4)));
  // The one operation all others end in.
  virtual void message(unsigned severity, va_list arguments, const char *format,
                       bool abort_on_exit);

private:
  // Tells the handler, if any, that the run must end; returns when there is
  // none (or should it return).
  void end_run(bool abort_on_exit);

  EndHandler end_handler_ = nullptr;
  int threshold_ = 16;
  int error_limit_ = 100;
  int error_count_ = 0;
  // The severity of the last message other than a continuation: a
  // continuation inherits its filtering, stream and prefix width from it.
  unsigned last_severity_ = kRemark;
};

// The global accessor: the one instance, created with the defaults on first
// use and never destroyed.
USER_MSG *user_msg();
