//===- personality.h - Which command line the program takes ---------------===//
//
// One program, three command lines, chosen by the name it was started
// under: kvlib-ranlib is a ranlib, kvlib-ar takes ar's command line, and
// kvlib (any other name) its own. Build systems that know only ar and
// ranlib are pointed at the two links that the installation puts beside
// kvlib.
//
//===----------------------------------------------------------------------===//
#pragma once

enum class Personality {
  Kvlib,  // kvlib's own command line
  Ar,     // ar's command line (ar_command_line.h)
  Ranlib, // ranlib's command line (ranlib_command_line.h)
};

// The personality for the program name argv[0] (none: Kvlib): its base name
// (after the last "/" or "\"), without a final ".exe", ending in "ranlib" is
// Ranlib, ending in "ar" is Ar; letter case is ignored, as Windows ignores
// it in program names.
Personality personality_of(const char *program_name);
