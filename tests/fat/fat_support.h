// Opening a FAT image for the engine tests.
#pragma once

#include <memory>
#include <string>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "platform/block_device.h"

namespace fattest {

// An image opened and scanned as the Undelete command does: OpenVolume, LoadFat, the scan.
struct ScannedImage {
    disk::VolumeInfo volume;
    disk::CDiskAccess access{nullptr, &volume};
    fat::CFatVolume fat{access, volume};
    fat::FatScanResults results;
    std::unique_ptr<fat::CFatUndelete> undelete;
    int opened = 0;

    explicit ScannedImage(const std::string& image, uint64_t partition_start = 0,
                          fat::NameOptions names = {}) {
        auto dev = platform::FileBlockDevice::Open(image);
        if (!dev) return;
        access.AttachDevice(std::move(dev));
        volume.IsLogical = 0;
        volume.DiskNumber = 0;
        volume.PartitionStart = partition_start;
        opened = fat.OpenVolume();
        if (!opened) return;
        fat.LoadFat();
        undelete = std::make_unique<fat::CFatUndelete>(fat, results, names);
        undelete->ScanRoot(nullptr, nullptr, true);
    }

    // Volume-relative "/"-separated path of a listed item.
    static std::string PathOf(const disk::FoundItem& item) {
        std::string p = item.FolderPath + item.Name;
        for (char& c : p)
            if (c == '\\') c = '/';
        return p;
    }
    const disk::FoundItem* Find(const std::string& path) const {
        for (const auto& it : results.all)
            if (PathOf(it) == path) return &it;
        return nullptr;
    }
};

}  // namespace fattest
