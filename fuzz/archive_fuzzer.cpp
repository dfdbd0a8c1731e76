//===- archive_fuzzer.cpp - An archive's bytes, read and rewritten --------===//
//
// The input is an existing archive. It goes the way kvlib takes it for "r":
// the reader scans the tables and reads the member list, then the writer
// rebuilds the symbol index from the members (opening each as an object
// file) and writes the archive in place of the old one. The layout requested
// is picked by the input's length, so every layout is written.
//
// Besides the sanitizers, the target checks the writer's promises: after a
// failed write the old archive is back byte for byte with nothing left
// beside it; after a successful one the new archive is the only file and
// reads back without an error, with the same members holding the same data.
// (Members named like the tables, such as "" written as "/", are passed
// through as the old archive had them and read back as tables: an input
// with one is not compared.)
//
// The error callback records the error and returns, so the reader and the
// writer go on where kvlib would have ended: they must stay safe there too.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

int g_errors = 0;

void count_error(Archive *, ArchiveError, const char *) { ++g_errors; }

// What kvlib does for "r" on an existing archive: member headers only, data
// stays in the file, the global header is not checked. None for a thin
// archive, which is refused.
Archive *read_for_replace(const std::string &path) {
  ArchiveOpenError error;
  Archive *archive = read_archive({path.c_str()}, count_error, false, &error);
  if (!archive && error != ArchiveOpenError::ThinArchive)
    kvfuzz::property_failed("an archive file that is there cannot be read");
  return archive;
}

// Each member's data, as the archive file holds it.
std::vector<std::string> member_data(const Archive *archive, const std::string &bytes) {
  std::vector<std::string> data;
  for (const ArchiveMember *member = archive->members; member; member = member->next) {
    uint64_t end = uint64_t(member->data_offset) + uint32_t(member->size);
    data.push_back(end <= bytes.size() ? bytes.substr(member->data_offset, member->size)
                                       : std::string("(past the end)"));
  }
  return data;
}

// A name whose header field reads back as a table.
bool has_table_like_name(const Archive *archive) {
  for (const ArchiveMember *member = archive->members; member; member = member->next) {
    std::string name = member->name;
    if (name.empty() || name == "/" || name == "/SYM64/" || name == "//" ||
        name.starts_with("<filenames>"))
      return true;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kvfuzz::allow_unlimited_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &dir = kvfuzz::scratch_dir();
  const std::string path = dir + "/lib.a";
  kvfuzz::write_file(path, data, size);

  g_errors = 0;
  Archive *archive = read_for_replace(path);
  if (!archive) {
    unlink(path.c_str());
    return 0;
  }
  const std::string old_bytes(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> old_data = member_data(archive, old_bytes);
  bool comparable = !has_table_like_name(archive);

  static const ArchiveFormat kLayouts[] = {ArchiveFormat::None, ArchiveFormat::Original,
                                           ArchiveFormat::LongName, ArchiveFormat::Posix};
  ArchiveFormat layout = kLayouts[size % 4];
  bool written = archive->write(layout);
  if (!written)
    archive->abandon(); // what kvlib's own error callback does first
  delete archive;

  // Nothing but the archive may remain: no partial archive, no temporary.
  KVFUZZ_CHECK(kvfuzz::list_dir(dir) == std::vector<std::string>{"lib.a"});
  if (!written) {
    std::string after = kvfuzz::read_file(path);
    KVFUZZ_CHECK(after.size() == size && (size == 0 || memcmp(after.data(), data, size) == 0));
  } else {
    g_errors = 0;
    Archive *again = read_for_replace(path);
    KVFUZZ_CHECK(again && again->is_archive());
    KVFUZZ_CHECK(g_errors == 0);
    if (comparable)
      KVFUZZ_CHECK(member_data(again, kvfuzz::read_file(path)) == old_data);
    // What was just written is what a write of it would give: ranlib finds
    // nothing to change, whether the headers carry modes or kvlib's 0s.
    if (comparable) {
      KVFUZZ_CHECK(again->unchanged_by_write(layout));
      again->write_modes = true;
      KVFUZZ_CHECK(again->unchanged_by_write(layout));
      KVFUZZ_CHECK(g_errors == 0);
    }
    delete again;
  }
  unlink(path.c_str());
  return 0;
}
