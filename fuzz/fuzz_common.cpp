//===- fuzz_common.cpp - What the fuzz targets share ----------------------===//

#include "fuzz/fuzz_common.h"

#include "support/memory.h"
#include "support/user_msg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvfuzz {

namespace {

std::string *directory = nullptr;

// Runs at exit and does nothing if scratch_dir was never called. Each entry is removed with
// unlink, so only plain files come out. The directory itself goes with rmdir, which succeeds only
// once it is empty.
void remove_scratch_dir() {
  if (!directory)
    return;
  for (const std::string &name : list_dir(*directory))
    unlink((*directory + "/" + name).c_str());
  rmdir(directory->c_str());
}

} // namespace

const std::string &scratch_dir() {
  if (!directory) {
    struct stat status;
    // Uses /dev/shm when it exists and is a directory, otherwise TMPDIR when it is set, otherwise
    // /tmp. For example, with no /dev/shm and no TMPDIR, the pattern is /tmp/kvfuzz.XXXXXX.
    const char *base = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm"
                       : getenv("TMPDIR")                                        ? getenv("TMPDIR")
                                                                                 : "/tmp";
    std::string pattern = std::string(base) + "/kvfuzz.XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable, NUL-terminated buffer rather
    // than the string's own data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      perror("kvfuzz: cannot make a scratch directory");
      abort();
    }
    directory = new std::string(buffer.data());
    // Registered only once, because directory is set on the line above and this branch is not
    // entered again.
    atexit(remove_scratch_dir);
  }
  return *directory;
}

void write_file(const std::string &path, const void *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  // A zero-size write skips fwrite but still creates or truncates the file. fclose is checked as
  // well, because errors from buffered writes can first show up there.
  if (!file || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
    perror(path.c_str());
    abort();
  }
}

std::string read_file(const std::string &path) {
  std::string bytes;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file)
    return bytes;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

std::vector<std::string> list_dir(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(path.c_str())) {
    while (dirent *entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  // Sorted, so callers see the same order whatever order readdir returns. A directory that cannot
  // be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

void allow_unlimited_errors() { user_msg()->set_error_limit(INT_MAX); }

void property_failed(const char *what) {
  fprintf(stderr, "kvfuzz: property failed: %s\n", what);
  abort();
}

} // namespace kvfuzz
