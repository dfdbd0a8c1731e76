//===- source_date.h - Member dates for reproducible archives -------------===//
//
// A member stores its file's modification time as far as the header's
// twelve digits hold it: a time before 1970 as 0. When SOURCE_DATE_EPOCH is
// set, no member takes from its file a date later than that moment: later
// dates are stored as SOURCE_DATE_EPOCH, earlier ones stay as they are. Two
// builds of the same objects then give the same archive bytes, whenever
// their files were written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

// Reads SOURCE_DATE_EPOCH. A value that is not a decimal number of seconds
// from 0 to 999999999999 (digits only: no sign, no spaces, not empty) ends
// the process with a fatal error, so the commands that take dates from files
// call this before they write anything.
void read_source_date_epoch();

// The date a member header holds for a file of this modification time: the
// time itself, 0 for a time before 1970, and the header's latest date for
// one beyond it. What u compares with a member's stored date.
int64_t header_date(int64_t file_time);

// The date a member stores for a file of this modification time:
// header_date, or SOURCE_DATE_EPOCH when that is set and earlier.
int64_t stored_date(int64_t file_time);
