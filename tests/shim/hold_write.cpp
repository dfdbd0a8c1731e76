//===- hold_write.cpp - Stops a program at a chosen point of a write ------===//
//
// Preloaded into kvlib by the crash-safety tests. When KVTEST_HOLD_FILE names
// the file being written and KVTEST_HOLD_AFTER a byte count, the process
// stops itself (SIGSTOP) at the first fwrite to that file that would take it
// past the count. The test then finds it stopped at exactly that point, sends
// the signal under test and lets it continue.
//
//===----------------------------------------------------------------------===//

#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE *watched = nullptr;
long long written = 0;
bool held = false;

const char *target() { return getenv("KVTEST_HOLD_FILE"); }

long long hold_after() {
  const char *text = getenv("KVTEST_HOLD_AFTER");
  return text ? atoll(text) : -1;
}

FILE *watch(FILE *file, const char *path, const char *mode) {
  if (file && target() && strcmp(path, target()) == 0 && mode[0] == 'w')
    watched = file;
  return file;
}

} // namespace

extern "C" FILE *fopen(const char *path, const char *mode) {
  static auto real = reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen"));
  return watch(real(path, mode), path, mode);
}

extern "C" FILE *fopen64(const char *path, const char *mode) {
  static auto real =
      reinterpret_cast<FILE *(*)(const char *, const char *)>(dlsym(RTLD_NEXT, "fopen64"));
  return watch(real(path, mode), path, mode);
}

extern "C" size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
  static auto real = reinterpret_cast<size_t (*)(const void *, size_t, size_t, FILE *)>(
      dlsym(RTLD_NEXT, "fwrite"));
  if (watched && stream == watched) {
    long long limit = hold_after();
    if (!held && limit >= 0 && written + (long long)(size * count) > limit) {
      held = true;
      raise(SIGSTOP);
    }
    written += (long long)(size * count);
  }
  return real(buffer, size, count, stream);
}
