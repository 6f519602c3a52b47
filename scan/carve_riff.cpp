// RIFF (AVI, WAV, CDR, CD-XA): "RIFF", a little-endian size of what follows it, a form type.
// The file is 8 + size bytes, padded to even. An AVI larger than 1 GiB continues in
// further "RIFF" "AVIX" lists right after the first one, all part of the same file.
//
// Standard MIDI: chunks of a 4-byte type and a big-endian 32-bit length; "MThd" (length 6:
// format, track count, division) then the track chunks ("MTrk"). The file ends after the
// header's count of track chunks (chunks of other types between them are skipped).
#include "scan/carve.h"

namespace scan {

std::optional<uint64_t> RiffLength(ByteWindow& w) {
    if (!w.Equals(0, "RIFF")) return std::nullopt;
    const auto size = w.Le32(4);
    if (!size) return std::nullopt;
    uint64_t end = 8 + uint64_t{*size} + (*size & 1);
    const bool avi = w.Equals(8, "AVI ");
    // Each extension part is at least 12 bytes, so the window bounds the loop.
    while (avi && w.Equals(end, "RIFF") && w.Equals(end + 8, "AVIX")) {
        const auto part = w.Le32(end + 4);
        if (!part) break;
        end += 8 + uint64_t{*part} + (*part & 1);
    }
    return end;
}

std::optional<uint64_t> MidiLength(ByteWindow& w) {
    if (!w.Equals(0, "MThd")) return std::nullopt;
    const auto header = w.Be32(4);
    const auto tracks = w.Be16(10);
    if (!header || *header < 6 || !tracks) return std::nullopt;
    uint64_t pos = 8 + uint64_t{*header};
    uint32_t seen = 0;
    while (seen < *tracks) {
        const auto length = w.Be32(pos + 4);
        if (!length) return std::nullopt;
        if (w.Equals(pos, "MTrk")) ++seen;
        pos += 8 + uint64_t{*length};
        if (pos > w.Limit()) return std::nullopt;
    }
    return pos;
}

}  // namespace scan
