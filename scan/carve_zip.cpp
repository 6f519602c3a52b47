// ZIP: records, each starting with "PK" and two kind bytes, all lengths little-endian.
//   03 04 local file header: 30 bytes; compressed size at 18, name length at 26, extra
//         length at 28; the data follows. Flag bit 3 (at 6) puts the sizes in a data
//         descriptor after the data (optionally "PK\7\8", then CRC and two sizes).
//   01 02 central directory header: 46 bytes; name, extra, comment lengths at 28, 30, 32.
//   06 06 ZIP64 end of central directory record: its size (at 4, 64-bit) counts from 12.
//   06 07 ZIP64 end locator: 20 bytes.
//   05 06 end of central directory: 22 bytes; comment length at 20. Ends the file.
// The walk goes record by record; a local header whose data length is not in it (bit 3
// with zero sizes) sends the walk looking for the end record instead.
#include "scan/carve.h"

namespace scan {

namespace {

// The end of the first end-of-central-directory record at or after pos.
std::optional<uint64_t> FindEndRecord(ByteWindow& w, uint64_t pos) {
    while (pos < w.Limit()) {
        const auto run = w.At(pos);
        if (run.empty()) return std::nullopt;
        for (size_t i = 0; i < run.size(); ++i) {
            if (run[i] != 'P') continue;
            if (w.Equals(pos + i, "PK\x05\x06")) {
                const auto comment = w.Le16(pos + i + 20);
                if (!comment) return std::nullopt;
                return pos + i + 22 + *comment;
            }
        }
        pos += run.size();
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint64_t> ZipLength(ByteWindow& w) {
    if (!w.Equals(0, "PK\x03\x04")) return std::nullopt;
    uint64_t pos = 0;
    while (true) {
        if (!w.Equals(pos, "PK")) return std::nullopt;
        const auto a = w.U8(pos + 2);
        const auto b = w.U8(pos + 3);
        if (!a || !b) return std::nullopt;
        const unsigned kind = (unsigned{*a} << 8) | *b;
        if (kind == 0x0304) {
            const auto flags = w.Le16(pos + 6);
            const auto compressed = w.Le32(pos + 18);
            const auto name = w.Le16(pos + 26);
            const auto extra = w.Le16(pos + 28);
            if (!flags || !compressed || !name || !extra) return std::nullopt;
            if ((*flags & 0x08) && *compressed == 0) return FindEndRecord(w, pos + 30);
            pos += 30ull + *name + *extra + *compressed;
            if (*flags & 0x08) {
                // The descriptor: signature optional; 32-bit sizes (ZIP64 ones are rare
                // enough here to be found by the end-record search).
                pos += w.Equals(pos, "PK\x07\x08") ? 16 : 12;
            }
        } else if (kind == 0x0102) {
            const auto name = w.Le16(pos + 28);
            const auto extra = w.Le16(pos + 30);
            const auto comment = w.Le16(pos + 32);
            if (!name || !extra || !comment) return std::nullopt;
            pos += 46ull + *name + *extra + *comment;
        } else if (kind == 0x0606) {
            const auto size = w.Le64(pos + 4);
            if (!size || *size > w.Limit()) return std::nullopt;
            pos += 12 + *size;
        } else if (kind == 0x0607) {
            pos += 20;
        } else if (kind == 0x0506) {
            const auto comment = w.Le16(pos + 20);
            if (!comment) return std::nullopt;
            return pos + 22 + *comment;
        } else {
            return std::nullopt;
        }
    }
}

}  // namespace scan
