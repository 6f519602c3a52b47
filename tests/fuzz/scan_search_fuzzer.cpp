// Fuzzes the file-system search and the partition search over a small disk that is the
// input itself (whole sectors; at most 512 of them): boot sectors, backups, directory
// clusters and MFT records in any mix. Neither search may crash, hang, write, or offer a row
// that starts past the disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scan/fs_search.h"
#include "scan/partition_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t MAX_SECTORS = 512;
    const uint64_t sectors = std::min(size / 512, MAX_SECTORS);
    if (sectors == 0) return 0;
    const scan::SectorReader read = [&](uint64_t first, uint32_t count, uint8_t* out) {
        if (first > sectors || sectors - first < count) return false;
        std::memcpy(out, data + first * 512, size_t{count} * 512);
        return true;
    };
    scan::FsSearchOptions options;
    options.disk_sectors = sectors;
    options.max_dir_entries = 64;
    scan::CFileSystemSearch search(read, options);
    if (!search.Run(nullptr, nullptr)) __builtin_trap();
    for (const auto& row : search.Candidates()) {
        if (row.start_sector >= sectors || row.sectors_per_cluster == 0) __builtin_trap();
    }
    scan::PartitionSearchOptions probe;
    probe.disk_sectors = sectors;
    scan::CPartitionSearch parts(read, probe);
    parts.Run(nullptr, nullptr);
    std::vector<uint64_t> starts;
    for (const auto& row : parts.Candidates()) {
        if (row.start_sector >= sectors) __builtin_trap();
        starts.push_back(row.start_sector);
    }
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) __builtin_trap();
    return 0;
}
