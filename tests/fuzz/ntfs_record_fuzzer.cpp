// Fuzz target: one MFT record through ParseRecord (fixup, header checks, attribute walk,
// names, run lists, index root entries, attribute lists).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/ntfs_mft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t record_size : {1024u, 4096u}) {
        std::vector<uint8_t> record(data, data + size);
        record.resize(record_size, 0);
        ntfs::CNtfsMft mft(record_size, nullptr);
        ntfs::NtfsFileItem item;
        if (mft.ParseRecord(item, 64, record) == ntfs::RecordOutcome::Parsed) {
            (void)item.DataRunStarts();
            (void)ntfs::ExpandRunClusters(item.data_runs, 1 << 16);
        }
    }
    return 0;
}
