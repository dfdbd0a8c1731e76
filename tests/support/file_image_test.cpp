//===- file_image_test.cpp - Files held in memory --------------------------===//
//
// A file opened as an image reads exactly as the same file opened as a
// stream: through DATA_MAP views (zeros past the end), at an offset, and by
// size; it has no stream of its own. Files that are not regular take the
// ordinary road. Reading at an offset and copying a range give the same
// bytes whatever backs the file.
//
//===----------------------------------------------------------------------===//

#include "support/data_map.h"
#include "support/managed_file.h"
#include "support/paths.h"
#include "tests/common/kvtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

namespace {

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = char(i * 7 + 3);
  return bytes;
}

// The bytes a DATA_MAP view of length at offset reads from file.
std::string view(MANAGED_FILE *file, uint32_t offset, uint32_t length) {
  DATA_MAP map;
  map.set_file_view(file, offset, length);
  std::string bytes(length, '\x55');
  map.read_bytes(bytes.data(), length);
  return bytes;
}

TEST(FileImage, ReadsLikeTheFileItself) {
  kvtest::TempDir dir;
  // Read into memory, and mapped (over 1 MiB).
  for (size_t size : {size_t(0), size_t(5000), size_t(3 << 20)}) {
    std::string bytes = pattern(size);
    kvtest::write_file(dir.file("f"), bytes);
    MANAGED_FILE *image = managed_open_image(dir.file("f").c_str());
    MANAGED_FILE *plain = managed_open(dir.file("f").c_str(), "rb");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(image->image_size, size);
    EXPECT_EQ(managed_size(image), int64_t(size));
    EXPECT_EQ(managed_size(plain), int64_t(size));
    for (auto [offset, length] : {std::pair<uint32_t, uint32_t>{0, 100}, {4990, 24}, {7000, 8}}) {
      EXPECT_EQ(view(image, offset, length), view(plain, offset, length)) << size << "@" << offset;
    }
    // Reading at an offset gives the same bytes too; only the ordinary file
    // has a stream.
    char a[16] = {}, b[16] = {};
    EXPECT_EQ(managed_read_at(image, 4000, a, sizeof a), managed_read_at(plain, 4000, b, sizeof b));
    EXPECT_EQ(std::string(a, 16), std::string(b, 16));
    EXPECT_EQ(managed_stream(image), nullptr);
    EXPECT_NE(managed_stream(plain), nullptr);
    EXPECT_EQ(managed_close(image), 0);
    managed_close(plain);
  }
}

TEST(FileImage, OnlyRegularFilesAreImages) {
  kvtest::TempDir dir;
  mkdir(dir.file("d").c_str(), 0755);
  errno = 0;
  EXPECT_EQ(managed_open_image(dir.file("d").c_str()), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(managed_open_image(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // A device reads through an ordinary stream.
  MANAGED_FILE *device = managed_open_read("/dev/null");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->image, nullptr);
  managed_close(device);
}

TEST(FileImage, StatusOfTakesWhatTrueCasePathSawOnce) {
  kvtest::TempDir dir;
  kvtest::write_file(dir.file("seen.o"), "12345");
  std::string path = dir.file("seen.o");
  free(true_case_path(path.c_str()));
  // The file changes after its spelling was looked up: the status read then
  // is used once, and a later question reads the file again.
  kvtest::write_file(path, "1234567890");
  platform::FileStatus status;
  ASSERT_EQ(status_of(path.c_str(), &status), 0);
  EXPECT_EQ(status.size, 5u);
  ASSERT_EQ(status_of(path.c_str(), &status), 0);
  EXPECT_EQ(status.size, 10u);
  EXPECT_EQ(status_of(dir.file("missing").c_str(), &status), -1);
}

} // namespace

namespace {

// What managed_copy gives from file: the bytes the sink took and the result.
std::pair<std::string, int> copy_of(MANAGED_FILE *file, uint64_t offset, uint32_t size,
                                    bool pad) {
  std::string out;
  int result = managed_copy(file, offset, size, pad, [&](const void *bytes, size_t length) {
    out.append(static_cast<const char *>(bytes), length);
    return true;
  });
  return {out, result};
}

// The one door reads and copies the same bytes whatever backs the file: an
// image, a stream, bytes in memory. A copy that meets the file's end writes
// the whole 4096-byte blocks before it and fails the read.
TEST(FileBytes, EveryBackingReadsAndCopiesTheSame) {
  kvtest::TempDir dir;
  const std::string bytes = pattern(10001);
  kvtest::write_file(dir.file("f"), bytes);
  struct Case {
    uint64_t offset;
    uint32_t size;
    bool pad;
    std::string out; // what the copy writes
    int result;
  };
  const Case cases[] = {
      {0, 10001, false, bytes, MANAGED_COPY_DONE},
      {0, 10001, true, bytes + "\n", MANAGED_COPY_DONE},
      {3, 4096, true, bytes.substr(3, 4096), MANAGED_COPY_DONE},
      {0, 0, true, "", MANAGED_COPY_DONE},
      // Short: 10001 - 100 = 9901 bytes there, two whole blocks written.
      {100, 10000, true, bytes.substr(100, 8192), MANAGED_COPY_READ_FAILED},
      {9000, 5000, false, "", MANAGED_COPY_READ_FAILED},
      {20000, 1, false, "", MANAGED_COPY_READ_FAILED},
  };
  MANAGED_FILE *image = managed_open_image(dir.file("f").c_str());
  MANAGED_FILE *stream = managed_open(dir.file("f").c_str(), "rb");
  MANAGED_FILE *memory = managed_open_bytes(
      "f", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  ASSERT_TRUE(image && stream && memory);
  for (MANAGED_FILE *file : {image, stream, memory}) {
    for (const Case &c : cases) {
      auto [out, result] = copy_of(file, c.offset, c.size, c.pad);
      EXPECT_EQ(out, c.out) << c.offset << "+" << c.size;
      EXPECT_EQ(result, c.result) << c.offset << "+" << c.size;
    }
    char buffer[64];
    EXPECT_EQ(managed_read_at(file, 9990, buffer, sizeof buffer), 11u);
    EXPECT_EQ(std::string(buffer, 11), bytes.substr(9990));
    EXPECT_EQ(managed_read_at(file, 20000, buffer, sizeof buffer), 0u);
  }
  // Only memory serves bytes in place, and only when it holds them all.
  EXPECT_EQ(managed_bytes_at(image, 10, 100), managed_bytes_at(image, 0, 0) + 10);
  EXPECT_EQ(managed_bytes_at(image, 10000, 2), nullptr);
  EXPECT_EQ(managed_bytes_at(stream, 0, 1), nullptr);
  EXPECT_EQ(managed_bytes_at(memory, 1, 1), reinterpret_cast<const uint8_t *>(bytes.data()) + 1);

  // A sink that cannot write ends the copy with a write failure.
  for (MANAGED_FILE *file : {image, stream})
    EXPECT_EQ(managed_copy(file, 0, 5000, false, [](const void *, size_t) { return false; }),
              MANAGED_COPY_WRITE_FAILED);
  managed_close(image);
  managed_close(stream);
  managed_close(memory);
}

} // namespace
