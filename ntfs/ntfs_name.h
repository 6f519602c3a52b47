// NTFS names are UTF-16LE; the program keeps them as UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/utf8.h"

namespace ntfs {

// Converts count UTF-16LE code units at bytes (2 × count bytes) to UTF-8. Unpaired
// surrogates become U+FFFD, so every name converts.
using disk::Utf16LeToUtf8;

// Date and time texts of an NTFS time (100 ns units since 1601-01-01 UTC), in local time:
// "%Y-%m-%d" and "%p %I:%M:%S". A value that does not convert gives two empty texts.
void FormatNtfsTime(uint64_t value, std::string& date, std::string& time);

// Seconds since 1970-01-01 UTC; false when the value lies outside what time_t holds.
bool NtfsTimeToUnix(uint64_t value, int64_t& seconds, uint32_t& nanoseconds);

}  // namespace ntfs
