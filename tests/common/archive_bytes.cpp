//===- archive_bytes.cpp - Building expected archive bytes in tests -------===//

#include "tests/common/archive_bytes.h"

#include "tests/common/kvtest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

namespace kvtest {

namespace {
std::string field(const std::string &text, size_t width) {
  if (text.size() > width)
    throw std::logic_error("header field too long: " + text);
  return text + std::string(width - text.size(), ' ');
}
} // namespace

std::string header(const std::string &name_field, long date, long uid, long size) {
  return field(name_field, 16) + field(std::to_string(date), 12) + field(std::to_string(uid), 6) +
         field("0", 6) + field("0", 8) + field(std::to_string(size), 10) + "`\n";
}

std::string member(const std::string &name_field, long date, const std::string &data, long uid) {
  return header(name_field, date, uid, long(data.size())) + data + (data.size() % 2 ? "\n" : "");
}

void make_file(const std::string &path, const std::string &bytes, long mtime) {
  write_file(path, bytes);
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

} // namespace kvtest
