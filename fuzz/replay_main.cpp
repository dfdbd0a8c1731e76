//===- replay_main.cpp - Runs a fuzz target over saved inputs -------------===//
//
// Stands in for libFuzzer's main in builds without it: every file named on
// the command line, and every file in every directory named, goes through the
// target once, in sorted order. A sanitizer report or a failed property ends
// the run; otherwise it prints how many inputs it ran.
//
//===----------------------------------------------------------------------===//

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool read_input(const std::string &path, std::vector<uint8_t> *bytes) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file)
    return false;
  bytes->clear();
  uint8_t buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + got);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

void collect(const std::string &path, std::vector<std::string> *inputs) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    inputs->push_back(path); // reported as unreadable below
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    inputs->push_back(path);
    return;
  }
  std::vector<std::string> names;
  if (DIR *dir = opendir(path.c_str())) {
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.')
        names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names)
    inputs->push_back(path + "/" + name);
}

} // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i)
    collect(argv[i], &inputs);
  if (inputs.empty()) {
    fprintf(stderr, "usage: %s file-or-directory...\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  for (const std::string &input : inputs) {
    if (!read_input(input, &bytes)) {
      fprintf(stderr, "cannot read %s\n", input.c_str());
      return 2;
    }
    // Named first, so that a sanitizer report that follows can be traced.
    printf("%s\n", input.c_str());
    fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
