// Fuzz target: the index-buffer walk (fixup, node header, entries) and the index root walk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/index_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t names = 0;
    auto visit = [&](const ntfs::NtfsIndexEntry& e) { names += e.name.size(); };
    std::vector<uint8_t> block(data, data + size);
    block.resize(4096, 0);
    ntfs::IndexWalkStats stats;
    ntfs::WalkIndexBuffer(block, visit, &stats);
    ntfs::WalkIndexRoot(std::span<const uint8_t>(data, size), visit);
    return names == SIZE_MAX ? 1 : 0;
}
