//===- banner.h - Tool banner, version and build number ---------*- C++ -*-===//
//
// The tool names itself in the usage text (title and copyright lines) and for
// "--toolversion" (title and build-number lines). The build number packs the
// build date, compiler and source branch into one short identifier without
// spaces.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdio>
#include <string>

// Writes the title line and the copyright line to stream.
void print_banner(FILE *stream);

// Writes the title line and "Build Number " with the build number to stream.
void print_version(FILE *stream);

// Writes prefix (when not null), the build number and a newline to stream,
// or to standard output when stream is null.
void print_build_number(FILE *stream, const char *prefix);

// Writes title left-justified in 40 columns (cut at 40 characters), then
// label and a newline.
void print_title_line(FILE *stream, const char *title, const char *label);

// Everything a build number is made of.
struct BuildNumberInputs {
  const char *date;                // "Mmm dd yyyy", as the compiler's __DATE__
  const char *time;                // "hh:mm:ss", as the compiler's __TIME__
  int compiler_version;            // four digits: 1202 for version 12.2; only
                                   // the last four decimal digits count
  const char *configuration;       // three characters
  const char *environment_version; // "d.d"
  const char *branch;              // source branch name
};

// The inputs of this program's own build.
BuildNumberInputs this_build();

// Encodes a build number (without the newline). The date and time are
// expected as the compiler writes them; a field missing from them counts as
// zero and an unknown month name as month 0, so any text gives some number.
std::string encode_build_number(const BuildNumberInputs &inputs);
