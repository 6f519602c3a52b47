/*
 * Decodes NTFS mapping-pair run lists into DataRun vectors and summarizes them. DecodeRunList
 * calls DecodeRun in a loop and carries the running start cluster lcn between calls, so each
 * signed offset is read relative to the previous non-sparse run's start, while sparse runs leave
 * lcn untouched. The summary functions only read an already decoded vector; all but MappedBytes
 * skip sparse runs.
 */
#include "ntfs/data_run.h"

namespace ntfs {

namespace {
constexpr uint64_t MAX_RUN_LENGTH = uint64_t{1} << 62;
}  // namespace

int DecodeRun(std::span<const uint8_t> list, size_t& pos, uint64_t& length, int64_t& lcn,
              bool& sparse) {
    if (pos >= list.size()) return -1;
    const uint8_t header = list[pos];
    // Example: header 0x21 gives L = 1 length byte and O = 2 offset bytes, so the run takes 4
    // bytes in all.
    const size_t len_bytes = header & 0x0F;
    const size_t off_bytes = header >> 4;
    if (len_bytes == 0 || len_bytes > 8 || off_bytes > 8) return -1;
    if (list.size() - pos - 1 < len_bytes + off_bytes) return -1;
    const size_t at = pos + 1;
    uint64_t run_length = 0;
    // Length bytes are little-endian: byte i lands at bit 8*i.
    for (size_t i = 0; i < len_bytes; ++i) run_length |= uint64_t{list[at + i]} << (8 * i);
    if (run_length == 0 || run_length > MAX_RUN_LENGTH) return -1;
    int64_t delta = 0;
    if (off_bytes > 0) {
        uint64_t raw = 0;
        for (size_t i = 0; i < off_bytes; ++i) raw |= uint64_t{list[at + len_bytes + i]} << (8 * i);
        // Sign-extends a short offset from its top byte, e.g. O = 1 with byte 0xF0 becomes -16; an
        // 8-byte offset already fills the word.
        if (off_bytes < 8 && (list[at + len_bytes + off_bytes - 1] & 0x80))
            raw |= ~uint64_t{0} << (8 * off_bytes);
        delta = static_cast<int64_t>(raw);
        int64_t next = 0;
        // lcn is only written after the sum is known to fit, so a refused run leaves the caller's
        // running start unchanged.
        if (__builtin_add_overflow(lcn, delta, &next)) return -1;
        lcn = next;
    }
    length = run_length;
    // A sparse run keeps lcn as it was, so the next run's delta still counts from the last real
    // run's start.
    sparse = off_bytes == 0;
    pos = at + len_bytes + off_bytes;
    return 0;
}

RunListStatus DecodeRunList(std::span<const uint8_t> list, size_t pos, uint64_t first_vcn,
                            uint64_t max_clusters, std::vector<DataRun>& out) {
    // Starting from 0 makes the first run's offset an absolute cluster number.
    int64_t lcn = 0;
    uint64_t vcn = first_vcn;
    uint64_t mapped = 0;
    while (true) {
        if (pos >= list.size()) return RunListStatus::Truncated;
        // The 0x00 end marker is checked here because DecodeRun would refuse it (L = 0) as a bad
        // run.
        if (list[pos] == 0x00) return RunListStatus::Ok;
        uint64_t length = 0;
        bool sparse = false;
        if (DecodeRun(list, pos, length, lcn, sparse) != 0) return RunListStatus::BadRun;
        // The second comparison catches mapped + length wrapping past 2^64.
        if (max_clusters != 0 && (mapped + length > max_clusters || mapped + length < mapped))
            return RunListStatus::TooLong;
        // This keeps every stored vcn + length within 64 bits, which MappedBytes relies on.
        if (vcn + length < vcn) return RunListStatus::BadRun;
        out.push_back(DataRun{vcn, length, lcn, sparse});
        vcn += length;
        mapped += length;
    }
}

// Runs {lcn 100, len 8}, {sparse, len 4}, {lcn 50, len 2} give "100 50" here and "8 2" from
// RunLengthsText; both skip the same runs, so their items pair up by position.
std::string RunStartsText(const std::vector<DataRun>& runs) {
    std::string text;
    for (const auto& r : runs) {
        if (r.sparse) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(r.lcn);
    }
    return text;
}

std::string RunLengthsText(const std::vector<DataRun>& runs) {
    std::string text;
    for (const auto& r : runs) {
        if (r.sparse) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(r.length);
    }
    return text;
}

size_t NonSparseRunCount(const std::vector<DataRun>& runs) {
    size_t n = 0;
    for (const auto& r : runs) n += r.sparse ? 0 : 1;
    return n;
}

uint64_t CountRunClusters(const std::vector<DataRun>& runs) {
    uint64_t n = 0;
    for (const auto& r : runs)
        if (!r.sparse) n += r.length;
    return n;
}

uint64_t MappedBytes(const std::vector<DataRun>& runs, uint64_t cluster_bytes) {
    if (runs.empty()) return 0;
    // Uses only the last run, so the result covers the whole VCN span, including sparse gaps, as
    // long as runs are in VCN order.
    const uint64_t end = runs.back().vcn + runs.back().length;  // no overflow: decoded so
    // Example: end 3 with 4096-byte clusters gives 12288; a cluster size of 0 skips the test and
    // yields 0.
    if (cluster_bytes != 0 && end > UINT64_MAX / cluster_bytes) return UINT64_MAX;
    return end * cluster_bytes;
}

std::vector<uint64_t> ExpandRunClusters(const std::vector<DataRun>& runs, uint64_t limit) {
    std::vector<uint64_t> clusters;
    for (const auto& r : runs) {
        // A negative start, possible after negative deltas, names no cluster and is skipped along
        // with sparse runs.
        if (r.sparse || r.lcn < 0) continue;
        for (uint64_t i = 0; i < r.length && clusters.size() < limit; ++i)
            clusters.push_back(static_cast<uint64_t>(r.lcn) + i);
        // Ends the outer loop once limit is reached; a limit of 0 returns an empty vector.
        if (clusters.size() >= limit) break;
    }
    return clusters;
}

}  // namespace ntfs
