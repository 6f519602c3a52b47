// Fuzzes a whole FAT volume in memory through the Undelete command's sequence: OpenVolume,
// LoadFat, the scan, a listing of every folder found, both FAT tables and no FAT. Loops in
// chains or folders must end; nothing may read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/disk_access.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "platform/block_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (8u << 20)) return 0;
    disk::VolumeInfo volume;
    disk::CDiskAccess access(nullptr, &volume);
    access.AttachDevice(std::make_unique<platform::MemoryBlockDevice>(
        std::vector<uint8_t>(data, data + size), false));
    volume.IsLogical = 0;
    volume.DiskNumber = 0;
    fat::CFatVolume fat(access, volume);
    if (!fat.OpenVolume() || volume.Kind == disk::FsKind::Ntfs) return 0;
    for (int table : {1, 2, 0}) {
        fat.SelectFatTable(table);
        fat::FatScanResults results;
        fat::CFatUndelete engine(fat, results);
        disk::ProgressSink sink;
        disk::ContinueFlag running{true};
        engine.ScanRoot(&sink, &running, true);
        for (const auto& item : results.Items(results.deleted_folders)) {
            engine.ListFolder(item.FolderPath + item.Name, item.FirstCluster, false);
        }
        for (const auto& item : results.all) {
            if (item.IsFolder()) continue;
            (void)fat.GetChainStatus(item.FirstCluster, item.Size);
        }
    }
    return 0;
}
