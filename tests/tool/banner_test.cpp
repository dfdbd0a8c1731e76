//===- banner_test.cpp - Tool banner, version and build number -------------===//

#include "tool/banner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// What print writes to a stream.
std::string printed(const std::function<void(FILE *)> &print) {
  // tmpfile gives a real FILE * for the printer, which is rewound and read back byte by byte. If
  // it fails, the returned text matches no expectation, so the test fails instead of writing to a
  // null stream.
  FILE *stream = tmpfile();
  if (!stream)
    return "tmpfile failed";
  print(stream);
  std::string text;
  rewind(stream);
  for (int c; (c = getc(stream)) != EOF;)
    text += static_cast<char>(c);
  fclose(stream);
  return text;
}

// Build number fields sit at fixed places: stamp 0-4, configuration 6-8,
// compiler 10-14, environment 16-18, branch from 20.
BuildNumberInputs base_inputs() {
  return {"Oct 15 2019", "13:45:00", 1900, "abc", "1.0", "main"};
}

TEST(BannerTest, build_number_of_base_inputs) {
  // 1, 2019 T, October K, day 15 F, hour 13 N; A-C rotate to 0-2;
  // "19.00" and "1.0" keep only digits and dots; m a i n rotate to C 0 8 D.
  EXPECT_EQ(encode_build_number(base_inputs()), "1TKFN-012-RZAQQ-RAQ-C08D");
}

// Only the first five characters, the date and time stamp, are compared.
TEST(BannerTest, date_and_time_letters) {
  struct Case {
    const char *date, *time, *stamp;
  } cases[] = {
      {"Jan  1 2000", "00:00:00", "1AB1A"},  // the first of everything
      {"Dec  9 2019", "23:59:59", "1TM9X"},
      {"Feb 10 2001", "24:00:00", "1BCAA"},  // day 10 is A; hour 24 is A
      {"Oct 31 2019", "12:00:00", "1TKVM"},  // day 31 is V
  };
  for (const Case &c : cases) {
    BuildNumberInputs inputs = base_inputs();
    inputs.date = c.date;
    inputs.time = c.time;
    EXPECT_EQ(encode_build_number(inputs).substr(0, 5), c.stamp) << c.date;
  }
}

// "ABC" here and "abc" in the base inputs both give "012", so case does not matter. Punctuation
// gives "%".
TEST(BannerTest, configuration_rule) {
  struct Case {
    const char *configuration, *code;
  } cases[] = {
      {"ABC", "012"}, {"jky", "9AO"}, {"Z09", "PQZ"}, {".-_", "%%%"},
  };
  for (const Case &c : cases) {
    BuildNumberInputs inputs = base_inputs();
    inputs.configuration = c.configuration;
    // Three characters, because each configuration here has three.
    EXPECT_EQ(encode_build_number(inputs).substr(6, 3), c.code)
        << c.configuration;
  }
}

TEST(BannerTest, version_rule) {
  struct Case {
    int compiler;
    const char *environment, *code;
  } cases[] = {
      {1202, "2.9", "RSAQS-SAZ"},
      {1900, "a-_", "RZAQQ-CBC"},  // letters and _ give C, dash B
      {805, "0.8", "QYAQV-QAY"},   // padded to four digits
  };
  for (const Case &c : cases) {
    BuildNumberInputs inputs = base_inputs();
    inputs.compiler_version = c.compiler;
    inputs.environment_version = c.environment;
    // Nine characters: five for the compiler, a dash, and three for the environment.
    EXPECT_EQ(encode_build_number(inputs).substr(10, 9), c.code)
        << c.compiler;
  }
}

TEST(BannerTest, branch_rule) {
  struct Case {
    const char *branch, *code;
  } cases[] = {
      {"Release_", "ZA"},
      {"RELEASE_x", "ZAN"},
      {"release_Juniper_Linux", "ZAZC_ZH"},
      {"Release", "H4B40I4"},  // no underscore: no word
      {"Development_", "ZB"},
      {"juniperBIRCHcedarAlderGORSElinuxWindows", "ZCZDZEZEZGZHZJ"},
      {"feature_Birch2", "540JKH4_ZDS"},
      {"fix-z9.x_y", "58N-ZZZ9.N_O"},  // Z and 9 escaped; . - _ kept
      {"a b+c", "0%1%2"},
  };
  for (const Case &c : cases) {
    BuildNumberInputs inputs = base_inputs();
    inputs.branch = c.branch;
    // The branch code's length varies with the branch ("Release_" gives two characters,
    // "RELEASE_x" three), so the whole rest of the number is compared.
    EXPECT_EQ(encode_build_number(inputs).substr(20), c.code) << c.branch;
  }
}

// The title is padded with blanks or cut to 40 columns before the version. 39 t's plus "uvw" is
// cut after "u", giving 39 t's, "u", then "v9". An empty title gives 40 blanks.
TEST(BannerTest, title_line_is_padded_or_cut_to_40_columns) {
  struct Case {
    std::string title, line;
  } cases[] = {
      {"JUNIPER Archiver", "JUNIPER Archiver" + std::string(24, ' ') + "v9\n"},
      {std::string(40, 't'), std::string(40, 't') + "v9\n"},
      {std::string(39, 't') + "uvw", std::string(39, 't') + "uv9\n"},
      {"", std::string(40, ' ') + "v9\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(printed([&](FILE *s) { print_title_line(s, c.title.c_str(), "v9"); }),
              c.line)
        << c.title;
}

TEST(BannerTest, banner_is_title_and_copyright_and_repeats_identically) {
  const std::string banner =
      "JUNIPER Archiver                        v1.0.0.rel\n"
      "Copyright (C) 2019-2026 Quillwort Microtools. All rights reserved.\n";
  EXPECT_EQ(printed(print_banner), banner);
  // A second call must print the same bytes as the first.
  EXPECT_EQ(printed(print_banner), banner);
}

TEST(BannerTest, version_block_is_title_and_build_number) {
  EXPECT_EQ(printed(print_version),
            "JUNIPER Archiver                        v1.0.0.rel\n"
            "Build Number " + encode_build_number(this_build()) + "\n");
}

TEST(BannerTest, build_number_without_stream_goes_to_standard_output) {
  testing::internal::CaptureStdout();
  // A null stream sends the number to standard output, and a null prefix prints nothing before it.
  // The "#" case below shows the prefix written before the number.
  print_build_number(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            encode_build_number(this_build()) + "\n");
  EXPECT_EQ(printed([](FILE *s) { print_build_number(s, "#"); }),
            "#" + encode_build_number(this_build()) + "\n");
}

} // namespace
