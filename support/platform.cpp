//===- platform.cpp - The operating-system services the paths rely on -----===//

#include "support/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b))
      return false;
  return *a == *b;
}

} // namespace

bool find_entry(const std::string &path, std::string *found) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty())
    return false;
  // The usual case: the name is spelt as stored, and one stat settles it.
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    *found = name;
    return true;
  }
  std::string directory = slash == std::string::npos ? std::string(".")
                          : slash == 0                ? std::string("/")
                                                      : path.substr(0, slash);
  DIR *dir = opendir(directory.c_str());
  if (!dir)
    return false;
  bool matched = false;
  while (struct dirent *entry = readdir(dir)) {
    if (equal_ignoring_case(entry->d_name, name.c_str())) {
      *found = entry->d_name;
      matched = true;
      break;
    }
  }
  closedir(dir);
  return matched;
}

bool rename_noreplace(const char *old_name, const char *new_name) {
  // Raw system calls only: the fatal-signal handler puts an archive back
  // through here.
  long result = syscall(SYS_renameat2, AT_FDCWD, old_name, AT_FDCWD, new_name,
                        RENAME_NOREPLACE);
  if (result == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // The file system refuses the flag: a hard link fails with EEXIST rather
  // than replace, so it gives the same guarantee.
  if (link(old_name, new_name) != 0)
    return false;
  if (unlink(old_name) != 0) {
    int reason = errno;
    unlink(new_name); // leave things as they were
    errno = reason;
    return false;
  }
  return true;
}

bool delete_file(const char *name) { return unlink(name) == 0; }

bool create_guid(uint8_t guid[16]) {
  size_t filled = 0;
  while (filled < 16) {
    ssize_t got = getrandom(guid + filled, 16 - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40); // version 4
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80); // variant 10xx
  return true;
}

void guid_text(const uint8_t guid[16], char out[39]) {
  static const char kHex[] = "0123456789ABCDEF";
  char *p = out;
  *p++ = '{';
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      *p++ = '-';
    *p++ = kHex[guid[i] >> 4];
    *p++ = kHex[guid[i] & 0x0F];
  }
  *p++ = '}';
  *p = '\0';
}

std::string temp_directory() {
  std::string directory = "/tmp";
  for (const char *variable : {"TMPDIR", "TMP", "TEMP"}) {
    const char *value = getenv(variable);
    if (value && *value) {
      directory = value;
      break;
    }
  }
  if (directory.back() != '/')
    directory += '/';
  return directory;
}

bool fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor is fd itself: those below it are open.
    // Without a null device (a bare chroot) the root directory serves as
    // well: it reads nothing and takes no write.
    int opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened < 0)
      opened = open("/", O_RDONLY | O_DIRECTORY);
    if (opened < 0)
      return false;
    if (opened != fd) {
      if (dup2(opened, fd) < 0)
        return false;
      close(opened);
    }
  }
  return true;
}

} // namespace platform
