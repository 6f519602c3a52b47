#include "fat/fat_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "disk/utf8.h"

namespace fat {

uint8_t LfnChecksum(std::span<const uint8_t> short_name) {
    uint8_t sum = 0;
    for (size_t i = 0; i < 11 && i < short_name.size(); ++i) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + short_name[i]);
    }
    return sum;
}

namespace {

struct DateParts {
    int year, month, day;
};
DateParts SplitDate(uint16_t date) {
    return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F};
}

std::string Printf(const char* format, int a, int b, int c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

}  // namespace

std::string FormatFatDate(uint16_t date) {
    if (date == 0) return "xxxx-xx-xx";
    const auto d = SplitDate(date);
    return Printf("%04d-%02d-%02d", d.year, d.month, d.day);
}

std::string FormatFatDateShort(uint16_t date) {
    if (date == 0) return "xx-xx-xx";
    const auto d = SplitDate(date);
    return Printf("%02d-%02d-%02d", d.year, d.month, d.day);
}

disk::ItemTime FatItemTime(uint16_t date, uint16_t time, bool time_present) {
    disk::ItemTime t;
    const auto d = SplitDate(date);
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.has_date = date != 0;
    // Hours up to 31, minutes up to 63 and seconds up to 62 as stored.
    t.hour = time >> 11;
    t.minute = (time >> 5) & 0x3F;
    t.second = (time & 0x1F) * 2;
    t.has_time = time_present;
    return t;
}

std::string ItemDateText(uint16_t date) {
    return disk::DateText(FatItemTime(date, 0, false));
}

std::string ItemTimeText(uint16_t time) {
    return disk::TimeText(FatItemTime(0, time, true), disk::ItemOrigin::Fat);
}

int IsValidDateText(std::string_view t) {
    if (t.size() != 10) return 0;
    auto number = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= last ? 1 : 0;
}

bool IsValidDateWord(uint16_t date) {
    if (date == 0) return false;
    const auto d = SplitDate(date);
    if (d.month < 1 || d.month > 12 || d.day < 1) return false;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.day <= DAYS[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

bool IsLeadByte(int code_page, uint8_t b) {
    switch (code_page) {
        case 932:
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case 936:
        case 949:
        case 950:
            return b >= 0x81 && b <= 0xFE;
        default:
            return false;
    }
}

namespace {

using disk::AppendUtf8;

constexpr char32_t REPLACEMENT = 0xFFFD;

// One iconv descriptor per code page, opened once and closed at exit; iconv descriptors
// are not thread safe, so conversions are serialised (they are short: one name at a time).
struct ConverterCache {
    std::mutex mutex;
    std::unordered_map<int, iconv_t> converters;
    ~ConverterCache() {
        for (auto& [page, cd] : converters) {
            if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
        }
    }
    iconv_t Get(int code_page) {
        auto it = converters.find(code_page);
        if (it != converters.end()) return it->second;
        const std::string name = "CP" + std::to_string(code_page);
        iconv_t cd = ::iconv_open("UTF-8", name.c_str());
        converters.emplace(code_page, cd);
        return cd;
    }
};

ConverterCache& Converters() {
    static ConverterCache cache;
    return cache;
}

}  // namespace

std::string OemToUtf8(std::string_view bytes, int code_page) {
    std::string out;
    // ASCII is the same in every OEM code page; only the rest goes through iconv.
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(bytes);

    ConverterCache& cache = Converters();
    std::lock_guard lock(cache.mutex);
    iconv_t cd = cache.Get(code_page);
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = cache.Get(437);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c);
            } else {
                AppendUtf8(out, REPLACEMENT);
            }
        }
        return out;
    }
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(bytes);
    char* inp = in.data();
    size_t inleft = in.size();
    char buf[256];
    while (inleft > 0) {
        char* outp = buf;
        size_t outleft = sizeof buf;
        const size_t r = ::iconv(cd, &inp, &inleft, &outp, &outleft);
        out.append(buf, static_cast<size_t>(outp - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An unmappable byte or a lead byte without its trail byte.
            AppendUtf8(out, REPLACEMENT);
            ++inp;
            --inleft;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

namespace {

std::string Trimmed(std::span<const uint8_t> bytes) {
    size_t begin = 0, end = bytes.size();
    while (begin < end && bytes[begin] == ' ') ++begin;
    while (end > begin && bytes[end - 1] == ' ') --end;
    return std::string(reinterpret_cast<const char*>(bytes.data()) + begin, end - begin);
}

}  // namespace

static std::string Lowered(std::string s, bool lower) {
    if (lower) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::string ShortExtension(std::span<const uint8_t> name11) {
    if (name11.size() < 11) return {};
    return Trimmed(name11.subspan(8, 3));
}

std::string ShortNameText(std::span<const uint8_t> name11, const NameOptions& options,
                          uint8_t case_flags) {
    if (name11.size() < 11) return {};
    // Most names are ASCII, which reads the same in every code page: made in place.
    if (name11[0] != 0x05 &&
        std::all_of(name11.begin(), name11.begin() + 11, [](uint8_t b) { return b < 0x80; })) {
        char text[12];
        size_t n = 0;
        auto put = [&](size_t from, size_t to, bool lower) {
            while (from < to && name11[from] == ' ') ++from;
            while (to > from && name11[to - 1] == ' ') --to;
            for (size_t i = from; i < to; ++i) {
                const char c = static_cast<char>(name11[i]);
                text[n++] = lower && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            return to > from;
        };
        put(0, 8, case_flags & CASE_LOWER_BASE);
        const size_t dot = n;
        text[n++] = '.';
        if (!put(8, 11, case_flags & CASE_LOWER_EXT)) n = dot;
        return std::string(text, n);
    }
    std::array<uint8_t, 8> base{};
    for (size_t i = 0; i < 8; ++i) base[i] = name11[i];
    if (base[0] == 0x05) base[0] = 0xE5;
    std::string text =
        OemToUtf8(Lowered(Trimmed(base), case_flags & CASE_LOWER_BASE), options.oem_code_page);
    const std::string ext = Lowered(ShortExtension(name11), case_flags & CASE_LOWER_EXT);
    if (!ext.empty()) text += "." + OemToUtf8(ext, options.oem_code_page);
    return text;
}

std::string DeletedShortNameText(std::span<const uint8_t> name11, const NameOptions& options,
                                 uint8_t case_flags) {
    if (name11.size() < 11) return {};
    const std::string base = Lowered(Trimmed(name11.subspan(0, 8)), case_flags & CASE_LOWER_BASE);
    std::string text;
    if (!base.empty()) {
        const size_t i = base.size() > 3 ? 2 : base.size() - 1;
        if (i > 0 && IsLeadByte(options.oem_code_page, static_cast<uint8_t>(base[i]))) {
            text = options.replacement + options.replacement +
                   OemToUtf8(std::string_view(base).substr(i), options.oem_code_page);
        } else {
            text = options.replacement +
                   OemToUtf8(std::string_view(base).substr(1), options.oem_code_page);
        }
    }
    const std::string ext = Lowered(ShortExtension(name11), case_flags & CASE_LOWER_EXT);
    if (!ext.empty()) text += "." + OemToUtf8(ext, options.oem_code_page);
    return text;
}

int FileTypeIndex(std::string_view extension) {
    static constexpr std::array<std::string_view, 32> TABLE = {
        "HWP", "ZIP", "DOC", "XLS", "PPT", "BMP", "JPG", "ASF", "AVI", "CDR", "DAT",
        "DBX", "DWG", "DXF", "GIF", "MDB", "MID", "MOV", "MP3", "MPG", "PBL", "PCX",
        "PDF", "PSD", "RM",  "RTF", "TAR", "TGA", "TIF", "WAV", "WMF", "WRK"};
    // Called for every entry of a volume: an extension of up to three characters is one
    // number (its upper-case bytes), looked up in the table's numbers, sorted once.
    auto key = [](std::string_view text) {
        uint32_t k = 0;
        for (const char c : text) {
            const char up = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            k = (k << 8) | static_cast<uint8_t>(up);
        }
        return k | static_cast<uint32_t>(text.size()) << 24;
    };
    static const auto SORTED = [&] {
        std::array<std::pair<uint32_t, int>, TABLE.size()> keys{};
        for (size_t i = 0; i < TABLE.size(); ++i) keys[i] = {key(TABLE[i]), int(i) + 1};
        std::sort(keys.begin(), keys.end());
        return keys;
    }();
    if (extension.empty() || extension.size() > 3) return -1;
    const uint32_t k = key(extension);
    const auto found =
        std::lower_bound(SORTED.begin(), SORTED.end(), std::pair<uint32_t, int>{k, 0});
    return found != SORTED.end() && found->first == k ? found->second : -1;
}

}  // namespace fat
