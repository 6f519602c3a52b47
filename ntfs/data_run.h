// NTFS run lists ("mapping pairs"): how a non-resident attribute's clusters lie on the volume.
//
// Each run starts with one header byte: low nibble L = bytes of the run length, high nibble
// O = bytes of the cluster offset; then L bytes of length (unsigned) and O bytes of offset
// (signed, a delta from the previous run's start cluster). O = 0 is a sparse run (no
// clusters on disk: it reads as zeros). A header byte 0x00 ends the list. L and O are at
// most 8 (64-bit values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ntfs {

struct DataRun {
    uint64_t vcn = 0;     // first cluster of the stream that this run maps
    uint64_t length = 0;  // clusters
    int64_t lcn = 0;      // first volume cluster (meaningless for a sparse run)
    bool sparse = false;

    bool operator==(const DataRun&) const = default;
};

// Decodes the run whose header is at list[pos]; advances pos past it, sets length, adds the
// signed offset to lcn (the running start) and sets sparse. Returns 0, or -1 for a header
// with L = 0 or L or O above 8, a run that does not fit the list, a length of 0 or above
// 2^62, or a start cluster that overflows. On -1 nothing is changed.
int DecodeRun(std::span<const uint8_t> list, size_t& pos, uint64_t& length, int64_t& lcn,
              bool& sparse);

enum class RunListStatus {
    Ok,         // ended at a 0x00 header
    BadRun,     // a run that DecodeRun refused; the runs before it stand
    Truncated,  // the list ran off its attribute without a 0x00 header
    TooLong,    // the runs map more clusters than the attribute says it has
};

// Decodes a whole run list starting at list[pos]; runs are appended to out with their VCNs,
// starting at first_vcn. max_clusters bounds the clusters the list may map (0 = no bound).
RunListStatus DecodeRunList(std::span<const uint8_t> list, size_t pos, uint64_t first_vcn,
                            uint64_t max_clusters, std::vector<DataRun>& out);

// Texts of the non-sparse runs, decimal, separated by one blank (the stored form of a run
// list in result files).
std::string RunStartsText(const std::vector<DataRun>& runs);
std::string RunLengthsText(const std::vector<DataRun>& runs);
size_t NonSparseRunCount(const std::vector<DataRun>& runs);

// Sum of the lengths of the non-sparse runs.
uint64_t CountRunClusters(const std::vector<DataRun>& runs);

// Bytes of the stream the runs map, sparse runs included: the end of the last run times the
// cluster size (UINT64_MAX when that does not fit 64 bits). runs are in VCN order.
uint64_t MappedBytes(const std::vector<DataRun>& runs, uint64_t cluster_bytes);

// Every cluster of every non-sparse run in order; at most limit clusters (the rest is cut).
std::vector<uint64_t> ExpandRunClusters(const std::vector<DataRun>& runs,
                                        uint64_t limit = UINT64_MAX);

}  // namespace ntfs
