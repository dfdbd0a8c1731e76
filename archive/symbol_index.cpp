//===- symbol_index.cpp - The archive's symbol index ----------------------===//
//
// On every write the index is rebuilt from the members: each member is
// opened as an object file, and the names it defines with global, weak or
// unique binding (defined, absolute or common) are listed with the member
// that defines them, in member order and symbol-table order, duplicates
// kept. The index comes first in the archive, so every member's header
// offset is computed (lay_out_index, archive_layout.cpp) before anything
// after it is written. Its offsets are 32-bit words, or 64-bit ones in the
// "/SYM64/" index when a member it points at lies at 4 GiB or beyond.
//
//===----------------------------------------------------------------------===//

#include "archive/archive_writer.h"

#include "ofe/elf/elf_fast_symbols.h"
#include "ofe/object_file.h"
#include "ofe/of_symbol.h"
#include "ofe/of_symbol_table.h"
#include "support/memory.h"
#include "support/platform.h"

#include <cstring>
#include <memory>

namespace {

// Global, weak and unique symbols that are defined, absolute or common
// enter the index.
bool enters_index(OFE::OF_SYMBOL *symbol) {
  uint32_t binding = symbol->get_binding();
  if (binding != OFE::OF_BINDING_GLOBAL && binding != OFE::OF_BINDING_WEAK &&
      binding != OFE::OF_BINDING_UNIQUE)
    return false;
  uint32_t kind = symbol->get_kind();
  return kind == OFE::OF_KIND_DEFINED || kind == OFE::OF_KIND_ABSOLUTE ||
         kind == OFE::OF_KIND_COMMON;
}

} // namespace

void ArchiveWriter::add_symbol(const char *name, ArchiveMember *member) {
  size_t length = strlen(name);
  // The index is written as a member, and no member may hold 100,000,000
  // bytes or more. Past that the index cannot be written (write_symbol_index
  // refuses it), so nothing more is kept for it: many symbols that all name
  // one long string would otherwise fill memory with copies of it, and the
  // 32-bit size would wrap. (The size counts 32-bit words; 64-bit ones add
  // at most 4 bytes a symbol, which the 32-bit size still holds.)
  if (uint64_t(archive_.symbol_index_size) + length + 5 + 4 > uint64_t(kMaxMemberSize)) {
    archive_.symbol_index_size = uint32_t(kMaxMemberSize) + 1;
    return;
  }
  // The names follow one another with their NULs, as the index lists them.
  char *copy = static_cast<char *>(symbol_names.take(length + 1, 1));
  memcpy(copy, name, length + 1);
  auto *symbol = static_cast<ArchiveSymbol *>(
      symbol_records.take(sizeof(ArchiveSymbol), alignof(ArchiveSymbol)));
  symbol->name = copy;
  symbol->member = member;
  symbol->offset = 0;
  symbol->next = nullptr;
  if (archive_.symbols_tail)
    archive_.symbols_tail->next = symbol;
  else
    archive_.symbols = symbol;
  archive_.symbols_tail = symbol;
  ++archive_.symbol_count;
  archive_.symbol_index_size += uint32_t(length) + 5; // its offset word and its NUL
}

void ArchiveWriter::collect_symbols(ArchiveMember *member, OFE::OBJECT_FILE *object) {
  OFE::OF_SYMBOL_TABLE *table = object->get_symbol_table();
  if (!table)
    return;
  for (uint32_t index = 0; index < table->get_num_symbols(); index = table->get_next_index(index)) {
    OFE::OF_SYMBOL *symbol = table->get_symbol(index);
    if (symbol && enters_index(symbol))
      add_symbol(symbol->name ? symbol->name : "", member);
  }
}

bool ArchiveWriter::collect_symbols_in_memory(ArchiveMember *member, MANAGED_FILE *source) {
  // The member's bytes, when its whole data lies in memory: its own file
  // from the start, or the old archive from the member's data on.
  uint64_t size = uint64_t(member->size);
  const uint8_t *bytes =
      managed_bytes_at(source, member->file_path ? 0 : member->data_offset, size);
  if (!bytes || !OFE::read_elf_index_symbols(bytes, size, &index_names))
    return false;
  for (const char *name : index_names)
    add_symbol(name, member);
  return true;
}

bool ArchiveWriter::build_symbol_index() {
  archive_.symbols = archive_.symbols_tail = nullptr;
  archive_.symbol_count = 0;
  archive_.symbol_index_size = 0;
  symbol_records.clear();
  symbol_names.clear();
  held_files.clear();
  next_held_file = 0;
  member_bytes.clear();
  for (ArchiveMember *member = archive_.members; member; member = member->next) {
    MANAGED_FILE *source =
        member->file_path ? open_member_file(member) : archive_.open_member_source(member);
    if (!source)
      continue;
    if (member->size > 0 && !collect_symbols_in_memory(member, source)) {
      // The member's data lies at its own file's start, or wherever it lies
      // in the old archive, also beyond 4 GiB.
      uint64_t start = member->file_path ? 0 : member->data_offset;
      std::unique_ptr<OFE::OBJECT_FILE> object(
          OFE::OBJECT_FILE::create(source, start, uint32_t(member->size), 0, nullptr));
      if (object)
        collect_symbols(member, object.get());
    }
    if (member->file_path)
      managed_close(source);
  }
  if (archive_.symbol_index_size != 0)
    archive_.symbol_index_size += 4; // the count word
  lay_out_index();
  return true;
}

// The Archive's entry points: the writer keeps the index's records.
bool Archive::build_symbol_index() { return writer_->build_symbol_index(); }
void Archive::collect_symbols(ArchiveMember *member, OFE::OBJECT_FILE *object) {
  writer_->collect_symbols(member, object);
}
void Archive::add_symbol(const char *name, ArchiveMember *member) {
  writer_->add_symbol(name, member);
}
