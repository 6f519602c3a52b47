#include "ntfs/ntfs_name.h"

#include <ctime>

namespace ntfs {

namespace {
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000ull;
}  // namespace

bool NtfsTimeToUnix(uint64_t value, int64_t& seconds, uint32_t& nanoseconds) {
    if (value == 0 || value > static_cast<uint64_t>(INT64_MAX)) return false;
    const int64_t units = static_cast<int64_t>(value) - static_cast<int64_t>(EPOCH_DIFFERENCE);
    seconds = units / 10000000;
    int64_t rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    nanoseconds = static_cast<uint32_t>(rest * 100);
    return true;
}

disk::ItemTime NtfsItemTime(uint64_t value) {
    disk::ItemTime t;
    int64_t seconds = 0;
    uint32_t ns = 0;
    if (!NtfsTimeToUnix(value, seconds, ns)) return t;
    const time_t unix_time = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!localtime_r(&unix_time, &tm)) return t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.has_date = t.has_time = true;
    return t;
}

}  // namespace ntfs
