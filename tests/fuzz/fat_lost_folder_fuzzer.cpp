// Fuzzes the Data Recovery scan's judgement of a cluster's first sector (blank, signature,
// the "." and ".." start of a lost folder).
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/byte_reader.h"
#include "scan/fat_cluster_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    // The cluster the "." entry names (both widths), so that the folder test is reached, and
    // one it does not name.
    const uint64_t low = format::LoadLe<uint16_t>(bytes, 26).value_or(0);
    const uint64_t high = format::LoadLe<uint16_t>(bytes, 20).value_or(0);
    for (bool fat32 : {false, true}) {
        scan::FatClusterRules rules;
        rules.fat32 = fat32;
        rules.max_cluster = fat32 ? 0x0FFFFFF5 : 0xFFF5;
        const uint64_t named = fat32 ? (high << 16) | low : low;
        for (uint64_t n : {named, named + 1}) {
            const scan::ClusterVerdict v = scan::ClassifyFatCluster(bytes, n, rules);
            if (v.record && (!v.folder || v.record->item.FirstCluster != n)) __builtin_trap();
            if (v.blank && (v.folder || v.signature_row != 0)) __builtin_trap();
            if (v.folder && (n < 2 || size < 512)) __builtin_trap();
        }
    }
    return 0;
}
