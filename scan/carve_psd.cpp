// PSD (version 1): a 26-byte header ("8BPS", version 1, 6 reserved bytes, channels at 12,
// height at 14, width at 18, bits per channel at 22, colour mode at 24; big-endian), then
// three length-prefixed sections (colour mode data, image resources, layer and mask
// information; 32-bit lengths), then the merged image: a 16-bit compression code and the
// channels' data. Raw (0): channels × height × the row's bytes. RLE (1): a table of
// 16-bit byte counts, one per row of every channel, then those bytes. ZIP codes (2, 3)
// state no length.
#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> PsdLength(ByteWindow& w) {
    if (!w.Equals(0, "8BPS") || w.Be16(4) != uint16_t{1}) return std::nullopt;
    const auto channels = w.Be16(12);
    const auto height = w.Be32(14);
    const auto width = w.Be32(18);
    const auto depth = w.Be16(22);
    if (!channels || !height || !width || !depth) return std::nullopt;
    if (*channels == 0 || *channels > 56 || *height > 30000 || *width > 30000) return std::nullopt;
    if (*depth != 1 && *depth != 8 && *depth != 16 && *depth != 32) return std::nullopt;
    uint64_t pos = 26;
    for (int section = 0; section < 3; ++section) {
        const auto length = w.Be32(pos);
        if (!length) return std::nullopt;
        pos += 4 + uint64_t{*length};
    }
    const auto compression = w.Be16(pos);
    if (!compression) return std::nullopt;
    pos += 2;
    const uint64_t rows = uint64_t{*channels} * *height;
    if (*compression == 0) {
        const uint64_t row_bytes = (uint64_t{*width} * *depth + 7) / 8;
        return pos + rows * row_bytes;
    }
    if (*compression != 1) return std::nullopt;
    if (pos + 2 * rows > w.Limit()) return std::nullopt;
    uint64_t data = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        const auto count = w.Be16(pos + 2 * r);
        if (!count) return std::nullopt;
        data += *count;
    }
    return pos + 2 * rows + data;
}

}  // namespace scan
