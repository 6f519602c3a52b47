#include "ntfs/ntfs_name.h"

#include <climits>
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

namespace {

// The calendar day of a count of days since 1970-01-01 (proleptic Gregorian): years are
// counted in eras of 400 years (146,097 days), which repeat exactly.
void CivilDay(int64_t days, int32_t& year, int32_t& month, int32_t& day) {
    days += 719468;  // days from 0000-03-01 to 1970-01-01: years begin in March here
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t of_era = days - era * 146097;  // 0 ... 146096
    const int64_t year_of_era =
        (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;  // 0 ... 399
    const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t march_month = (5 * of_year + 2) / 153;  // 0 = March ... 11 = February
    day = static_cast<int32_t>(of_year - (153 * march_month + 2) / 5 + 1);
    month = static_cast<int32_t>(march_month < 10 ? march_month + 3 : march_month - 9);
    year = static_cast<int32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

// The local offset from UTC of one hour of time, remembered: a listing converts millions of
// times, mostly from a few hours, and asking the C library takes its time-zone lock each
// time. An hour whose two ends have different offsets (a change of clocks within it) is
// not remembered; its times are converted one by one.
struct OffsetCache {
    int64_t hour = INT64_MIN;
    int64_t offset = 0;
};

bool LocalOffset(int64_t seconds, int64_t& offset) {
    thread_local OffsetCache cache;
    const int64_t hour = seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
    if (hour == cache.hour) {
        offset = cache.offset;
        return true;
    }
    // The offset of t, when the library's local time of t is t plus it (not so in a zone
    // that counts leap seconds, whose times are then converted one by one).
    auto gmtoff = [](int64_t t, int64_t& off) {
        const time_t value = static_cast<time_t>(t);
        struct tm tm {};
        if (!localtime_r(&value, &tm)) return false;
        off = tm.tm_gmtoff;
        const int64_t local = t + off;
        const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        const int64_t in_day = local - days * 86400;
        int32_t year = 0, month = 0, day = 0;
        CivilDay(days, year, month, day);
        return year == tm.tm_year + 1900 && month == tm.tm_mon + 1 && day == tm.tm_mday &&
               in_day == tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    };
    int64_t first = 0, last = 0;
    if (!gmtoff(hour * 3600, first) || !gmtoff(hour * 3600 + 3599, last) || first != last)
        return false;
    cache.hour = hour;
    cache.offset = first;
    offset = first;
    return true;
}

}  // namespace

disk::ItemTime NtfsItemTime(uint64_t value) {
    disk::ItemTime t;
    int64_t seconds = 0;
    uint32_t ns = 0;
    if (!NtfsTimeToUnix(value, seconds, ns)) return t;
    int64_t offset = 0;
    if (LocalOffset(seconds, offset)) {
        const int64_t local = seconds + offset;
        const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        const int64_t in_day = local - days * 86400;
        CivilDay(days, t.year, t.month, t.day);
        t.hour = static_cast<int32_t>(in_day / 3600);
        t.minute = static_cast<int32_t>(in_day / 60 % 60);
        t.second = static_cast<int32_t>(in_day % 60);
        t.has_date = t.has_time = true;
        return t;
    }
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
