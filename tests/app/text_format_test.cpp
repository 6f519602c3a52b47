// The size formats and the splitting of a name at its first dot.
#include "app/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SizeCase {
    uint64_t bytes;
    const char* text;
};

TEST(FormatSize, RoundsUpToTheNextWholeUnit) {
    const SizeCase cases[] = {
        {0, "0 Byte"},
        {512, "512 Byte"},
        {1023, "1023 Byte"},
        {1024, "1KByte"},
        {1025, "2KByte"},
        {1048575, "1024KByte"},
        {1048576, "1Mbyte"},
        {1048577, "2Mbyte"},
        {3145728, "3Mbyte"},
        {5ull << 30, "5120Mbyte"},  // past 4 GiB the count keeps going
        {(5ull << 30) + 1, "5121Mbyte"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(app::FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatSizeShort, FourCharacterNumberWithTrueFraction) {
    const SizeCase cases[] = {
        {0, "0 BYTE"},
        {1023, "1023 BYTE"},
        {1024, "1.00 KB"},
        {1025, "1.00 KB"},  // cut, never rounded up
        {1536, "1.50 KB"},  // half a KB is .50, not the remainder 512 in digits
        {1024 + 1023, "1.99 KB"},
        {10 * 1024 + 512, "10.5 KB"},
        {99 * 1024 + 1000, "99.9 KB"},
        {100 * 1024, "100 KB"},  // three digits: no fraction
        {999 * 1024 + 1023, "999 KB"},
        {1000 * 1024, "1000 KB"},  // four digits: the point is cut away
        {1023 * 1024 + 1023, "1023 KB"},
        {1ull << 20, "1.00 MB"},
        {(1ull << 20) * 5 / 4, "1.25 MB"},
        {(7ull << 30) / 4, "1.75 GB"},
        {(4ull << 30) - 1, "3.99 GB"},
        {1ull << 40, "1.00 TB"},
        {UINT64_MAX, "15.9 EB"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(app::FormatSizeShort(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(app::FormatSizeShort(17, "바이트"), "17 바이트");
}

TEST(FirstDot, SplitsAtTheFirstDotOnly) {
    struct Case {
        const char* text;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"report.tar.gz", "report", "tar.gz"},
        {"README", "README", ""},
        {".profile", "", "profile"},
        {"name.", "name", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::TextBeforeFirstDot(c.text), c.before) << c.text;
        EXPECT_EQ(app::TextAfterFirstDot(c.text), c.after) << c.text;
    }
}

}  // namespace
