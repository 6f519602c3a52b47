// GIF: a 6-byte header ("GIF87a"/"GIF89a"), the 7-byte logical screen descriptor whose
// packed byte (offset 10) tells whether a global colour table of 3 × 2^(n+1) bytes follows,
// then blocks: 2C an image (9 descriptor bytes, an optional local colour table, the LZW
// code size byte, data sub-blocks), 21 an extension (a label byte, sub-blocks), 3B the
// trailer that ends the file. Sub-blocks are a size byte and that many bytes, ended by a
// zero size.
#include "scan/carve.h"

namespace scan {

namespace {

// The position after a sub-block chain starting at pos.
std::optional<uint64_t> SkipSubBlocks(ByteWindow& w, uint64_t pos) {
    while (true) {
        const auto size = w.U8(pos);
        if (!size) return std::nullopt;
        pos += 1 + *size;
        if (*size == 0) return pos;
    }
}

uint64_t ColourTableBytes(uint8_t packed) {
    return (packed & 0x80) ? 3ull << ((packed & 7) + 1) : 0;
}

}  // namespace

std::optional<uint64_t> GifLength(ByteWindow& w) {
    if (!w.Equals(0, "GIF87a") && !w.Equals(0, "GIF89a")) return std::nullopt;
    const auto packed = w.U8(10);
    if (!packed) return std::nullopt;
    uint64_t pos = 13 + ColourTableBytes(*packed);
    while (true) {
        const auto kind = w.U8(pos);
        if (!kind) return std::nullopt;
        std::optional<uint64_t> next;
        if (*kind == 0x3B) return pos + 1;
        if (*kind == 0x2C) {
            const auto local = w.U8(pos + 9);
            if (!local) return std::nullopt;
            next = SkipSubBlocks(w, pos + 10 + ColourTableBytes(*local) + 1);
        } else if (*kind == 0x21) {
            next = SkipSubBlocks(w, pos + 2);
        } else {
            return std::nullopt;
        }
        if (!next) return std::nullopt;
        pos = *next;
    }
}

}  // namespace scan
