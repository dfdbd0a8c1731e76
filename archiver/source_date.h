//===- source_date.h - Member dates for reproducible archives -------------===//
//
// When SOURCE_DATE_EPOCH is set, no member takes from its file a date later
// than that moment: later dates are stored as SOURCE_DATE_EPOCH, earlier
// ones stay as they are. Two builds of the same objects then give the same
// archive bytes, whenever their files were written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

// Reads SOURCE_DATE_EPOCH. A value that is not a decimal number of seconds
// from 0 to 2147483647 (digits only: no sign, no spaces, not empty) ends the
// process with a fatal error, so the commands that take dates from files
// call this before they write anything.
void read_source_date_epoch();

// The date a member stores for a file of this modification time: the time
// itself, or SOURCE_DATE_EPOCH when that is set and earlier.
int32_t stored_date(int32_t file_date);
