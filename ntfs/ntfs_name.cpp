#include "ntfs/ntfs_name.h"

#include <ctime>

namespace ntfs {

namespace {
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000ull;
}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    const size_t units = bytes.size() / 2;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t low = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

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
