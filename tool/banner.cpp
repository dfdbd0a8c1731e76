//===- banner.cpp - Tool banner, version and build number ------------------===//

#include "tool/banner.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "support/memory.h"

namespace {

// ---- Build configuration of this product ---------------------------------

constexpr const char *kTargetFamily = "JUNIPER";
constexpr const char *kToolTitle = "Archiver";
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr int kBuildComponent = 0;      // printed only in four-part builds
constexpr bool kFourPartVersion = false;
constexpr const char *kReleaseSuffix = ".rel";
constexpr const char *kCopyrightYears = "2019-2026";
constexpr const char *kMaker = "Quillwort Microtools";
// L: Linux host, X: cross tool chain, R: release build.
constexpr const char *kConfiguration = "LXR";
constexpr const char *kEnvironmentVersion = "1.0";
constexpr const char *kBranch = "Release_Juniper_Linux";

#if defined(__clang__)
constexpr int kCompilerVersion = __clang_major__ * 100 + __clang_minor__;
#elif defined(__GNUC__)
constexpr int kCompilerVersion = __GNUC__ * 100 + __GNUC_MINOR__;
#else
constexpr int kCompilerVersion = 0;
#endif

// Whole words of a branch name that are written as two-letter codes, tried
// in order; the first match wins, so no word may begin with an earlier one.
// Cedar and Alder share their code: build numbers already issued rely on it.
struct BranchWord {
  const char *word;
  const char *code;
};
constexpr BranchWord kBranchWords[] = {
    {"Release_", "ZA"}, {"Development_", "ZB"}, {"Juniper", "ZC"},
    {"Birch", "ZD"},    {"Cedar", "ZE"},        {"Alder", "ZE"},
    {"Gorse", "ZG"},    {"Linux", "ZH"},        {"Windows", "ZJ"},
};

constexpr int kTitleWidth = 40;

// ---- Character rules of the build number ---------------------------------

constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Position of c among 0-9, A-Z, or -1.
int index36(char c) {
  const char *at = c ? strchr(kDigits36, c) : nullptr;
  return at ? static_cast<int>(at - kDigits36) : -1;
}

// The 36 digits and letters rotated by 26 places: A-J become 0-9, K-Z
// become A-P, 0-9 become Q-Z.
char rotate36(char c) { return kDigits36[(index36(c) + 26) % 36]; }

char upper(char c) {
  return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

// R1: configuration characters; everything else becomes "%".
char rule1(char c) {
  c = upper(c);
  return index36(c) >= 0 ? rotate36(c) : '%';
}

// R2: version texts; only digits and the separators keep their identity.
char rule2(char c) {
  c = upper(c);
  if (isdigit(static_cast<unsigned char>(c)))
    return rotate36(c);
  if (c == '.')
    return 'A';
  if (c == '-')
    return 'B';
  return 'C';
}

// R3: branch names. Z is the escape of the word codes, so a literal Z, and
// a 9 (which rotates to Z), are written as two characters.
void rule3(std::string &out, char c) {
  c = upper(c);
  if (c == 'Z' || c == '9') {
    out += 'Z';
    out += c;
  } else if (index36(c) >= 0) {
    out += rotate36(c);
  } else if (c == '.' || c == '-' || c == '_') {
    out += c;
  } else {
    out += '%';
  }
}

void encode_branch(std::string &out, const char *branch) {
  while (*branch) {
    const BranchWord *match = nullptr;
    for (const BranchWord &row : kBranchWords) {
      if (strncasecmp(branch, row.word, strlen(row.word)) == 0) {
        match = &row;
        break;
      }
    }
    if (match) {
      out += match->code;
      branch += strlen(match->word);
    } else {
      rule3(out, *branch++);
    }
  }
}

// 1 to 12 for the English month abbreviations of __DATE__, else 0.
int month_number(const char *name) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (strcmp(name, kMonths[i]) == 0)
      return i + 1;
  return 0;
}

// ---- Texts built once -----------------------------------------------------

const char *version_label() {
  static char *label = nullptr;
  if (!label) {
    char *version = nullptr;
    if (kFourPartVersion)
      xasprintf(&version, "%d.%d.%d.%d", kVersionMajor, kVersionMinor,
                kVersionPatch, kBuildComponent);
    else
      xasprintf(&version, "%d.%d.%d", kVersionMajor, kVersionMinor,
                kVersionPatch);
    char *prefixed = nullptr;
    xasprintf(&prefixed, "v%s", version);
    xasprintf(&label, "%s%s", prefixed, kReleaseSuffix);
    free(version);
    free(prefixed);
  }
  return label;
}

const char *title() {
  static char *text = nullptr;
  if (!text)
    xasprintf(&text, "%s %s", kTargetFamily, kToolTitle);
  return text;
}

const char *copyright_line() {
  static char *text = nullptr;
  if (!text)
    xasprintf(&text, "Copyright (C) %s %s. All rights reserved.",
              kCopyrightYears, kMaker);
  return text;
}

} // namespace

std::string encode_build_number(const BuildNumberInputs &inputs) {
  char month_name[4] = "";
  int day = 0, year = 0;
  sscanf(inputs.date, "%3s %d %d", month_name, &day, &year);
  int hour = 0, minute = 0, second = 0;
  sscanf(inputs.time, "%d:%d:%d", &hour, &minute, &second);

  std::string out = "1";
  out += static_cast<char>(year - 1935);           // 2000 is A
  out += static_cast<char>('A' + month_number(month_name));
  out += day >= 0 && day < 36 ? kDigits36[day] : '0';
  out += static_cast<char>('A' + (hour >= 0 ? hour % 24 : 0)); // 24 is 0

  out += '-';
  for (int i = 0; i < 3 && inputs.configuration[i]; ++i)
    out += rule1(inputs.configuration[i]);

  out += '-';
  // The compiler's four digits as "dd.dd".
  const unsigned compiler = static_cast<unsigned>(inputs.compiler_version);
  const char compiler_text[] = {
      static_cast<char>('0' + compiler / 1000 % 10),
      static_cast<char>('0' + compiler / 100 % 10), '.',
      static_cast<char>('0' + compiler / 10 % 10),
      static_cast<char>('0' + compiler % 10)};
  for (char c : compiler_text)
    out += rule2(c);

  out += '-';
  for (int i = 0; i < 3 && inputs.environment_version[i]; ++i)
    out += rule2(inputs.environment_version[i]);

  out += '-';
  encode_branch(out, inputs.branch);
  return out;
}

BuildNumberInputs this_build() {
  return {__DATE__,       __TIME__,           kCompilerVersion,
          kConfiguration, kEnvironmentVersion, kBranch};
}

void print_title_line(FILE *stream, const char *title_text,
                      const char *label) {
  fprintf(stream, "%-*.*s%s\n", kTitleWidth, kTitleWidth, title_text, label);
}

void print_banner(FILE *stream) {
  print_title_line(stream, title(), version_label());
  fprintf(stream, "%s\n", copyright_line());
}

void print_version(FILE *stream) {
  print_title_line(stream, title(), version_label());
  print_build_number(stream, "Build Number ");
}

void print_build_number(FILE *stream, const char *prefix) {
  if (!stream)
    stream = stdout;
  if (prefix)
    fputs(prefix, stream);
  fprintf(stream, "%s\n", encode_build_number(this_build()).c_str());
}
