// Fuzzes ClassifySector's judgement of a sector.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fat/classify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    for (uint64_t max_cluster : {uint64_t{0}, uint64_t{4000}, uint64_t{0x0FFFFFF6}}) {
        const fat::SectorClass c = fat::ClassifySectorBytes(bytes, max_cluster);
        if (c.examined > 16 || (c.IsDirectory() && size < 512)) __builtin_trap();
    }
    return 0;
}
