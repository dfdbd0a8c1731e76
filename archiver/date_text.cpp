//===- date_text.cpp - Member dates as the tables of contents print them --===//

#include "archiver/date_text.h"

#include <cstdio>

namespace {

// A weekday outside 0 to 6 prints as "?" instead of reading past the table.
const char *day_name(int day) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return day >= 0 && day < 7 ? kDays[day] : "?";
}

// tm_mon counts from 0, so January is 0; any other value prints "?".
const char *month_name(int month) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 0 && month < 12 ? kMonths[month] : "?";
}

// Returns the character count only when snprintf succeeded and the text fit with its NUL. A
// negative result or a truncated one gives 0: with size 10, a length of 10 means the text was cut.
size_t fitted(int length, size_t size) {
  return length > 0 && size_t(length) < size ? size_t(length) : 0;
}

} // namespace

// tm_year counts years from 1900, hence the added 1900.
size_t format_date(const struct tm &time, char *out, size_t size) {
  // The day of the month in two columns, blank-padded, as "%e" gives it.
  return fitted(snprintf(out, size, "%s %s %2d %02d:%02d:%02d %d", day_name(time.tm_wday),
                         month_name(time.tm_mon), time.tm_mday, time.tm_hour, time.tm_min,
                         time.tm_sec, time.tm_year + 1900),
                size);
}

// The same as format_date without the weekday and seconds.
size_t format_short_date(const struct tm &time, char *out, size_t size) {
  return fitted(snprintf(out, size, "%s %2d %02d:%02d %d", month_name(time.tm_mon),
                         time.tm_mday, time.tm_hour, time.tm_min,
                         time.tm_year + 1900),
                size);
}
