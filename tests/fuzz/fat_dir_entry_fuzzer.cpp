// Fuzzes the decoder of folder entries (long names, deleted-name rebuilding, acceptance).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fat/dir_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size - size % 32);
    std::vector<uint64_t> sectors;
    for (size_t i = 0; i < (size + 511) / 512; ++i) sectors.push_back(1000 + i);
    for (int variant = 0; variant < 4; ++variant) {
        fat::DecodeContext ctx;
        ctx.kind = variant & 1 ? disk::FsKind::Fat32 : disk::FsKind::Fat16;
        ctx.root = variant & 2;
        ctx.max_cluster = 70000;
        ctx.folder_path = "a\\";
        ctx.names.oem_code_page = variant == 3 ? 949 : 437;
        for (const auto& e : fat::DecodeFolderEntries(bytes, sectors, ctx)) {
            // Names are never empty; outside the root no entry names a cluster past the volume
            // (the root takes such entries only with size 0).
            if (e.item.Name.empty() || (e.cluster > ctx.max_cluster && (!ctx.root || e.size))) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
