// The result archive and the volume description byte by byte: the three length forms of a
// text, the class tag of the first record and the references after it, the pair count's
// long form, the writer's map order; and what the reader refuses.
#include "format/result_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

TEST(ResultArchive, TextsTakeTheirLengthPrefixByLength) {
    struct Case {
        size_t length;
        Bytes prefix;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0x2C, 0x01}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(format::AppendArchiveText(out, std::string(c.length, 'x')));
        EXPECT_EQ(out.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_EQ(Prefix(out, c.prefix.size()), c.prefix) << c.length;
    }
}

format::ResultRecord Record(int key, const std::string& kind) {
    format::ResultRecord r;
    r.key = std::to_string(key);
    r.kind = kind;
    r.payload[0] = "name" + r.key;
    r.payload[11] = std::string(300, 'p');
    r.number = {-1, 0x12345678, key};
    return r;
}

TEST(ResultArchive, FirstRecordNamesItsClassAndLaterOnesReferToIt) {
    const std::vector<format::ResultRecord> records = {Record(0, "erfile"), Record(1, "nterfile"),
                                                       Record(2, "erfolder")};
    Bytes out;
    ASSERT_TRUE(format::WriteResultArchive(records, out));
    // Pair count 3, key "0", the new-class tag, schema 1, name length 8, "CContect", key again.
    const Bytes head = {0x03, 0x00, 0x01, '0', 0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00,
                        'C',  'C',  'o',  'n', 't',  'e',  'c',  't',  0x01, '0'};
    EXPECT_EQ(Prefix(out, head.size()), head);
    // One record's body: key, kind, twelve texts, three numbers.
    auto body = [](const format::ResultRecord& r) {
        Bytes b;
        format::AppendArchiveText(b, r.key);
        format::AppendArchiveText(b, r.kind);
        for (const auto& t : r.payload) format::AppendArchiveText(b, t);
        for (int32_t n : r.number)
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(n) >> (8 * i)));
        return b;
    };
    Bytes expected = {0x03, 0x00, 0x01, '0', 0xFF, 0xFF, 0x01, 0x00, 0x08,
                      0x00, 'C',  'C',  'o', 'n',  't',  'e',  'c',  't'};
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            format::AppendArchiveText(expected, records[i].key);
            expected.push_back(0x01);
            expected.push_back(0x80);
        }
        const Bytes b = body(records[i]);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(out, expected);
    // The 300-byte text in its 16-bit form, the numbers little-endian.
    std::vector<format::ResultRecord> back;
    std::string why;
    ASSERT_TRUE(format::ReadResultArchive(out, back, &why)) << why;
    EXPECT_EQ(back, records);
}

TEST(ResultArchive, PairCountsFrom0xFFFFTakeTheLongForm) {
    for (const size_t count : {size_t{0}, size_t{0xFFFE}, size_t{0xFFFF}, size_t{70000}}) {
        std::vector<format::ResultRecord> records(count);
        for (size_t i = 0; i < count; ++i) records[i].key = std::to_string(i);
        Bytes out;
        ASSERT_TRUE(format::WriteResultArchive(records, out));
        const Bytes head = count < 0xFFFF ? Bytes{uint8_t(count), uint8_t(count >> 8)}
                                          : Bytes{0xFF,
                                                  0xFF,
                                                  uint8_t(count),
                                                  uint8_t(count >> 8),
                                                  uint8_t(count >> 16),
                                                  uint8_t(count >> 24)};
        EXPECT_EQ(Prefix(out, head.size()), head) << count;
        std::vector<format::ResultRecord> back;
        std::string why;
        ASSERT_TRUE(format::ReadResultArchive(out, back, &why)) << count << ": " << why;
        EXPECT_EQ(back.size(), count);
    }
}

TEST(ResultArchive, TheWritersMapOrderIsByBucketNewestFirst) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(std::to_string(i));
    // "0".."9" hash to 48..57, buckets 14, 15, 16, 0, 1 ... 6; "11" is 49 * 33 + 49 = 1666,
    // bucket 0, as are "22" (1700) and "33" (1734). Bucket 0 comes first, newest key first.
    const std::vector<size_t> order = format::ResultMapOrder(keys);
    ASSERT_EQ(order.size(), keys.size());
    EXPECT_EQ(std::vector<size_t>(order.begin(), order.begin() + 5),
              (std::vector<size_t>{33, 22, 11, 3, 34}));
    EXPECT_EQ(std::vector<size_t>(order.end() - 4, order.end()),
              (std::vector<size_t>{32, 21, 10, 2}));
    std::vector<size_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
    auto bucket = [](const std::string& k) {
        uint32_t h = 0;
        for (char c : k) h = h * 33 + uint8_t(c);
        return h % 17;
    };
    for (size_t i = 1; i < order.size(); ++i) {
        const uint32_t a = bucket(keys[order[i - 1]]), b = bucket(keys[order[i]]);
        EXPECT_TRUE(a < b || (a == b && order[i - 1] > order[i])) << i;
    }
}

TEST(ResultArchive, DamagedArchivesAreRefusedWithAReason) {
    Bytes good;
    ASSERT_TRUE(format::WriteResultArchive({Record(0, "erfile"), Record(1, "erfile")}, good));
    auto with = [&](size_t at, Bytes bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const size_t second = [&] {
        Bytes first;
        format::WriteResultArchive({Record(0, "erfile")}, first);
        return first.size();  // where the second pair starts (the count has the same width)
    }();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "pair count"},
        {"truncated", Prefix(good, good.size() - 3), "ends inside"},
        {"count beyond the file", with(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "more than"},
        {"count above the pairs", with(0, {0x03}), "ends"},
        {"text past the end", with(second + 2 + 2, {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F}),
         "past the end"},
        {"unknown class tag", with(second + 2, {0x02, 0x80}), "class tag"},
        {"object reference", with(second + 2, {0x02, 0x00}), "class tag"},
        {"other class", with(10, {'X'}), "class"},
        {"other schema", with(6, {0x02}), "schema"},
        {"trailing bytes",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         "follow"},
        {"key differs", with(second + 1, {'7'}), "key"},
    };
    for (const Case& c : cases) {
        std::vector<format::ResultRecord> back;
        std::string why;
        EXPECT_FALSE(format::ReadResultArchive(c.bytes, back, &why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
}

TEST(ResultDescription, FramingAndValueCountAreChecked) {
    std::array<std::string, format::DFN_VALUES> values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = "v" + std::to_string(i + 1);
    values[34] = "T";
    const std::string text = format::WriteDfnText(values);
    EXPECT_EQ(text.rfind("Ferromax Professional,v1,v2,", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 15), ",T,Ferromax 2.0");
    std::array<std::string, format::DFN_VALUES> back;
    ASSERT_TRUE(format::ReadDfnText(text, back));
    EXPECT_EQ(back, values);
    // Read in lines: line breaks are not part of the text.
    ASSERT_TRUE(format::ReadDfnText(text.substr(0, 50) + "\r\n" + text.substr(50) + "\n", back));
    EXPECT_EQ(back, values);

    const std::string middle = text.substr(22, text.size() - 22 - 13);
    const std::string bad[] = {
        "Ferromax Professional," + middle.substr(0, middle.rfind(',')) + ",Ferromax 2.0",  // 33
        "Ferromax Professional," + middle + ",x,Ferromax 2.0",                             // 35
        "Ferromax Pro," + middle + ",Ferromax 2.0",
        "Ferromax Professional," + middle + ",Ferromax 2.1",
        "",
        "Ferromax Professional,Ferromax 2.0",
    };
    for (const std::string& b : bad) EXPECT_FALSE(format::ReadDfnText(b, back)) << b;
}

}  // namespace
