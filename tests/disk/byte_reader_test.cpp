#include "format/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

#include "disk/utf8.h"

namespace {

using format::ByteReader;

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
    const std::array<uint8_t, 7> bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB};
    ByteReader r(bytes);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0x12345678u);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.U16(), 0) << "only one byte is left";
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.offset(), 6u) << "a failed read does not move the cursor";
}

TEST(ByteReader, ArrayCountTimesSizeIsCheckedBeforeTheProduct) {
    const std::array<uint8_t, 16> bytes{};
    ByteReader r(bytes);
    EXPECT_EQ(r.Bytes(4, 4).size(), 16u);
    ByteReader big(bytes);
    // count × size overflows size_t: must fail rather than wrap to a small number.
    EXPECT_TRUE(big.Bytes(SIZE_MAX / 2 + 2, 2).empty());
    EXPECT_FALSE(big.ok());
}

TEST(ByteReader, FreeLoadsRejectOffsetsPastTheEnd) {
    const std::array<uint8_t, 4> bytes{1, 2, 3, 4};
    EXPECT_EQ(format::Le32(bytes, 0), 0x04030201u);
    EXPECT_FALSE(format::LoadLe<uint32_t>(bytes, 1).has_value());
    EXPECT_FALSE(format::LoadLe<uint16_t>(bytes, SIZE_MAX).has_value());
    EXPECT_EQ(format::Le16(bytes, 3), 0);
}

}  // namespace

// Names as they lie on the disk: little-endian UTF-16, pairs joined, strays replaced.
TEST(Utf16, OnDiskNamesBecomeUtf8) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string utf8;
    } cases[] = {
        {{'a', 0, 'b', 0}, "ab"},
        {{0x5C, 0xD5, 0x6D, 0xAD}, "\xED\x95\x9C\xEA\xB5\xAD"},  // U+D55C U+AD6D
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},          // a pair: U+1F600
        {{0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},                 // a high surrogate alone
        {{0x00, 0xDE}, "\xEF\xBF\xBD"},                          // a low surrogate alone
        {{'a', 0, 'b'}, "a"},                                    // an odd last byte
    };
    for (const auto& c : cases) EXPECT_EQ(disk::Utf16LeToUtf8(c.bytes), c.utf8) << c.utf8;
}
