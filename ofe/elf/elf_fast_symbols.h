//===- elf_fast_symbols.h - The ELF reader's fast path for index names ----===//
//
// Most members of an archive are plain 32-bit ELF relocatable objects, and
// for them the names an archive's symbol index lists can be read straight
// from the object's bytes in memory, without building the object-file
// model: the section header table, the section-name table, ".symtab" and the
// string table it links. This is the ELF reader's fast path for that one
// question, kept beside the full reader so that both follow the same
// records and constants (elf_format.h).
//
// The fast path takes only files whose every table it needs is whole and
// ordinary, where the full reader is known to give the same names in
// the same order; for anything else it declines and the caller goes through
// the library. It reads nothing outside the bytes it is given.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <vector>

namespace OFE {

// When the size bytes at bytes are a 32-bit ELF file of the kind described
// above: true, with *names holding, in symbol-table order, the name of every
// symbol of ".symtab" that is global, weak or unique and defined, absolute
// or common (pointers into bytes). False, with *names unspecified, when the
// file must go through the object-file library instead.
bool read_elf_index_symbols(const uint8_t *bytes, uint64_t size, std::vector<const char *> *names);

} // namespace OFE
