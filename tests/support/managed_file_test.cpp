//===- managed_file_test.cpp - The stream pool and the checked I/O wrappers ===//

#include "support/managed_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/user_msg.h"
#include "tests/common/kvtest.h"

namespace {

// The number of stream slots these tests assume the pool has: opening one more handle than this
// must park an open stream.
constexpr int kSlots = 15;

// Handles opened by one test, closed when it ends.
struct Handles {
  std::vector<MANAGED_FILE *> list;
  // Entries set to null by close() are skipped, so a handle closed during the test is never closed
  // twice.
  ~Handles() {
    for (MANAGED_FILE *f : list)
      if (f)
        managed_close(f);
  }
  // The result is recorded even when null, so the list index of each handle matches its opening
  // order; tests such as the parking one rely on this when they clear h.list[2].
  MANAGED_FILE *open(const std::string &name, const char *mode) {
    MANAGED_FILE *f = managed_open(name.c_str(), mode);
    EXPECT_NE(f, nullptr) << name << ": " << strerror(errno);
    list.push_back(f);
    return f;
  }
  // The entry is cleared before closing so the destructor will not close the same handle again.
  void close(MANAGED_FILE *f) {
    for (MANAGED_FILE *&entry : list)
      if (entry == f)
        entry = nullptr;
    managed_close(f);
  }
};

// Creates count files "f0", "f1", ... holding "0123456789".
std::vector<std::string> make_files(const kvtest::TempDir &dir, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(dir.file("f" + std::to_string(i)));
    kvtest::write_file(names.back(), "0123456789");
  }
  return names;
}

// Goes through managed_stream, so reading a parked file reopens it and counts as a use. The string
// is cut to what fread returned, so a short read shows up as a shorter result.
std::string read_bytes(MANAGED_FILE *f, size_t n) {
  std::string bytes(n, '\0');
  size_t got = fread(bytes.data(), 1, n, managed_stream(f));
  bytes.resize(got);
  return bytes;
}

// Standard error printed while f runs, with USER_MSG's line breaks undone
// (a break is a newline followed by the 22-blank indentation of an
// application error).
std::string captured_stderr(const std::function<void()> &f) {
  testing::internal::CaptureStderr();
  f();
  std::string err = testing::internal::GetCapturedStderr();
  // The wrap USER_MSG inserts: a newline plus 22 blanks. Each one becomes a single space, so
  // expected reports can be written on one line.
  const std::string wrap = "\n" + std::string(22, ' ');
  for (size_t at; (at = err.find(wrap)) != std::string::npos;)
    err.replace(at, wrap.size(), " ");
  return err;
}

// Every misuse report counts toward the error limit. A limit of 2^30 keeps the many reports in
// these tests from reaching it.
class ManagedFile : public ::testing::Test {
protected:
  // The wrappers' misuse reports are counted as errors; keep the limit out
  // of the way of these tests.
  void SetUp() override { user_msg()->set_error_limit(1 << 30); }
  kvtest::TempDir dir;
};

// Reopen modes never truncate and keep the binary flag. Write modes become r+ and append modes
// stay append. An 'x', or a mode with no r/w/a, falls back to reading. For example, "wbx" becomes
// "r+b" and "" becomes "r".
TEST(ReopenMode, NeverTruncatesAndKeepsBinary) {
  const struct {
    const char *mode;
    const char *reopen;
  } cases[] = {
      {"r", "r"},     {"rb", "rb"},    {"w", "r+"},    {"wb", "r+b"},
      {"a", "a"},     {"ab", "ab"},    {"r+", "r+"},   {"w+", "r+"},
      {"rb+", "r+b"}, {"r+b", "r+b"},  {"wb+", "r+b"}, {"w+b", "r+b"},
      {"a+", "a+"},   {"ab+", "a+b"},  {"a+b", "a+b"}, {"x", "r"},
      {"", "r"},      {"wbx", "r+b"},  {"rt", "r"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(reopen_mode(c.mode), c.reopen) << '"' << c.mode << '"';
}

// The 15 opens fill every slot in order f0..f14. Touching f0 afterwards makes f1 the least
// recently used, so the sixteenth open parks f1 rather than f0.
TEST_F(ManagedFile, SixteenthOpenParksTheLeastRecentlyUsed) {
  std::vector<std::string> names = make_files(dir, kSlots + 1);
  Handles h;
  std::vector<MANAGED_FILE *> files;
  for (int i = 0; i < kSlots; ++i) {
    files.push_back(h.open(names[i], "rb"));
    EXPECT_EQ(read_bytes(files[i], 3), "012");
  }
  // f0 was used longest ago, although opened first; touch it and f1 becomes
  // the oldest.
  managed_stream(files[0]);
  MANAGED_FILE *extra = h.open(names[kSlots], "rb");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(files[1]->stream, nullptr);
  // A slot index of -1 marks a handle that holds no stream.
  EXPECT_EQ(files[1]->slot_index, -1);
  for (int i = 2; i < kSlots; ++i)
    EXPECT_NE(files[i]->stream, nullptr) << i;
  EXPECT_NE(files[0]->stream, nullptr);

  // Reading the parked file continues at the byte where it stopped, and
  // reopening it parks the next oldest (f2).
  EXPECT_EQ(read_bytes(files[1], 2), "34");
  // Reopening f1 needs a slot. By then f2 is the least recently used, so it is parked in turn.
  EXPECT_EQ(files[1]->reopen_count, 1);
  EXPECT_EQ(files[2]->stream, nullptr);

  // Closing a parked handle touches no stream.
  int slot_of_extra = extra->slot_index;
  // Closing the parked f2 frees no slot: extra stays where it was, and only the handle table gains
  // a hole.
  EXPECT_EQ(managed_close(files[2]), 0);
  // managed_close was called directly, so the list entry is cleared by hand to keep the destructor
  // from closing it again.
  h.list[2] = nullptr;
  EXPECT_EQ(file_pool()->slots[slot_of_extra], extra);
  EXPECT_TRUE(file_pool()->has_holes);
}

TEST_F(ManagedFile, ParkedWriteFileKeepsItsBytesAndContinuesWriting) {
  std::vector<std::string> names = make_files(dir, kSlots);
  Handles h;
  std::string out_name = dir.file("out");
  MANAGED_FILE *out = h.open(out_name, "wb");
  ASSERT_NE(out, nullptr);
  // The mode stored for the handle is already the reopen form of "wb". A later reopen therefore
  // cannot truncate the "abc" written before parking.
  EXPECT_STREQ(out->mode, "r+b");
  EXPECT_EQ(pfwrite("abc", 1, 3, managed_stream(out)), 3u);
  for (const std::string &name : names)
    h.open(name, "rb");
  ASSERT_EQ(out->stream, nullptr) << "the writer should have been parked";

  // The position saved at parking, 3, is restored on reopen, so "def" follows "abc" instead of
  // overwriting it.
  EXPECT_EQ(pftell(managed_stream(out)), 3);
  EXPECT_EQ(pfwrite("def", 1, 3, managed_stream(out)), 3u);
  h.close(out);
  EXPECT_EQ(kvtest::read_file(out_name), "abcdef");
}

TEST_F(ManagedFile, ParkedFileBeyondTwoGigabytesResumesAtItsPosition) {
  std::vector<std::string> names = make_files(dir, kSlots);
  Handles h;
  std::string big_name = dir.file("big");
  MANAGED_FILE *big = h.open(big_name, "wb");
  ASSERT_NE(big, nullptr);
  // The seek sets a position past what 32 bits hold, so the saved position must be kept as a
  // 64-bit value.
  const int64_t far = int64_t{3} << 30; // sparse: no 3 GiB are written
  ASSERT_EQ(pfseeko(managed_stream(big), far, SEEK_SET), 0);
  pfwrite("x", 1, 1, managed_stream(big));
  for (const std::string &name : names)
    h.open(name, "rb");
  ASSERT_EQ(big->stream, nullptr);
  // far + 1 because writing "x" advanced the position by one.
  EXPECT_EQ(big->saved_position, far + 1);

  EXPECT_EQ(pftello(managed_stream(big)), far + 1);
  pfwrite("y", 1, 1, managed_stream(big));
  h.close(big);
  FILE *check = fopen(big_name.c_str(), "rb");
  ASSERT_NE(check, nullptr);
  char tail[3] = {};
  fseeko(check, far, SEEK_SET);
  // Only two bytes exist from far onward, "x" then "y", so a request for three returns 2. The
  // zeroed third byte ends the string for the compare.
  EXPECT_EQ(fread(tail, 1, 3, check), 2u);
  EXPECT_STREQ(tail, "xy");
  fclose(check);
}

TEST_F(ManagedFile, PinnedFilesAreNeverParked) {
  std::vector<std::string> names = make_files(dir, kSlots + 2);
  Handles h;
  // Opened before the pinned files, this handle is the only one that can be parked when the
  // fifteen pinned opens need slots.
  MANAGED_FILE *loose = h.open(names[0], "rb");
  std::vector<MANAGED_FILE *> pinned;
  for (int i = 1; i <= kSlots; ++i) {
    pinned.push_back(h.open(names[i], "rb"));
    managed_pin(pinned.back(), true);
  }
  EXPECT_EQ(loose->stream, nullptr);

  // Every slot holds a pinned stream: nothing can be opened or reopened.
  errno = 0;
  // Every slot holds a pinned stream, so no victim can be chosen. The open fails and sets errno.
  EXPECT_EQ(managed_open(names[kSlots + 1].c_str(), "rb"), nullptr);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(managed_stream(loose), nullptr);
  for (MANAGED_FILE *f : pinned)
    EXPECT_NE(f->stream, nullptr);

  managed_pin(pinned[4], false);
  // After unpinning, pinned[4] is the only stream that may be parked, so reopening loose must take
  // its slot.
  ASSERT_NE(managed_stream(loose), nullptr);
  EXPECT_EQ(pinned[4]->stream, nullptr);
  // loose was parked before any read, so reading resumes at byte 0.
  EXPECT_EQ(read_bytes(loose, 10), "0123456789");
}

TEST_F(ManagedFile, HandleTableCompactsWhenFullAndDoublesWhenStillFull) {
  std::string name = make_files(dir, 1)[0];
  FILE_POOL *pool = file_pool();
  ASSERT_EQ(pool->handle_capacity, 1024);
  Handles h;
  // The pool is shared by every test, so earlier tests may have left holes. live counts the
  // entries that are really in use.
  while (pool->handle_count < pool->handle_capacity)
    h.open(name, "rb");
  int32_t live = 0;
  for (int32_t i = 0; i < pool->handle_count; ++i)
    live += pool->handles[i] != nullptr;

  // A hole alone changes nothing until the table is full.
  MANAGED_FILE *middle = h.list[h.list.size() / 2];
  int32_t hole = middle->handle_index;
  h.close(middle);
  --live;
  EXPECT_EQ(pool->handles[hole], nullptr);
  EXPECT_EQ(pool->handle_count, 1024);

  // Opening into a full table that has holes compacts it instead of growing it. Live handles move
  // down with their handle_index renumbered, and the new handle lands at index live.
  MANAGED_FILE *after_compaction = h.open(name, "rb");
  EXPECT_EQ(pool->handle_capacity, 1024);
  EXPECT_FALSE(pool->has_holes);
  EXPECT_EQ(pool->handle_count, live + 1);
  EXPECT_EQ(after_compaction->handle_index, live);
  for (int32_t i = 0; i < pool->handle_count; ++i) {
    ASSERT_NE(pool->handles[i], nullptr) << i;
    EXPECT_EQ(pool->handles[i]->handle_index, i);
  }

  // With the table full again and no holes, the next open must double the capacity from 1024 to
  // 2048 and place the handle at 1024.
  while (pool->handle_count < pool->handle_capacity)
    h.open(name, "rb");
  MANAGED_FILE *after_doubling = h.open(name, "rb");
  EXPECT_EQ(pool->handle_capacity, 2048);
  EXPECT_EQ(after_doubling->handle_index, 1024);
  EXPECT_EQ(pool->handles[1024], after_doubling);
  EXPECT_EQ(pool->handles[1025], nullptr);
  EXPECT_EQ(read_bytes(after_doubling, 4), "0123");
}

TEST_F(ManagedFile, StandardHandlesAndNames) {
  FILE_POOL *pool = file_pool();
  EXPECT_STREQ(managed_name(pool->stdin_file), "(stdin)");
  EXPECT_STREQ(managed_name(pool->stdout_file), "(stdout)");
  EXPECT_STREQ(managed_name(pool->stderr_file), "(stderr)");
  // Closing a standard handle succeeds but keeps the process stream: stdout is still served
  // afterwards.
  EXPECT_EQ(managed_close(pool->stdout_file), 0);
  EXPECT_EQ(managed_stream(pool->stdout_file), stdout);
  EXPECT_EQ(managed_stream(pool->stdin_file), stdin);

  // A zero-filled handle and a null pointer both give an empty name instead of failing.
  MANAGED_FILE nameless{};
  EXPECT_STREQ(managed_name(&nameless), "");
  EXPECT_STREQ(managed_name(nullptr), "");

  errno = 0;
  EXPECT_EQ(managed_open(dir.file("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(managed_open(nullptr, "rb"), nullptr);
}

// Each wrapper checks its arguments, prints a single application-error line and returns its error
// value: 0 elements for pfread and pfwrite, -1 for the tell and seek calls. Writing "abc" to a
// stream opened "rb" writes 0 of 3 elements.
TEST_F(ManagedFile, WrappersReportMisuseAndReturnTheirErrorValue) {
  std::string name = make_files(dir, 1)[0];
  FILE *in = fopen(name.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char buffer[4];
  const struct {
    std::function<long long()> call;
    long long result;
    const char *report;
  } cases[] = {
      {[&] { return (long long)pfread(nullptr, 1, 1, in); }, 0,
       "pfread called with a NULL buffer pointer"},
      {[&] { return (long long)pfread(buffer, 1, 1, nullptr); }, 0,
       "pfread called with a NULL FILE pointer"},
      {[&] { return (long long)pfwrite(nullptr, 1, 1, in); }, 0,
       "pfwrite called with a NULL buffer pointer"},
      {[&] { return (long long)pfwrite(buffer, 1, 1, nullptr); }, 0,
       "pfwrite called with a NULL FILE pointer"},
      {[&] { return (long long)pfwrite("abc", 1, 3, in); }, 0,
       "pfwrite only wrote 0 elements; 3 were requested"},
      {[&] { return (long long)pftell(nullptr); }, -1,
       "pftell called with a NULL FILE pointer"},
      {[&] { return (long long)pftello(nullptr); }, -1,
       "pftello called with a NULL FILE pointer"},
      {[&] { return (long long)pfseek(nullptr, 0, SEEK_SET); }, -1,
       "pfseek called with a NULL FILE pointer"},
      {[&] { return (long long)pfseeko(nullptr, 0, SEEK_SET); }, -1,
       "pfseeko called with a NULL FILE pointer"},
      {[&] { return (long long)pfseeko(in, -1, SEEK_SET); }, -1,
       "pfseeko called with SEEK_SET, but offset is negative"},
  };
  for (const auto &c : cases) {
    long long result = 0;
    std::string err = captured_stderr([&] { result = c.call(); });
    EXPECT_EQ(result, c.result) << c.report;
    EXPECT_EQ(err, std::string(">> application error: ") + c.report + "\n");
  }
  fclose(in);
}

TEST_F(ManagedFile, NegativeSeekFromStartIsRefusedButRelativeSeekIsNot) {
  std::string name = make_files(dir, 1)[0];
  Handles h;
  MANAGED_FILE *f = h.open(name, "rb");
  read_bytes(f, 4);
  std::string err = captured_stderr([&] {
    // The refused seek must leave the position alone: it stays at 4 after the four bytes read.
    EXPECT_EQ(pfseek(managed_stream(f), -1, SEEK_SET), -1);
  });
  EXPECT_EQ(err, ">> application error: pfseek called with SEEK_SET, but offset is negative\n");
  EXPECT_EQ(pftell(managed_stream(f)), 4);

  // A relative -1 from position 4 is allowed. It moves to 3, so the next byte read is '3'.
  err = captured_stderr([&] { EXPECT_EQ(pfseek(managed_stream(f), -1, SEEK_CUR), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(f, 1), "3");
}

TEST_F(ManagedFile, FailedSeeksAndTellsNameTheSystemError) {
  int fds[2];
  // A pipe cannot seek or tell, so each call fails with a system error.
  ASSERT_TRUE(kvtest::make_pipe(fds));
  FILE *pipe_in = fdopen(fds[0], "rb");
  ASSERT_NE(pipe_in, nullptr);
  // The reason the C runtime gives (ESPIPE; EINVAL on Windows).
  errno = 0;
  // Learns the runtime's own message for this failure, so the expected text matches the runtime in
  // use. Note the two spaces after "failed:" in the report.
  ftell(pipe_in);
  const std::string illegal = strerror(errno);
  EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(pftell(pipe_in), -1); }),
            ">> application error: call to pftell failed:  " + illegal + "\n");
  EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(pftello(pipe_in), -1); }),
            ">> application error: call to pftello failed:  " + illegal + "\n");
  EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(pfseek(pipe_in, 1, SEEK_SET), -1); }),
            ">> application error: call to pfseek failed:  " + illegal + "\n");
  // A failed 64-bit seek is left to the caller.
  EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(pfseeko(pipe_in, 1, SEEK_SET), -1); }), "");
  fclose(pipe_in);
  close(fds[1]);

  // A position past the 32-bit range is a failure, not a wrapped number.
  std::string name = dir.file("sparse");
  FILE *f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // 3 GiB is past the range a long holds where it is 32 bits. pftell must report EOVERFLOW there
  // instead of returning a wrapped number.
  ASSERT_EQ(fseeko(f, int64_t{3} << 30, SEEK_SET), 0);
  EXPECT_EQ(captured_stderr([&] { EXPECT_EQ(pftell(f), -1); }),
            ">> application error: call to pftell failed:  " +
                std::string(strerror(EOVERFLOW)) + "\n");
  // The 64-bit tell returns the full position without complaint.
  EXPECT_EQ(pftello(f), int64_t{3} << 30);
  fclose(f);
}

} // namespace
