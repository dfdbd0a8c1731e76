//===- archive_sink.h - Where a written archive's bytes go ----------------===//
//
// The writer hands the new archive's bytes, in order, to a sink: the stream
// of the replacement file (Archive::write), or a buffer in memory
// (Archive::write_to). The writer decides nothing by the sink: the same
// members give the same bytes in either.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class ArchiveSink {
public:
  virtual ~ArchiveSink() = default;
  // Appends length bytes; false when they could not all be taken (errno
  // then tells why, as a failed write sets it).
  virtual bool put(const void *bytes, size_t length) = 0;
};

// Appends to a vector the caller owns.
class MemorySink final : public ArchiveSink {
public:
  explicit MemorySink(std::vector<uint8_t> *bytes) : bytes_(bytes) {}
  bool put(const void *bytes, size_t length) override;

private:
  std::vector<uint8_t> *bytes_;
};

// Writes to a stdio stream (the replacement file's); the stream keeps its
// own buffer.
class StreamSink final : public ArchiveSink {
public:
  explicit StreamSink(FILE *stream) : stream_(stream) {}
  bool put(const void *bytes, size_t length) override;

private:
  FILE *stream_;
};
