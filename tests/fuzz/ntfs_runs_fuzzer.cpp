// Fuzz target: run lists (DecodeRun through DecodeRunList) and the cluster expansion.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ntfs/data_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> list(data, size);
    std::vector<ntfs::DataRun> runs;
    const uint64_t bound = size > 0 ? data[0] * 1000u : 0;
    ntfs::DecodeRunList(list, size > 1 ? 1 : 0, 0, bound, runs);
    (void)ntfs::RunStartsText(runs);
    (void)ntfs::CountRunClusters(runs);
    (void)ntfs::ExpandRunClusters(runs, 1 << 16);
    size_t pos = 0;
    uint64_t length = 0;
    int64_t lcn = 0;
    bool sparse = false;
    while (pos < size && ntfs::DecodeRun(list, pos, length, lcn, sparse) == 0) {
    }
    return 0;
}
