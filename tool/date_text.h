//===- date_text.h - Member dates as the tables of contents print them ----===//
//
// The dates of a table of contents, in the C locale's English names, made
// here from the broken-down time rather than by strftime, whose "%e" not
// every C library has.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <ctime>

// asctime's form without its newline, "Thu Jan  1 00:00:00 1970": 24
// characters, 25 from the year 10000 on. Returns the length, or 0 when out
// (of size bytes) cannot hold it.
size_t format_date(const struct tm &time, char *out, size_t size);

// ar's form of a date: month, day, hours and minutes, and year,
// "Jan  1 00:00 1970". Returns the length, or 0 when out cannot hold it.
size_t format_short_date(const struct tm &time, char *out, size_t size);
