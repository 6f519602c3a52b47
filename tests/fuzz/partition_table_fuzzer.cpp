// The partition-table reader, the partition-table test and the system's boot-sector probe
// over an arbitrary disk held in memory: any input must end, without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "format/volume_probe.h"
#include "platform/block_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 512) {
        disk::CDiskAccess::IsPartitionTable(bytes.data());
        format::ProbeVolume(bytes);
    }
    disk::MachineLists lists;
    disk::VolumeInfo volume;
    volume.IsLogical = 0;
    volume.DiskNumber = 0;
    disk::CDiskAccess access(&lists, &volume);
    access.AttachDevice(std::make_unique<platform::MemoryBlockDevice>(std::move(bytes), false));
    access.ReadPartitionTable();
    for (const auto& p : lists.Partitions) {
        if (p.EndSector < p.FirstSector) __builtin_trap();
    }
    return 0;
}
