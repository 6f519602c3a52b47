// MPEG audio (MP3): a run of frames, each with a 4-byte header: 11 sync bits, the version
// (2 bits: 00 2.5, 10 2, 11 1), the layer (01 III, 10 II, 11 I), a protection bit, the
// bitrate index (4 bits), the sample-rate index (2 bits), a padding bit. The frame's length
// follows from them: layer I (12 × bitrate / rate + padding) × 4 bytes, layer II and MPEG-1
// layer III 144 × bitrate / rate + padding, MPEG-2/2.5 layer III 72 × bitrate / rate +
// padding. The file is its frames (all of the first frame's version, layer and rate),
// plus a 128-byte ID3v1 tag ("TAG") when one follows.
#include "scan/carve.h"

namespace scan {

namespace {

struct Frame {
    uint32_t key = 0;  // version, layer and rate bits: equal in every frame of a file
    uint64_t length = 0;
};

constexpr uint16_t BITRATES[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, II and III
};
constexpr uint32_t RATES[3] = {44100, 48000, 32000};

std::optional<Frame> ParseFrame(ByteWindow& w, uint64_t pos) {
    const auto h = w.Be32(pos);
    if (!h || (*h >> 21) != 0x7FF) return std::nullopt;
    const uint32_t version = (*h >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1
    const uint32_t layer = (*h >> 17) & 3;    // 1: III, 2: II, 3: I
    const uint32_t bitrate_index = (*h >> 12) & 15;
    const uint32_t rate_index = (*h >> 10) & 3;
    const uint32_t padding = (*h >> 9) & 1;
    if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? static_cast<int>(3 - layer) : (layer == 3 ? 3 : 4);
    const uint64_t bitrate = BITRATES[table][bitrate_index] * 1000ull;
    const uint64_t rate = RATES[rate_index] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    Frame f;
    // Version, layer and rate (not the bitrate: it may vary from frame to frame).
    f.key = ((*h >> 17) & 0xF) << 2 | rate_index;
    if (layer == 3) {
        f.length = (12 * bitrate / rate + padding) * 4;
    } else if (layer == 2 || mpeg1) {
        f.length = 144 * bitrate / rate + padding;
    } else {
        f.length = 72 * bitrate / rate + padding;
    }
    if (f.length < 4) return std::nullopt;
    return f;
}

}  // namespace

std::optional<uint64_t> Mp3Length(ByteWindow& w) {
    const auto first = ParseFrame(w, 0);
    if (!first || first->length > w.Limit()) return std::nullopt;
    uint64_t pos = first->length;
    while (true) {
        const auto f = ParseFrame(w, pos);
        if (!f || f->key != first->key || f->length > w.Limit() - pos) break;
        pos += f->length;
    }
    if (w.Equals(pos, "TAG") && w.Limit() - pos >= 128) pos += 128;
    return pos;
}

}  // namespace scan
