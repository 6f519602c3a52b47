// Raster formats whose header gives (or lets one compute) the file's length.
//
// BMP: "BM", the file size (LE32 at 2).
// TGA: an 18-byte header (ID length at 0, colour-map type at 1, image type at 2, colour-map
//   length at 5 and entry bits at 7, width at 12, height at 14, bits per pixel at 16); an
//   uncompressed image (types 1, 2, 3) is the ID, the colour map and width × height pixels.
//   A version 2 file may end in a 26-byte footer "…TRUEVISION-XFILE.\0" right after.
// PCX: a 128-byte header (encoding 1 at 2, bits per pixel at 3, window xmin, ymin, xmax,
//   ymax at 4..11, planes at 65, bytes per line at 66), then run-length data: a byte with
//   both top bits set repeats the next byte (low 6 bits) times, any other byte stands for
//   itself, for planes × bytes per line × rows bytes; a 256-colour file (version 5, 8 bits,
//   one plane) ends with 0x0C and a 768-byte palette.
#include <algorithm>
#include <bit>
#include <cstring>

#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> BmpLength(ByteWindow& w) {
    if (!w.Equals(0, "BM")) return std::nullopt;
    const auto size = w.Le32(2);
    if (!size || *size < 26) return std::nullopt;
    return *size;
}

std::optional<uint64_t> TgaLength(ByteWindow& w) {
    const auto id = w.U8(0);
    const auto map_type = w.U8(1);
    const auto type = w.U8(2);
    const auto map_length = w.Le16(5);
    const auto map_bits = w.U8(7);
    const auto width = w.Le16(12);
    const auto height = w.Le16(14);
    const auto bits = w.U8(16);
    if (!id || !map_type || !type || !map_length || !map_bits || !width || !height || !bits) {
        return std::nullopt;
    }
    if (*type < 1 || *type > 3 || *map_type > 1 || *bits == 0 || *bits > 32) return std::nullopt;
    const uint64_t map = *map_type ? uint64_t{*map_length} * ((*map_bits + 7u) / 8) : 0;
    const uint64_t end = 18 + uint64_t{*id} + map + uint64_t{*width} * *height * ((*bits + 7u) / 8);
    if (end <= w.Limit() && w.Equals(end + 8, "TRUEVISION-XFILE.")) return end + 26;
    return end;
}

namespace {

// What 64 bytes of PCX run-length data decode to, when the byte before them is not a count:
// computed from bit masks rather than byte by byte, since each byte's meaning hangs on the
// one before it (a count makes the next byte data) and a byte loop waits on that chain.
// In a run of bytes with both top bits set, counts and their data bytes alternate from
// the run's first byte; the other bytes are literals unless a count precedes them.
struct PcxBlock {
    uint64_t decoded = 0;     // bytes decoded, a count in the last byte left out
    bool last_count = false;  // the last byte is a count: its data byte comes next
};

PcxBlock DecodePcxBlock(const uint8_t* p) {
    constexpr uint64_t EVEN = 0x5555555555555555ull;
    // One bit per byte with both top bits set, 8 bytes at a time: the flags sit in bit 7 of
    // each byte; the multiplication gathers them into the word's top byte (byte k to bit k).
    uint64_t top = 0;
    for (int k = 0; k < 8; ++k) {
        uint64_t word = 0;
        std::memcpy(&word, p + 8 * k, 8);
        const uint64_t flags = (word & (word << 1)) & 0x8080808080808080ull;
        top |= (((flags >> 7) * 0x0102040810204080ull) >> 56) << (8 * k);
    }
    const uint64_t starts = top & ~(top << 1);
    // Adding a run's first bit clears the run: what the sum clears of top are the runs that
    // start at an even position.
    const uint64_t even_runs = top & ~(top + (starts & EVEN));
    const uint64_t counts = (even_runs & EVEN) | (top & ~even_runs & ~EVEN);
    const uint64_t literals = ~top & ~(counts << 1);
    PcxBlock block;
    block.decoded = static_cast<uint64_t>(std::popcount(literals));
    block.last_count = (counts >> 63) != 0;
    for (uint64_t c = counts & ~(1ull << 63); c != 0; c &= c - 1) {
        block.decoded += p[std::countr_zero(c)] & 0x3Fu;
    }
    return block;
}

}  // namespace

std::optional<uint64_t> PcxLength(ByteWindow& w) {
    const auto magic = w.U8(0);
    const auto version = w.U8(1);
    const auto encoding = w.U8(2);
    const auto bits = w.U8(3);
    const auto ymin = w.Le16(6);
    const auto ymax = w.Le16(10);
    const auto planes = w.U8(65);
    const auto line = w.Le16(66);
    if (!magic || *magic != 0x0A || !version || !encoding || *encoding != 1 || !bits || !ymin ||
        !ymax || !planes || !line || *ymax < *ymin) {
        return std::nullopt;
    }
    const uint64_t total = uint64_t{*planes} * *line * (uint64_t{*ymax} - *ymin + 1);
    uint64_t decoded = 0;
    uint64_t pos = 128;
    bool repeat_next = false;  // a count byte ended the previous run
    uint64_t pending = 0;
    bool near_end = false;  // a block reached the total: its bytes go one by one
    while (decoded < total) {
        const auto run = w.At(pos);
        if (run.empty()) return std::nullopt;
        size_t i = 0;
        while (i < run.size() && decoded < total) {
            // Whole blocks while they end before the total; the last one byte by byte.
            if (!near_end && !repeat_next && run.size() - i >= 64) {
                const PcxBlock block = DecodePcxBlock(run.data() + i);
                if (decoded + block.decoded < total) {
                    decoded += block.decoded;
                    i += 64;
                    if (block.last_count) {
                        pending = run[i - 1] & 0x3F;
                        repeat_next = true;
                    }
                    continue;
                }
                near_end = true;
            }
            if (repeat_next) {
                decoded += pending;
                repeat_next = false;
            } else if ((run[i] & 0xC0) == 0xC0) {
                pending = run[i] & 0x3F;
                repeat_next = true;
            } else {
                ++decoded;
            }
            ++i;
        }
        pos += i;
    }
    if (*version == 5 && *bits == 8 && *planes == 1 && w.U8(pos) == uint8_t{0x0C}) {
        pos += 769;
    }
    return pos;
}

}  // namespace scan
