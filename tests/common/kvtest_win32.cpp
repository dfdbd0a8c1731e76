//===- kvtest_win32.cpp - Programs, files and directories on Windows ------===//
//
// Programs are started with CreateProcessW, their standard streams going to
// files in a temporary directory of their own: no pipe to drain while they
// run, and several may run at once.
//
//===----------------------------------------------------------------------===//

#include "tests/common/kvtest_win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <filesystem>
#include <stdexcept>

namespace kvtest {

namespace {

// A CR is dropped only directly before an LF: "a\r\r\nb" gives "a\r\nb", with the lone CR kept.
std::string crlf_as_lf(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// The environment block of this process with TZ=UTC and settings ("NAME=value")
// in place of the variables of those names.
std::wstring environment_block(const std::vector<std::string> &settings) {
  std::vector<std::wstring> variables;
  if (wchar_t *block = GetEnvironmentStringsW()) {
    // The block is NUL-separated entries ending with an empty one.
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1)
      variables.push_back(entry);
    FreeEnvironmentStringsW(block);
  }
  auto name_of = [](const std::wstring &variable) {
    // The search for '=' starts at index 1 because some Windows variables have names beginning
    // with '='. Names are uppercased because Windows compares them case-insensitively, so
    // "PATH=..." replaces "Path".
    std::wstring name = variable.substr(0, variable.find(L'=', 1));
    for (wchar_t &c : name)
      c = wchar_t(towupper(c));
    return name;
  };
  // TZ=UTC goes first, so a later "TZ=..." setting erases it and takes its place.
  std::vector<std::string> all = {"TZ=UTC"};
  all.insert(all.end(), settings.begin(), settings.end());
  for (const std::string &setting : all) {
    std::wstring variable = wide(setting);
    std::wstring name = name_of(variable);
    std::erase_if(variables, [&](const std::wstring &v) { return name_of(v) == name; });
    variables.push_back(variable);
  }
  std::wstring out;
  for (const std::wstring &variable : variables)
    out += variable + L'\0';
  // Each variable ends in its own NUL, and one more NUL ends the block.
  out += L'\0';
  return out;
}

HANDLE inheritable_file(const std::string &path, DWORD access, DWORD disposition) {
  // The handle is marked inheritable so that CreateProcessW, called with inheritance on, passes it
  // to the child. The share modes leave the file open to readers, writers and deletion meanwhile.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileW(wide(path).c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open " + path + " for a child's standard stream");
  return file;
}

// Starts program with its standard streams on the three files; the process
// handle and id.
PROCESS_INFORMATION start(const std::string &dir, const std::string &program,
                          const std::vector<std::string> &args, const std::vector<std::string> &env,
                          const std::string &in_path, const std::string &out_path,
                          const std::string &err_path, DWORD flags) {
  // OPEN_EXISTING: the caller must create the input file first.
  HANDLE in = inheritable_file(in_path, GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::wstring line = command_line(arguments);
  std::wstring environment = environment_block(env);
  std::wstring directory = wide(dir);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info = {};
  BOOL started = FALSE;
  DWORD error = 0;
  // Wine now and then fails to start a program under load with an internal
  // error; Windows does not. That is tried again.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0)
      Sleep(100);
    // The environment block is wide, hence CREATE_UNICODE_ENVIRONMENT. CreateProcessW may write
    // into the command line, so it gets the buffer, not a constant.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                             flags | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                             directory.c_str(), &startup, &info);
    error = started ? 0 : GetLastError();
    // Only ERROR_INTERNAL_ERROR is retried; success (0) and every other error end the loop. At
    // most five tries cost about 400 ms of waiting.
    if (error != ERROR_INTERNAL_ERROR)
      break;
  }
  // The child holds its own copies of the handles by now. The parent's are closed before any
  // throw, so a failed start leaks none.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started)
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) +
                             ")");
  // The caller owns the returned process handle and must close it.
  CloseHandle(info.hThread);
  return info;
}

int exit_status(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return int(code);
}

} // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  // GetTempPathW returns a length above the buffer's when the buffer is too small.
  DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH)
    throw std::runtime_error("no temporary directory");
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[64];
    // Eight hex digits of the process id and four from the tick count plus the counter. For
    // example, process 0x1a2b with a sum of 0x12345 gives "kvtest.00001a2b2345". The atomic
    // counter gives threads of one process different names.
    swprintf(name, 64, L"kvtest.%08lx%04x", GetCurrentProcessId(),
             (unsigned(GetTickCount()) + counter++) & 0xFFFF);
    std::wstring path = std::wstring(base) + name;
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = utf8(path);
      return;
    }
    // Only a name clash is worth another try, up to 100; any other error gives up.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::path root(wide(path_));
  // Read-only files cannot be deleted: tests may make them so.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(root, ignored);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

ChildProcess::ChildProcess(const std::string &dir, const std::string &program,
                           const std::vector<std::string> &args, unsigned long creation_flags) {
  // An empty input file, so the child reads end of file at once.
  write_file(logs_.file("in"), "");
  PROCESS_INFORMATION info = start(dir, program, args, {}, logs_.file("in"), logs_.file("out"),
                                   logs_.file("err"), creation_flags);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
  if (process_) {
    // Waits with no limit: a child that never ends hangs the test unless it is terminated first.
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
}

bool ChildProcess::wait_for(unsigned long milliseconds) {
  // A timeout and a failed wait both give false.
  return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

// Exit code 137 makes a terminated child read as one killed by SIGKILL (128 + 9) on POSIX.
void ChildProcess::terminate() { TerminateProcess(process_, 137); }

RunResult ChildProcess::wait() {
  RunResult result;
  // The exit status is awaited first, so the output files are complete when read.
  result.status = exit_status(process_);
  result.out = crlf_as_lf(read_file(logs_.file("out")));
  result.err = crlf_as_lf(read_file(logs_.file("err")));
  return result;
}

RunResult run_program(const std::string &dir, const std::string &program,
                      const std::vector<std::string> &args, const RunOptions &options) {
  // These options are refused with an exception, not silently ignored.
  if (options.file_size_limit >= 0 || options.open_file_limit >= 0 || options.stdout_reader_gone)
    throw std::runtime_error("resource limits and closed pipes are tests of POSIX systems");
  TempDir logs;
  write_file(logs.file("in"), options.stdin_text);
  std::string out_path = options.stdout_file.empty() ? logs.file("out") : options.stdout_file;
  PROCESS_INFORMATION info = start(dir, program, args, options.env, logs.file("in"), out_path,
                                   logs.file("err"), 0);
  RunResult result;
  result.status = exit_status(info.hProcess);
  CloseHandle(info.hProcess);
  // With stdout_file set, out stays empty. NUL works there as a device.
  if (options.stdout_file.empty())
    result.out = read_file(out_path);
  result.err = read_file(logs.file("err"));
  return result;
}

RunResult run_kvlib(const std::string &dir, const std::vector<std::string> &args,
                    const RunOptions &options) {
  // Unlike run_program, kvlib's output is converted so tests compare the same text on every
  // system.
  RunResult result = run_program(dir, kvlib_program(), args, options);
  result.out = crlf_as_lf(result.out);
  result.err = crlf_as_lf(result.err);
  return result;
}

RunResult run_shell(const std::string &dir, const std::string &command) {
  return run_program(dir, "cmd", {"/c", command});
}

size_t heap_in_use() {
  size_t used = 0;
  _HEAPINFO entry = {};
  // The walk starts at the heap's beginning from a zeroed entry and stops at its end or at any
  // error.
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY)
      used += entry._size;
  return used;
}

namespace {

// Opens path for writing as a sparse file: without the attribute NTFS
// would allocate (and write) every byte before the end.
HANDLE open_sparse(const std::string &path, DWORD disposition) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD returned;
  if (file != INVALID_HANDLE_VALUE)
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  return file;
}

} // namespace

bool write_at(const std::string &path, uint64_t offset, const std::string &bytes) {
  HANDLE file = open_sparse(path, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER position;
  position.QuadPart = LONGLONG(offset);
  DWORD written = 0;
  // CREATE_ALWAYS truncates first. For example, offset 5 GiB and "x" give a file of 5 GiB + 1
  // byte.
  bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
            WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  return CloseHandle(file) && ok;
}

bool resize_file(const std::string &path, uint64_t size) {
  HANDLE file = open_sparse(path, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  LARGE_INTEGER position;
  position.QuadPart = LONGLONG(size);
  // SetEndOfFile cuts or extends the file at the pointer; OPEN_EXISTING makes a missing file
  // false.
  bool ok = SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  return CloseHandle(file) && ok;
}

void set_environment(const std::string &name, const char *value) {
  // An empty value removes the variable on Windows.
  _putenv_s(name.c_str(), value ? value : "");
}

// Binary mode, so no CR LF translation happens inside the pipe.
bool make_pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY) == 0; }

const char *null_device() { return "NUL"; }

void set_modification_time(const std::string &path, long long seconds) {
  // FILE_FLAG_BACKUP_SEMANTICS lets directories be opened as well.
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILETIME counts 100 ns from 1601.
  ULARGE_INTEGER ticks;
  // 0 seconds gives 116444736000000000 ticks. In unsigned arithmetic the sum wraps back, so -1
  // gives 11644473599 × 10^7.
  ticks.QuadPart = (uint64_t(seconds) + 11644473600ull) * 10000000ull;
  FILETIME time = {ticks.LowPart, ticks.HighPart};
  // The creation time is left as it is; access and write time both become seconds.
  bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, &time, &time);
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
  if (!set)
    throw std::runtime_error("cannot set the time of " + path);
}

bool exists(const std::string &path) {
  // Any failure to read the attributes counts as absent.
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(wide(dir + "/*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..")
        names.push_back(utf8(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  // A missing directory gives an empty list. Names are sorted by their UTF-8 bytes.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace kvtest
