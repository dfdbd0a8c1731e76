//===- kvtest_win32.h - Starting and watching programs on Windows ---------===//
//
// What the Windows tests need beyond kvtest.h: names in UTF-16 at the
// system's edge, and a program started in the background that a test can
// watch, interrupt or wait for (several kvlib.exe at once, a console event
// in the middle of a write).
//
//===----------------------------------------------------------------------===//
#pragma once

#include <string>
#include <vector>

#include "tests/common/kvtest.h"

namespace kvtest {

std::wstring wide(const std::string &utf8);
std::string utf8(const std::wstring &wide);

// One command line from arguments, quoted as the C runtime splits it again
// (CommandLineToArgvW's rules).
std::wstring command_line(const std::vector<std::string> &arguments);

// A program running in the background with its standard output and error
// going to files and no standard input. The destructor waits for it.
class ChildProcess {
public:
  // Starts program (found as CreateProcessW finds it) with args in dir, with
  // TZ=UTC and the environment otherwise inherited. Flags are
  // CreateProcessW's creation flags (such as CREATE_NEW_PROCESS_GROUP).
  ChildProcess(const std::string &dir, const std::string &program,
               const std::vector<std::string> &args, unsigned long creation_flags = 0);
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  unsigned long id() const { return id_; }
  // Whether it has ended within milliseconds.
  bool wait_for(unsigned long milliseconds);
  // Ends it at once, as the task manager does (TerminateProcess).
  void terminate();
  // Waits for the end: standard output and error with CR LF given as LF,
  // and the exit status.
  RunResult wait();

private:
  TempDir logs_;
  void *process_ = nullptr;
  unsigned long id_ = 0;
};

} // namespace kvtest
