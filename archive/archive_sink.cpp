//===- archive_sink.cpp - Where a written archive's bytes go --------------===//

#include "archive/archive_sink.h"

#include "support/managed_file.h"

#include <cerrno>
#include <new>
#include <stdexcept>

bool MemorySink::put(const void *bytes, size_t length) {
  const uint8_t *first = static_cast<const uint8_t *>(bytes);
  // Lack of memory is a failed write, told to the writer like any other.
  try {
    bytes_->insert(bytes_->end(), first, first + length);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  } catch (const std::length_error &) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

// pfwrite writes a large run in pieces the Windows C runtime takes.
bool StreamSink::put(const void *bytes, size_t length) {
  return length == 0 || pfwrite(bytes, length, 1, stream_) == 1;
}
