//===- kvtest_posix.cpp - Programs, files and directories on POSIX --------===//

#include "tests/common/kvtest.h"

#include <dirent.h>
#include <malloc.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char **environ;

namespace kvtest {

// mkdtemp rewrites the six X's in place, so the pattern is copied into a writable, NUL-terminated
// buffer rather than passed as c_str(). An unset or empty TMPDIR falls back to /tmp.
TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// Errors go into ignored and are dropped, so the destructor never throws; a directory that cannot
// be removed is left behind.
TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything writable again first: tests may remove permissions.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    chmod(it->path().c_str(), 0700);
  // The iterator never yields the root itself, so the root gets its own chmod.
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

// Forks a child whose standard streams are three pipes. The parent feeds standard input and drains
// both outputs in one poll loop, so a child blocked on a full stderr pipe cannot deadlock a parent
// waiting on stdout.
RunResult run_program(const std::string &dir, const std::string &program,
                      const std::vector<std::string> &args,
                      const RunOptions &options) {
  const std::string &stdin_text = options.stdin_text;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must drop in_pipe[1] too: while it holds a write end of its own standard input,
    // its reads would never see end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!options.stdout_file.empty()) {
      int fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Exit status 126 marks a failure to set up the child, kept apart from 127 for a failed
      // exec.
      if (fd < 0 || dup2(fd, 1) < 0)
        _exit(126);
      close(fd);
    }
    // This comes after stdout_file, so it wins when both are set. fd 1 becomes the write end of a
    // pipe with no reader left, so the first write gets SIGPIPE or EPIPE (SIGPIPE ending it gives
    // status 141).
    if (options.stdout_reader_gone) {
      int gone[2];
      if (pipe(gone) != 0 || dup2(gone[1], 1) < 0)
        _exit(126);
      close(gone[0]);
      close(gone[1]);
    }
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    setenv("TZ", "UTC", 1);
    // putenv keeps the pointer, not a copy; the strings of options live on in the child until
    // exec. Entries come after TZ=UTC, so a "TZ=..." setting overrides it.
    for (const auto &setting : options.env)
      putenv(const_cast<char *>(setting.c_str()));
    if (options.file_size_limit >= 0) {
      // Soft and hard limits are both set, so the child cannot raise them again. A failing
      // setrlimit is not reported.
      struct rlimit limit = {rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.open_file_limit >= 0) {
      struct rlimit limit = {rlim_t(options.open_file_limit), rlim_t(options.open_file_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH when program has no slash; it reads the PATH just set by putenv, which
    // run_kvlib_as relies on.
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes the child's ends so that reads see end of file once the child (and anything
  // it started) closes its outputs.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, standard input is closed at once and the child reads end of file. Otherwise the
  // write end is non-blocking, so text larger than the pipe is written in pieces between reads of
  // the output.
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buffer[65536];
  // The loop ends only when both outputs reach end of file; standard input is polled only while
  // bytes remain to be written.
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; in_i = n++; }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // POLLERR and POLLHUP also lead to a write, so a reader that has gone shows up as w < 0 and
    // the descriptor is dropped instead of being polled forever.
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
      if (w > 0)
        written += size_t(w);
      // For example, 100000 bytes into a pipe that takes 65536 gives one partial write, then the
      // rest on a later round.
      if (w < 0 || written == stdin_text.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (auto [index, fd, text, open] :
         {std::tuple{out_i, out_pipe[0], &result.out, &out_open},
          std::tuple{err_i, err_pipe[0], &result.err, &err_open}}) {
      // POLLHUP counts because Linux may report end of file as POLLHUP alone; the read then
      // returns 0 and the stream is marked closed.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r > 0)
        text->append(buffer, size_t(r));
      else
        *open = false;
    }
  }
  // Still open only when both outputs closed before all of the input was written.
  if (in_fd >= 0)
    close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL (9) gives 137.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

RunResult run_kvlib(const std::string &dir, const std::vector<std::string> &args,
                    const RunOptions &options) {
  return run_program(dir, kvlib_program(), args, options);
}

RunResult run_kvlib_as(const std::string &name, const std::string &dir,
                       const std::vector<std::string> &args, RunOptions options) {
  const std::string &kvlib = kvlib_program();
  const char *path = getenv("PATH");
  // Prepends kvlib's directory, so with kvlib at "/b/kvlib" and PATH "/usr/bin" the child gets
  // "PATH=/b:/usr/bin" and execvp finds name there. options is a copy, so the caller's stays
  // unchanged.
  options.env.push_back("PATH=" + kvlib.substr(0, kvlib.rfind('/')) +
                        (path ? ":" + std::string(path) : ""));
  return run_program(dir, name, args, options);
}

std::vector<std::string> shim_environment(const std::vector<std::string> &settings) {
  const char *asan = getenv("ASAN_OPTIONS");
  // Any existing ASAN_OPTIONS is kept with the flag appended, so "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0". The settings come last, so a setting of the same
  // name replaces these.
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + KVTEST_HOLD_SHIM,
                                  std::string("ASAN_OPTIONS=") +
                                      (asan ? std::string(asan) + ":" : "") +
                                      "verify_asan_link_order=0"};
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// Output goes to files, not pipes: the parent sits in waitpid and never reads, so with pipes the
// child could block on a full pipe before it ever reached the hold. The child only execs or calls
// _exit, so only the parent runs the destructor of logs.
RunResult run_held(const std::string &dir, const std::vector<std::string> &args,
                   const std::vector<std::string> &settings,
                   const std::function<void(int pid)> &at_hold, bool *was_held) {
  TempDir logs;
  std::vector<std::string> environment = shim_environment(settings);
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(126);
    int out_fd = open(logs.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    setenv("TZ", "UTC", 1);
    for (const std::string &setting : environment)
      putenv(strdup(setting.c_str()));
    std::vector<char *> argv = {const_cast<char *>(KVLIB_PATH)};
    for (const auto &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(KVLIB_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the shim stops the child, not only when it ends. A child
  // that ends without stopping leaves its final status here and *was_held false.
  waitpid(pid, &status, WUNTRACED);
  *was_held = WIFSTOPPED(status);
  if (*was_held) {
    at_hold(pid);
    // at_hold may already have signalled the child; SIGCONT resumes it, and the second wait
    // collects its end, possibly 128 + that signal.
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
  }
  RunResult result;
  result.out = read_file(logs.file("out"));
  result.err = read_file(logs.file("err"));
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_shell(const std::string &dir, const std::string &command) {
  return run_program(dir, "/bin/sh", {"-c", command});
}

// uordblks is the byte count of chunks that glibc's malloc has handed out and not freed.
size_t heap_in_use() { return mallinfo2().uordblks; }

// O_TRUNC empties any existing file, and pwrite at offset leaves a hole before the bytes. A short
// write or a failing close yields false.
bool write_at(const std::string &path, uint64_t offset, const std::string &bytes) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0)
    return false;
  bool written = pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  return close(fd) == 0 && written;
}

bool resize_file(const std::string &path, uint64_t size) {
  return truncate(path.c_str(), off_t(size)) == 0;
}

void set_environment(const std::string &name, const char *value) {
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

bool make_pipe(int fds[2]) { return pipe(fds) == 0; }

const char *null_device() { return "/dev/null"; }

// times[0] is the access time and times[1] the modification time; flag 0 follows symbolic links.
void set_modification_time(const std::string &path, long long seconds) {
  struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

bool exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a link to nothing still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  // A directory that cannot be opened gives an empty list. Sorting by bytes makes the order
  // independent of readdir's.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace kvtest
