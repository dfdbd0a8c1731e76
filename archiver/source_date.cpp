//===- source_date.cpp - Member dates for reproducible archives -----------===//

#include "archiver/source_date.h"

#include "archiver/diagnostics.h"

#include <cstdlib>

namespace {

bool date_limit_read = false;
bool date_limit_set = false;
int32_t date_limit = 0;

} // namespace

void read_source_date_epoch() {
  if (date_limit_read)
    return;
  date_limit_read = true;
  const char *text = getenv("SOURCE_DATE_EPOCH");
  if (!text)
    return;
  // The form "date +%s" prints, within the signed 32-bit seconds that a
  // member's date holds: a larger value is more likely milliseconds than a
  // date after 2038.
  int64_t seconds = 0;
  bool valid = text[0] != '\0';
  for (const char *c = text; valid && *c; ++c) {
    valid = *c >= '0' && *c <= '9';
    seconds = seconds * 10 + (*c - '0');
    valid = valid && seconds <= INT32_MAX;
  }
  if (!valid)
    fatal_error("SOURCE_DATE_EPOCH must be a decimal number of seconds from 0 to 2147483647, "
                "not '%s'",
                text);
  date_limit_set = true;
  date_limit = int32_t(seconds);
}

int32_t stored_date(int32_t file_date) {
  read_source_date_epoch();
  return date_limit_set && file_date > date_limit ? date_limit : file_date;
}
