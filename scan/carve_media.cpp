// Formats of one self-describing header or a chain of sized top-level objects.
//
// WMF with the placeable header: 22 bytes (D7 CD C6 9A …), then the metafile header whose
//   file size in 16-bit words is at 6 (LE32): 22 + 2 × that.
// ASF: the header object (a GUID, a 64-bit size) whose first child, at 0x1E, is the file
//   properties object (the table's row checks its GUID); its file size (LE64) is at 0x1E +
//   40. Zero while the file was being written live (then the length is not known).
// QuickTime MOV: top-level atoms of a 32-bit big-endian size (1: a 64-bit size follows the
//   type; 0: to the end of the file) and a 4-byte type. The file is its run of known
//   top-level atoms.
#include <algorithm>
#include <string_view>

#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> WmfLength(ByteWindow& w) {
    if (!w.Equals(0, "\xD7\xCD\xC6\x9A")) return std::nullopt;
    const auto words = w.Le32(22 + 6);
    if (!words || *words < 9) return std::nullopt;
    return 22 + 2 * uint64_t{*words};
}

std::optional<uint64_t> AsfLength(ByteWindow& w) {
    if (!w.Equals(0x1E, "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65")) {
        return std::nullopt;
    }
    const auto size = w.Le64(0x1E + 40);
    if (!size || *size < 0x1E + 104) return std::nullopt;
    return *size;
}

std::optional<uint64_t> MovLength(ByteWindow& w) {
    static constexpr std::string_view TOP_LEVEL[] = {"moov", "mdat", "free", "skip", "wide",
                                                     "pnot", "ftyp", "uuid", "udta", "junk"};
    uint64_t pos = 0;
    bool moov = false;
    while (pos < w.Limit()) {
        const auto size32 = w.Be32(pos);
        if (!size32) break;
        const bool known = std::any_of(std::begin(TOP_LEVEL), std::end(TOP_LEVEL),
                                       [&](std::string_view t) { return w.Equals(pos + 4, t); });
        if (!known) break;
        moov = moov || w.Equals(pos + 4, "moov");
        uint64_t size = *size32;
        if (size == 1) {
            const auto hi = w.Be32(pos + 8);
            const auto lo = w.Be32(pos + 12);
            if (!hi || !lo) return std::nullopt;
            size = (uint64_t{*hi} << 32) | *lo;
            if (size < 16) return std::nullopt;
        } else if (size < 8) {
            return std::nullopt;  // 0 (to the end of the file) states no length
        }
        if (size > w.Limit() - pos) return std::nullopt;
        pos += size;
    }
    if (!moov || pos == 0) return std::nullopt;
    return pos;
}

}  // namespace scan
