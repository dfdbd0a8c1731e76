//===- source_date.cpp - Member dates for reproducible archives -----------===//

#include "tool/source_date.h"

#include "archive/archive_format.h"
#include "tool/diagnostics.h"

#include <cstdlib>

namespace {

bool date_limit_read = false;
bool date_limit_set = false;
int64_t date_limit = 0;

} // namespace

void read_source_date_epoch() {
  if (date_limit_read)
    return;
  date_limit_read = true;
  const char *text = getenv("SOURCE_DATE_EPOCH");
  if (!text)
    return;
  // The form "date +%s" prints, within the dates a member header holds: a
  // larger value is more likely milliseconds than a date after the year
  // 33658.
  int64_t seconds = 0;
  bool valid = text[0] != '\0';
  for (const char *c = text; valid && *c; ++c) {
    valid = *c >= '0' && *c <= '9';
    seconds = seconds * 10 + (*c - '0');
    valid = valid && seconds <= kMaxMemberDate;
  }
  if (!valid)
    fatal_error("SOURCE_DATE_EPOCH must be a decimal number of seconds from 0 to 999999999999, "
                "not '%s'",
                text);
  date_limit_set = true;
  date_limit = seconds;
}

int64_t header_date(int64_t file_time) {
  return file_time < 0 ? 0 : file_time > kMaxMemberDate ? kMaxMemberDate : file_time;
}

int64_t stored_date(int64_t file_time) {
  read_source_date_epoch();
  int64_t date = header_date(file_time);
  return date_limit_set && date > date_limit ? date_limit : date;
}
