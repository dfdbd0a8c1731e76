//===- qvcoff_fixtures.h - The QV-COFF objects kept as fixture files ------===//
//
// tests/fixtures/qvcoff/*.obj are these objects, written by
// tests/fixtures/qvcoff/make_objects.sh; the fixture test checks that the
// files still hold exactly these bytes.
//
//   qvcoff_v<N>_<le|be>.obj  version N ("0", "1", "2") in either byte order:
//       sections .text, .data (named in the string table in version "2"),
//       .bss; a C_FILE symbol, a section symbol, two globals defined in
//       .text and .data, a static, an undefined global and a static in .bss.
//   w101.obj  101 bytes: one .text section and the global "symbol_8"
//       (8 characters, inline), besides the undefined "ext".
//   w40.obj   40 bytes: only the absolute global "x".
//
//===----------------------------------------------------------------------===//
#pragma once

#include "tests/ofe/qvcoff_writer.h"

#include <string>
#include <vector>

namespace qvwriter {

struct FixtureObject {
  std::string file;
  std::string bytes;
  std::vector<std::string> indexed; // what the archive's index takes, in order
};

// One object of each version and byte order; tag names it in its symbols.
inline Object versioned_object(int version, bool big, const std::string &tag) {
  Object o;
  o.version = version;
  o.big_endian = big;
  o.time_stamp = 1000000000;
  OptionalHeader a;
  a.version_stamp = 7300; // tool version 7.300
  a.text_size = 8;
  a.data_size = 4;
  a.bss_size = 16;
  a.entry = 0x100;
  o.optional_header = a;

  // Flags: STYP_TEXT 0x20, STYP_DATA 0x40, STYP_BSS 0x80.
  Section text(".text", std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0x20);
  text.vaddr = text.paddr = 0x100;
  text.relocations = 1;
  text.line_numbers = 2;
  Section data(".data", "DATA", 0x40);
  data.name_in_table = version == kVersion2;
  data.vaddr = data.paddr = 0x200;
  Section bss(".bss", "", 0x80);
  bss.size = 16;
  bss.vaddr = bss.paddr = 0x300;
  o.sections = {text, data, bss};

  o.symbols = {
      {".file", 0, kDebug, 0, kFile, {Aux::file("fixture.c")}},
      {".text", 0x100, 1, 0, kStat, {Aux::section(8, 1, 2)}},
      {"entry_" + tag, 0x100, 1, 0x20, kExt, {Aux::function(0, 8, 0, 0)}}, // a function
      {"cnt_" + tag, 0x200, 2, 4, kExt},          // 8 characters, inline
      {"helper", 0x104, 1, 0, kStat},             // static
      {"imported_routine", 0, kUndefined, 0, kExt}, // undefined
      {"scratch", 0x300, 3, 0, kStat},            // static in .bss
  };
  return o;
}

inline std::vector<FixtureObject> fixture_objects() {
  std::vector<FixtureObject> objects;
  struct Variant {
    int version;
    bool big;
    const char *tag;
  } variants[] = {
      {kVersion0, false, "v0le"}, {kVersion0, true, "v0be"}, {kVersion1, false, "v1le"},
      {kVersion1, true, "v1be"},  {kVersion2, false, "v2le"}, {kVersion2, true, "v2be"},
  };
  for (const Variant &v : variants) {
    std::string tag = v.tag;
    std::string file = "qvcoff_v" + tag.substr(1, 1) + "_" + tag.substr(2) + ".obj";
    objects.push_back({file, build(versioned_object(v.version, v.big, tag)),
                       {"entry_" + tag, "cnt_" + tag}});
  }

  // 20 header + 40 section header + 1 data byte + 2 symbols + 4 bytes of an
  // empty string table = 101.
  Object w101;
  w101.version = kVersion0;
  w101.sections = {Section(".text", std::string(1, '\0'), 0x20)};
  w101.symbols = {{"symbol_8", 0, 1, 0, kExt}, {"ext", 0, kUndefined, 0, kExt}};
  w101.empty_string_table = true;
  objects.push_back({"w101.obj", build(w101), {"symbol_8"}});

  // 20 header + 2 gap + 1 symbol = 40; the string table would start at 40,
  // the end of the object, so there is none.
  Object w40;
  w40.version = kVersion0;
  w40.gap_before_symbols = std::string(2, '\0');
  w40.symbols = {{"x", 0x1234, kAbsolute, 0, kExt}};
  objects.push_back({"w40.obj", build(w40), {"x"}});
  return objects;
}

} // namespace qvwriter
