//===- date_text.cpp - Member dates as the tables of contents print them --===//

#include "tool/date_text.h"

#include <cstring>

namespace {

const char *day_name(int day) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return day >= 0 && day < 7 ? kDays[day] : "?";
}

const char *month_name(int month) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 0 && month < 12 ? kMonths[month] : "?";
}

// The dates are written digit by digit, as printf's "%*d" would write them
// (width counting the sign): a table of thousands of members formats
// thousands of dates, and the formatting machinery would cost more than the
// rest of the line.
class DateWriter {
public:
  void text(const char *s) {
    size_t length = strlen(s);
    memcpy(end_, s, length);
    end_ += length;
  }
  void character(char c) { *end_++ = c; }
  // value in decimal, at least width characters, padded in front with pad.
  void number(long long value, int width, char pad) {
    char digits[24];
    int count = 0;
    unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value : value;
    do
      digits[count++] = char('0' + magnitude % 10);
    while ((magnitude /= 10) != 0);
    int length = count + (value < 0);
    for (; length < width; ++length)
      *end_++ = pad;
    if (value < 0)
      *end_++ = '-';
    while (count > 0)
      *end_++ = digits[--count];
  }
  // The text written, when it fits size bytes with its NUL: its length, or 0.
  size_t finish(char *out, size_t size) {
    size_t length = size_t(end_ - buffer_);
    if (length >= size)
      return 0;
    memcpy(out, buffer_, length);
    out[length] = '\0';
    return length;
  }

private:
  char buffer_[96];
  char *end_ = buffer_;
};

} // namespace

size_t format_date(const struct tm &time, char *out, size_t size) {
  DateWriter date;
  date.text(day_name(time.tm_wday));
  date.character(' ');
  date.text(month_name(time.tm_mon));
  date.character(' ');
  date.number(time.tm_mday, 2, ' '); // blank-padded, as "%e" gives it
  date.character(' ');
  date.number(time.tm_hour, 2, '0');
  date.character(':');
  date.number(time.tm_min, 2, '0');
  date.character(':');
  date.number(time.tm_sec, 2, '0');
  date.character(' ');
  date.number((long long)time.tm_year + 1900, 0, ' ');
  return date.finish(out, size);
}

size_t format_short_date(const struct tm &time, char *out, size_t size) {
  DateWriter date;
  date.text(month_name(time.tm_mon));
  date.character(' ');
  date.number(time.tm_mday, 2, ' ');
  date.character(' ');
  date.number(time.tm_hour, 2, '0');
  date.character(':');
  date.number(time.tm_min, 2, '0');
  date.character(' ');
  date.number((long long)time.tm_year + 1900, 0, ' ');
  return date.finish(out, size);
}
