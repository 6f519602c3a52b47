// JPEG: the length to the end-of-image marker.
//
// A JPEG is a run of marker segments: FF, a marker byte, and (for all but the standalone
// markers SOI D8, EOI D9, RST0-7 D0-D7 and TEM 01) a 16-bit big-endian length that counts
// itself. FF bytes may pad before a marker. An embedded thumbnail (EXIF in APP1, JFXX in
// APP0) lies inside its segment's length, so walking segments skips it whole. After a
// start-of-scan (DA) segment come entropy-coded bytes up to the next marker: an FF there is
// followed by 00 (a stuffed FF data byte), D0-D7 (a restart marker, data goes on) or FF
// (padding); any other byte is a marker, and the segment walk resumes (progressive images
// have many scans with tables between them). EOI ends the image.
#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> JpegLength(ByteWindow& w) {
    if (!w.Equals(0, "\xFF\xD8\xFF")) return std::nullopt;
    uint64_t pos = 2;
    while (true) {
        // Marker: FF, fill FFs, marker byte.
        auto b = w.U8(pos);
        if (!b || *b != 0xFF) return std::nullopt;
        uint8_t marker = 0xFF;
        while (marker == 0xFF) {
            ++pos;
            const auto m = w.U8(pos);
            if (!m) return std::nullopt;
            marker = *m;
        }
        ++pos;  // past the marker byte
        if (marker == 0xD9) return pos;
        if (marker == 0x00 || marker == 0xD8) return std::nullopt;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        const auto length = w.Be16(pos);
        if (!length || *length < 2) return std::nullopt;
        pos += *length;
        if (marker != 0xDA) continue;
        // Entropy-coded data: find the next FF not followed by 00, D0-D7 or FF.
        bool found = false;
        while (!found) {
            const auto run = w.At(pos);
            if (run.empty()) return std::nullopt;
            size_t i = 0;
            for (; i < run.size(); ++i) {
                if (run[i] != 0xFF) continue;
                const auto next =
                    i + 1 < run.size() ? std::optional<uint8_t>(run[i + 1]) : w.U8(pos + i + 1);
                if (!next) return std::nullopt;
                if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
                    ++i;
                    continue;
                }
                if (*next == 0xFF) continue;  // fill: the last FF of the run counts
                found = true;
                break;
            }
            pos += i;
        }
    }
}

}  // namespace scan
