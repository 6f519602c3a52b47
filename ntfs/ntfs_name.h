// NTFS names are UTF-16LE; the program keeps them as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/found_item.h"
#include "disk/utf8.h"

namespace ntfs {

// Converts count UTF-16LE code units at bytes (2 × count bytes) to UTF-8. Unpaired
// surrogates become U+FFFD, so every name converts.
using disk::Utf16LeToUtf8;

// An NTFS time (100 ns units since 1601-01-01 UTC) as a found item's time, in local time; a
// value that does not convert has neither date nor time.
disk::ItemTime NtfsItemTime(uint64_t value);

// Seconds since 1970-01-01 UTC; false when the value lies outside what time_t holds.
bool NtfsTimeToUnix(uint64_t value, int64_t& seconds, uint32_t& nanoseconds);

}  // namespace ntfs
