// LZNT1 and the compression-unit decoder.
#include "ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Copies the characters of s as bytes, with no terminating zero, so a string literal can serve as
// chunk data or as expected output.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Lznt1, StoredChunkIsCopiedByteForByte) {
    // Read little-endian, the header is 0x3005; its low 12 bits, 5, are the data length less one,
    // so the 6 bytes of "stored" follow it.
    std::vector<uint8_t> src{0x05, 0x30};  // bit 15 clear: stored, 6 bytes
    const auto data = Bytes("stored");
    src.insert(src.end(), data.begin(), data.end());
    // Filled with 0xEE so that bytes the decoder writes stand apart from bytes it leaves alone.
    std::vector<uint8_t> out(64, 0xEE);
    const auto r = ntfs::DecompressLznt1(out, src, out.size());
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.produced, 6u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "stored");
}

TEST(Lznt1, CompressedChunkWithAnOverlappingBackReference) {
    // "abc" as literals, then 9 bytes from 3 back: "abcabcabcabc".
    const std::vector<uint8_t> src{0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
    // Header 0xB005 sets bit 15 (compressed) and gives 6 data bytes. Flag byte 0x08 makes items
    // 0-2 literals and item 3 a reference. The token 0x2006, read at position 3 with shift 12,
    // gives distance (0x2006 >> 12) + 1 = 3 and length (0x2006 & 0x0FFF) + 3 = 9. Because the
    // distance 3 is shorter than the length 9, the copy reads bytes that the same copy has just
    // written.
    std::vector<uint8_t> out(64);
    const auto r = ntfs::DecompressLznt1(out, src, out.size());
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.produced, 12u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "abcabcabcabc");
}

TEST(Lznt1, OutputStopsExactlyAtTheLimit) {
    const std::vector<uint8_t> src{0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
    // Limit 0 stops before any literal, 1 inside the literals, 3 right after them, and 5 and 11
    // inside the 9-byte back-reference. Each case checks that produced equals the limit and that
    // the byte at the limit is still 0xEE.
    for (size_t limit : {0u, 1u, 3u, 5u, 11u}) {
        std::vector<uint8_t> out(64, 0xEE);
        const auto r = ntfs::DecompressLznt1(out, src, limit);
        EXPECT_EQ(r.produced, limit);
        EXPECT_EQ(out[limit], 0xEE) << "nothing written past the limit " << limit;
    }
}

TEST(Lznt1, SplitOfABackReferenceDependsOnThePosition) {
    struct {
        size_t pos;
        unsigned shift;
        uint16_t mask;
    } table[] = {{1, 12, 0x0FFF},   {16, 12, 0x0FFF}, {17, 11, 0x07FF}, {32, 11, 0x07FF},
                 {33, 10, 0x03FF},  {64, 10, 0x03FF}, {65, 9, 0x01FF},  {2048, 5, 0x001F},
                 {2049, 4, 0x000F}, {4096, 4, 0x000F}};
    // Positions 1 to 16 use shift 12. Each doubling of the position past 16 removes one length
    // bit: 17-32 use 11, 33-64 use 10, and 2049-4096 use 4. In every row the mask is (1 << shift)
    // - 1.
    for (const auto& t : table) {
        const auto split = ntfs::SplitForPosition(t.pos);
        EXPECT_EQ(split.shift, t.shift) << t.pos;
        EXPECT_EQ(split.mask, t.mask) << t.pos;
    }
    // At position 17 a token 0x0805 means distance 2, length 8 (one bit moved to the distance).
    std::vector<uint8_t> src{0, 0, 0x00};
    // The two zero bytes hold the header's place until the chunk's length is known; each 0x00 flag
    // byte marks its eight items as literals.
    const auto lit = Bytes("0123456701234567");  // 16 literals under two flag bytes
    src.insert(src.end(), lit.begin(), lit.begin() + 8);
    src.push_back(0x00);
    src.insert(src.end(), lit.begin() + 8, lit.end());
    src.push_back(0x02);  // flags: literal, reference
    src.push_back('x');
    // Token 0x0805, read at output position 17 with shift 11, gives distance (0x0805 >> 11) + 1 =
    // 2 and length (0x0805 & 0x07FF) + 3 = 8, which repeats "7x" four times after the 'x'.
    src.push_back(0x05);
    src.push_back(0x08);
    // The low 12 bits hold the chunk's data length less one: src.size() less the 2 header bytes,
    // less 1. 0xB000 sets bit 15 and the same 0x3 in bits 12-13 as the other headers.
    const uint16_t header = 0xB000 | static_cast<uint16_t>(src.size() - 2 - 1);
    // Stored little-endian, low byte first, like every header in these tests.
    src[0] = header & 0xFF;
    src[1] = header >> 8;
    std::vector<uint8_t> out(64);
    const auto r = ntfs::DecompressLznt1(out, src, out.size());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(out.begin(), out.begin() + r.produced), "0123456701234567x7x7x7x7x");
}

TEST(Lznt1, BrokenReferencesStopWithWhatWasDecoded) {
    // A reference before anything was produced.
    const std::vector<uint8_t> at_zero{0x02, 0xB0, 0x01, 0x00, 0x10};
    // Header 0xB002 gives 3 data bytes, and flag 0x01 makes the first item the reference 0x1000.
    // Nothing has been produced yet to copy from, so the decode fails with 0 bytes.
    std::vector<uint8_t> out(64);
    auto r = ntfs::DecompressLznt1(out, at_zero, out.size());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.produced, 0u);
    // A reference further back than the chunk's start.
    const std::vector<uint8_t> too_far{0x04, 0xB0, 0x02, 'a', 0x00, 0x50};
    // Flag 0x02 gives the literal 'a' and then the reference 0x5000 at position 1. Its distance,
    // (0x5000 >> 12) + 1 = 6, reaches before the single byte produced, so produced stays at 1.
    r = ntfs::DecompressLznt1(out, too_far, out.size());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.produced, 1u);
}

TEST(Lznt1, AShortChunkFollowedByAnotherStandsFor4096Bytes) {
    // Two stored chunks: 0x3002 carries "abc" and 0x3000 carries "z". The first is padded with
    // zeros to 4096 bytes before the second starts, which gives 4097 bytes with 'z' at 4096.
    // Because out starts filled with 0xEE, the zeros must have been written by the decoder.
    std::vector<uint8_t> src{0x02, 0x30, 'a', 'b', 'c', 0x00, 0x30, 'z'};
    std::vector<uint8_t> out(8192, 0xEE);
    const auto r = ntfs::DecompressLznt1(out, src, out.size());
    ASSERT_EQ(r.produced, 4097u);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(out[4096], 'z');
}

TEST(DecompressRun, UnitsStoredSparseOrCompressed) {
    const uint32_t cluster = 512;
    std::vector<uint8_t> stored(16 * cluster);
    // The bytes count 0 to 255 and then wrap, so the stored unit differs from both the zero fill
    // and the 0xEE fill.
    std::iota(stored.begin(), stored.end(), 0);
    std::vector<uint8_t> unit(16 * cluster, 0xEE);
    // All 16 clusters on disk: the unit is stored as it is.
    EXPECT_EQ(ntfs::DecompressRun(unit, stored, 16, 16, cluster), unit.size());
    EXPECT_EQ(unit, stored);
    // None: zeros.
    EXPECT_EQ(ntfs::DecompressRun(unit, {}, 0, 16, cluster), unit.size());
    EXPECT_EQ(std::count(unit.begin(), unit.end(), 0), static_cast<long>(unit.size()));
    // One cluster holding LZNT1: the rest of the unit is zeros.
    std::vector<uint8_t> one(cluster, 0);
    const std::vector<uint8_t> src{0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};
    std::copy(src.begin(), src.end(), one.begin());
    // Refilled with 0xEE so that the zeros checked past byte 12 come from this call, not from the
    // sparse case before it.
    std::fill(unit.begin(), unit.end(), 0xEE);
    bool ok = false;
    // With one cluster of 16 on disk, the cluster is decoded as LZNT1: the call returns the 12
    // bytes produced rather than the unit size, and sets ok.
    EXPECT_EQ(ntfs::DecompressRun(unit, one, 1, 16, cluster, &ok), 12u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(unit.begin(), unit.begin() + 12), "abcabcabcabc");
    EXPECT_EQ(std::count(unit.begin() + 12, unit.end(), 0), static_cast<long>(unit.size() - 12));
}

}  // namespace
