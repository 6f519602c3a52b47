// PDF: a file ends with "%%EOF" and an optional end of line. An updated file has one such
// marker per revision and the last one ends the file, so the length runs to the last marker
// within the window (itself at most PDF_SEARCH_BYTES).
#include <algorithm>
#include <array>

#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> PdfLength(ByteWindow& w) {
    if (!w.Equals(0, "%PDF")) return std::nullopt;
    static constexpr std::string_view MARK = "%%EOF";
    const uint64_t end = std::min(w.Limit(), PDF_SEARCH_BYTES);
    std::optional<uint64_t> last;
    // Bytes of the marker seen at the end of the previous run, so that a marker split
    // between two blocks is still found.
    std::array<uint8_t, 4> tail{};
    size_t tail_len = 0;
    uint64_t pos = 0;
    while (pos < end) {
        auto run = w.At(pos);
        if (run.empty()) break;
        if (run.size() > end - pos) run = run.first(static_cast<size_t>(end - pos));
        for (size_t i = 0; i < run.size(); ++i) {
            if (run[i] != 'F') continue;
            // run[i] ends a candidate "%%EOF": check the four bytes before it.
            bool match = true;
            for (size_t k = 1; k <= 4 && match; ++k) {
                const uint8_t want = static_cast<uint8_t>(MARK[4 - k]);
                uint8_t got = 0;
                if (i >= k) {
                    got = run[i - k];
                } else if (k - i <= tail_len) {
                    got = tail[tail_len - (k - i)];
                } else {
                    match = false;
                    break;
                }
                match = got == want;
            }
            if (match) last = pos + i + 1;
        }
        tail_len = std::min<size_t>(4, run.size());
        for (size_t k = 0; k < tail_len; ++k) tail[k] = run[run.size() - tail_len + k];
        pos += run.size();
    }
    if (!last) return std::nullopt;
    uint64_t length = *last;
    if (length < end && w.U8(length) == uint8_t{'\r'}) ++length;
    if (length < end && w.U8(length) == uint8_t{'\n'}) ++length;
    return length;
}

}  // namespace scan
