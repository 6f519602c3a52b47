// PNG: the 8-byte signature, then chunks (length BE32 of the data, a 4-byte type, the data,
// a CRC) up to and including the IEND chunk.
#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> PngLength(ByteWindow& w) {
    if (!w.Equals(0, "\x89PNG\r\n\x1A\n")) return std::nullopt;
    uint64_t pos = 8;
    while (true) {
        const auto length = w.Be32(pos);
        if (!length || *length > 0x7FFFFFFFu) return std::nullopt;
        if (w.Equals(pos + 4, "IEND")) {
            const uint64_t end = pos + 12 + *length;
            return end <= w.Limit() ? std::optional<uint64_t>(end) : std::nullopt;
        }
        for (uint64_t k = 4; k < 8; ++k) {
            const auto c = w.U8(pos + k);
            const uint8_t l = c ? static_cast<uint8_t>(*c | 0x20) : 0;
            if (l < 'a' || l > 'z') return std::nullopt;  // chunk types are letters
        }
        pos += 12 + uint64_t{*length};
    }
}

}  // namespace scan
