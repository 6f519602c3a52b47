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

void FormatNtfsTime(uint64_t value, std::string& date, std::string& time) {
    date.clear();
    time.clear();
    int64_t seconds = 0;
    uint32_t ns = 0;
    if (!NtfsTimeToUnix(value, seconds, ns)) return;
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return;
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm) == 0) return;
    date = buf;
    if (std::strftime(buf, sizeof buf, "%p %I:%M:%S", &tm) == 0) {
        date.clear();
        return;
    }
    time = buf;
}

}  // namespace ntfs
