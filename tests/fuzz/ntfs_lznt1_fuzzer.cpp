// Fuzz target: LZNT1 and the compression-unit decoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = (data[0] | (data[1] << 8)) * 2u;
    std::span<const uint8_t> source(data + 2, size - 2);
    std::vector<uint8_t> out(65536);
    ntfs::DecompressLznt1(out, source, limit);
    const uint64_t stored = data[0] % 17;
    ntfs::DecompressRun(out, source, stored, 16, 4096);
    return 0;
}
