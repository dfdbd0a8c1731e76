//===- object_file_fuzzer.cpp - A member's bytes as an object file --------===//
//
// The input is the data of an archive member. It is placed in a file behind
// the 8-byte archive magic and a 60-byte member header, as the first member
// of an archive lies, and goes the way the symbol index takes every member:
// OBJECT_FILE::create on the file at the data's offset with the member's
// size, then Archive::collect_symbols, the walk of the symbol table that
// picks the names the index lists. Every format the factory knows (ELF,
// QV-COFF) is reached through it. Where the ELF reader's fast path takes the
// bytes, its names must be the walk's.
//
//===----------------------------------------------------------------------===//

#include "archive/archive.h"
#include "fuzz/fuzz_common.h"
#include "ofe/elf/elf_fast_symbols.h"
#include "ofe/object_file.h"
#include "support/managed_file.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMemberStart = 68;

void ignore_error(Archive *, ArchiveError, const char *) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kvfuzz::allow_unlimited_errors();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An empty member is never opened as an object file.
  if (size == 0 || size > UINT32_MAX - kMemberStart)
    return 0;
  const std::string path = kvfuzz::scratch_dir() + "/member.a";
  std::string bytes = "!<arch>\n";
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12d%-6d%-6d%-8o%-10zu`\n", "member.o/", 0, 0, 0, 0u, size);
  bytes.append(header, 60);
  bytes.append(reinterpret_cast<const char *>(data), size);
  kvfuzz::write_file(path, bytes.data(), bytes.size());

  MANAGED_FILE *file = managed_open(path.c_str(), "rb");
  if (!file)
    kvfuzz::property_failed("the member file cannot be opened");
  Archive archive(path.c_str(), file, ignore_error);
  ArchiveMember member{};
  member.name = "member.o";
  member.size = int32_t(size);
  member.data_offset = kMemberStart;
  pfseeko(managed_stream(file), kMemberStart, SEEK_SET);
  {
    std::unique_ptr<OFE::OBJECT_FILE> object(
        OFE::OBJECT_FILE::create(file, kMemberStart, uint32_t(size), 0, nullptr));
    if (object)
      archive.collect_symbols(&member, object.get());
    // The library reads at offsets and never moves the file's stream.
    KVFUZZ_CHECK(pftello(managed_stream(file)) == kMemberStart);
  }
  // Every listed name is a NUL-terminated copy; the sizes add up.
  uint64_t index_size = 0;
  for (ArchiveSymbol *symbol = archive.symbols; symbol; symbol = symbol->next) {
    KVFUZZ_CHECK(symbol->member == &member);
    index_size += strlen(symbol->name) + 5;
  }
  KVFUZZ_CHECK(index_size == archive.symbol_index_size);

  // Where the index pass reads the member's ELF bytes directly, it lists
  // exactly what the library's walk listed.
  std::vector<const char *> direct;
  if (OFE::read_elf_index_symbols(data, size, &direct)) {
    ArchiveSymbol *symbol = archive.symbols;
    for (const char *name : direct) {
      KVFUZZ_CHECK(symbol && strcmp(symbol->name, name) == 0);
      symbol = symbol->next;
    }
    KVFUZZ_CHECK(!symbol);
  }

  managed_close(file);
  unlink(path.c_str());
  return 0;
}
