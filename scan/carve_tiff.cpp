// TIFF: "II*\0" (little-endian) or "MM\0*" (big-endian), then the offset of the first image
// file directory (IFD). An IFD is a 16-bit entry count, 12-byte entries (tag, type, count,
// value or offset of the value when it does not fit in 4 bytes) and the offset of the next
// IFD. Image data lies where the strip (273/279) or tile (324/325) offsets and byte counts
// say; sub-IFDs (330) and the EXIF (34665) and GPS (34853) directories are IFDs too. TIFF
// states no file length: the file ends at the farthest byte any directory, value or strip
// reaches, which is where writers end it.
#include <algorithm>
#include <vector>

#include "scan/carve.h"

namespace scan {

namespace {

class Tiff {
  public:
    Tiff(ByteWindow& w, bool big) : m_w(w), m_big(big) {}

    std::optional<uint32_t> U16(uint64_t at) {
        const auto v = m_big ? m_w.Be16(at) : m_w.Le16(at);
        return v ? std::optional<uint32_t>(*v) : std::nullopt;
    }
    std::optional<uint32_t> U32(uint64_t at) { return m_big ? m_w.Be32(at) : m_w.Le32(at); }

    static uint64_t TypeSize(uint32_t type) {
        switch (type) {
            case 1:
            case 2:
            case 6:
            case 7:
                return 1;
            case 3:
            case 8:
                return 2;
            case 4:
            case 9:
            case 11:
            case 13:
                return 4;
            case 5:
            case 10:
            case 12:
                return 8;
            default:
                return 0;
        }
    }

    // Element i of an entry's SHORT or LONG array.
    std::optional<uint32_t> Element(uint64_t entry, uint32_t type, uint64_t count, uint64_t i) {
        const uint64_t size = TypeSize(type);
        uint64_t base = entry + 8;
        if (size * count > 4) {
            const auto offset = U32(entry + 8);
            if (!offset) return std::nullopt;
            base = *offset;
        }
        return size == 2 ? U16(base + 2 * i) : U32(base + 4 * i);
    }

    std::optional<uint64_t> Length(uint32_t first_ifd) {
        uint64_t end = 8;
        std::vector<uint32_t> pending{first_ifd};
        std::vector<uint32_t> seen;
        // A directory takes at least 6 bytes: the window bounds how many there can be.
        const uint64_t max_ifds = std::min<uint64_t>(4096, m_w.Limit() / 6);
        uint64_t elements_left = MAX_STRIP_ELEMENTS;
        while (!pending.empty()) {
            const uint32_t ifd = pending.back();
            pending.pop_back();
            if (ifd == 0) continue;
            if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) continue;
            if (seen.size() >= max_ifds) return std::nullopt;
            seen.push_back(ifd);
            const auto count = U16(ifd);
            if (!count) return std::nullopt;
            const uint64_t table_end = ifd + 2ull + 12ull * *count + 4;
            if (table_end > m_w.Limit()) return std::nullopt;
            end = std::max(end, table_end);
            std::optional<uint64_t> data_offsets, data_counts;  // entry positions
            for (uint32_t e = 0; e < *count; ++e) {
                const uint64_t entry = ifd + 2ull + 12ull * e;
                const auto tag = U16(entry);
                const auto type = U16(entry + 2);
                const auto n = U32(entry + 4);
                if (!tag || !type || !n) return std::nullopt;
                const uint64_t bytes = TypeSize(*type) * *n;
                if (bytes > 4) {
                    const auto offset = U32(entry + 8);
                    if (!offset) return std::nullopt;
                    end = std::max(end, *offset + bytes);
                }
                if (*tag == 273 || *tag == 324) data_offsets = entry;
                if (*tag == 279 || *tag == 325) data_counts = entry;
                if ((*tag == 330 || *tag == 34665 || *tag == 34853) &&
                    (*type == 4 || *type == 13)) {
                    for (uint64_t i = 0; i < *n; ++i) {
                        const auto sub = Element(entry, *type, *n, i);
                        if (!sub) return std::nullopt;
                        // More directories waiting than there can be: not a TIFF's tree.
                        if (pending.size() >= max_ifds) return std::nullopt;
                        pending.push_back(*sub);
                    }
                }
            }
            if (data_offsets && data_counts) {
                const auto ot = U16(*data_offsets + 2), on = U32(*data_offsets + 4);
                const auto ct = U16(*data_counts + 2), cn = U32(*data_counts + 4);
                if (!ot || !on || !ct || !cn) return std::nullopt;
                if ((*ot != 3 && *ot != 4) || (*ct != 3 && *ct != 4)) return std::nullopt;
                const uint64_t n = std::min(*on, *cn);
                // Every directory may name up to four billion strips: one budget for the whole
                // file bounds the time. A file past it gets no length rather than one from
                // part of its strips (its data may lie beyond those read).
                if (n > elements_left) return std::nullopt;
                elements_left -= n;
                for (uint64_t i = 0; i < n; ++i) {
                    const auto o = Element(*data_offsets, *ot, *on, i);
                    const auto c = Element(*data_counts, *ct, *cn, i);
                    if (!o || !c) return std::nullopt;
                    end = std::max(end, uint64_t{*o} + *c);
                }
            }
            const auto next = U32(table_end - 4);
            if (!next) return std::nullopt;
            pending.push_back(*next);
        }
        return end;
    }

  private:
    // Strip and tile offsets read per file, over all its directories: far more than the
    // strips of any real image.
    static constexpr uint64_t MAX_STRIP_ELEMENTS = uint64_t{1} << 20;

    ByteWindow& m_w;
    bool m_big;
};

}  // namespace

std::optional<uint64_t> TiffLength(ByteWindow& w) {
    const bool little = w.Equals(0, "II*\x00");
    if (!little && !w.Equals(0, "MM\x00*")) return std::nullopt;
    Tiff tiff(w, !little);
    const auto first = tiff.U32(4);
    if (!first || *first < 8) return std::nullopt;
    return tiff.Length(*first);
}

}  // namespace scan
