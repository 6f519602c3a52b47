#include "scan/signature.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Sector(std::initializer_list<std::pair<size_t, std::string_view>> runs) {
    std::vector<uint8_t> s(512, 0x41);
    for (const auto& [offset, bytes] : runs) {
        for (size_t i = 0; i < bytes.size(); ++i) s[offset + i] = static_cast<uint8_t>(bytes[i]);
    }
    return s;
}

using namespace std::string_view_literals;

TEST(Signature, TableOrderDecidesAndEveryComparedByteCounts) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        const char* tag;  // "" for no match
    };
    const Case cases[] = {
        {"jpeg", Sector({{0, "\xFF\xD8\xFF\xE0"sv}}), "JPG"},
        {"jpeg one byte short", Sector({{0, "\xFF\xD8\x00"sv}}), ""},
        {"compound document", Sector({{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}}), "DOC"},
        {"wave", Sector({{0, "RIFF"sv}, {8, "WAVEfmt "sv}}), "WAV"},
        {"riff of no listed kind", Sector({{0, "RIFF"sv}, {8, "XXXXfmt "sv}}), ""},
        {"bitmap", Sector({{0, "BM\x10\x00\x00\x00\x00\x00\x00\x00"sv}}), "BMP"},
        {"bitmap without size", Sector({{0, "BM\x00\x00\x00\x00\x00\x00\x00\x00"sv}}), ""},
        {"bitmap with reserved bytes set", Sector({{0, "BM\x10\x00\x00\x00\x01\x00\x00\x00"sv}}),
         ""},
        {"tar mode digits", Sector({{100, "100666"sv}}), "TAR"},
        {"cakewalk", Sector({{0, "CAKEWALK"sv}}), "WRK"},
        {"png", Sector({{0, "\x89PNG\r\n\x1A\n"sv}}), "PNG"},
        {"png with a damaged signature", Sector({{0, "\x89PNG\r\n\x1A\x00"sv}}), ""},
        {"mpeg pack",
         Sector({{0, "\x00\x00\x01"sv},
                 {5, "\x00"sv},
                 {8, "\x01"sv},
                 {10, "\x02"sv},
                 {12, "\x00\x00\x01"sv},
                 {16, "\x00"sv}}),
         "MPG"},
    };
    for (const Case& c : cases) {
        const int row = scan::MatchSignature(c.sector);
        const std::string tag = row ? std::string(scan::SignatureRows()[row].tag) : "";
        EXPECT_EQ(tag, c.tag) << c.what;
    }
    EXPECT_EQ(
        scan::MatchSignature(std::span<const uint8_t>(Sector({{0, "\xFF\xD8\xFF"sv}})).first(511)),
        0);
}

TEST(Signature, FoundNamesCarryTheDeletedCharacterThePositionAndTheRowsExtension) {
    const auto jpeg = Sector({{0, "\xFF\xD8\xFF"sv}});
    const scan::FoundDataItem j =
        scan::MakeFoundDataItem(scan::MatchSignature(jpeg), jpeg, 1234, '_', 1 << 20);
    EXPECT_EQ(j.name, "_ 1234.jpg");
    EXPECT_EQ(j.tag, "JPG");
    EXPECT_EQ(j.type_code, 7u);
    EXPECT_EQ(j.size, 1u << 20);
    EXPECT_FALSE(j.size_from_data);

    const auto bmp = Sector({{0, "BM\x36\x10\x00\x00\x00\x00\x00\x00"sv}});
    const scan::FoundDataItem b =
        scan::MakeFoundDataItem(scan::MatchSignature(bmp), bmp, 1234, '_', 1 << 20);
    EXPECT_EQ(b.name, "_ 1234.bmp");
    EXPECT_EQ(b.size, 0x1036u);
    EXPECT_TRUE(b.size_from_data);

    const auto doc = Sector({{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}});
    EXPECT_EQ(scan::MakeFoundDataItem(scan::MatchSignature(doc), doc, 7, '_', 1).name, "_ 7.Doc");
}

}  // namespace
