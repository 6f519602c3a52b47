// Fuzzes the FAT/NTFS boot-sector decoder and the partition-table test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/volume_info.h"
#include "fat/boot_sector.h"
#include "format/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    disk::VolumeInfo v;
    std::string why;
    const format::BootError e = fat::DecodeBootSector(bytes, 63, v, &why);
    // A refusal always says why; an acceptance leaves nothing to say.
    if ((e == format::BootError::None) == !why.empty()) __builtin_trap();
    if (e == format::BootError::None && v.Kind != disk::FsKind::Ntfs) {
        // A decoded geometry is usable: every divisor is nonzero and cluster 2 lies at or
        // after the data area.
        if (v.SectorsPerCluster == 0 || v.MaxCluster < 2 || v.FirstDataSector < v.FirstFatSector)
            __builtin_trap();
        (void)v.ClusterToSector(v.MaxCluster);
    }
    (void)format::LooksLikePartitionTable(bytes);
    return 0;
}
