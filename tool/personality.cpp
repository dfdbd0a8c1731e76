//===- personality.cpp - Which command line the program takes -------------===//

#include "tool/personality.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool ends_with(const std::string &name, const char *suffix) {
  size_t length = strlen(suffix);
  // The length check comes first so the compare position cannot wrap below zero.
  return name.size() >= length && name.compare(name.size() - length, length, suffix) == 0;
}

} // namespace

Personality personality_of(const char *program_name) {
  if (!program_name)
    return Personality::Kvlib;
  const char *base = program_name;
  // Both separators count on every platform.
  for (const char *c = program_name; *c; ++c)
    if (*c == '/' || *c == '\\')
      base = c + 1;
  std::string name(base);
  for (char &c : name)
    c = char(tolower(static_cast<unsigned char>(c)));
  // "C:\bin\KVLIB-AR.EXE" gives "kvlib-ar" here, then Ar below.
  if (ends_with(name, ".exe"))
    name.resize(name.size() - 4);
  if (ends_with(name, "ranlib"))
    return Personality::Ranlib;
  if (ends_with(name, "ar"))
    return Personality::Ar;
  return Personality::Kvlib;
}
