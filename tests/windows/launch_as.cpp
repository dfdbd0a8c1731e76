//===- launch_as.cpp - Start a program under a name of one's choosing -----===//
//
// kvtest_launch_as PROGRAM.exe NAME ARGS...: runs PROGRAM.exe with the
// command line "NAME ARGS..." (argv[0] is NAME) on this program's standard
// streams, and ends with its exit status. Wine gives a program it starts
// the full path of its .exe as argv[0]; a program found on the PATH by a
// shell or a build system gets the name it was called by, which kvlib-ar
// and kvlib-ranlib print in their messages.
//
//===----------------------------------------------------------------------===//

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/common/kvtest_win32.h"

int main() {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3)
    return 126;
  std::vector<std::string> arguments;
  for (int i = 2; i < argc; ++i)
    arguments.push_back(kvtest::utf8(argv[i]));
  std::wstring line = kvtest::command_line(arguments);

  // The standard streams, inheritable, for the child.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE *streams[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    HANDLE own = GetStdHandle(ids[i]);
    if (!own || own == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), streams[i], 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
      *streams[i] = nullptr;
  }
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info))
    return 127;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(info.hProcess, &status);
  return int(status);
}
