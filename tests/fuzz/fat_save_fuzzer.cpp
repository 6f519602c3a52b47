// Fuzzes the FAT save in memory: open the volume, load the FAT, scan, then save every
// top-level entry (folders with all they hold, live and deleted) into a fresh folder, once
// following the first FAT and once following none, and check that nothing was made outside
// the folder. The input is a disk of sector records (fuzz_disk.h); a partitioned disk opens
// each of its partitions; the disk is never written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/disk_access.h"
#include "disk/save_target.h"
#include "disk/volume_info.h"
#include "fat/fat_save.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "tests/fuzz/fuzz_disk.h"

namespace {

void SaveVolume(const uint8_t* data, size_t size, const fuzzdisk::VolumeArea& area) {
    disk::VolumeInfo volume;
    disk::CDiskAccess access(nullptr, &volume);
    fuzzdisk::SelectArea(data, size, area, access, volume);
    fat::CFatVolume fat(access, volume);
    if (!fat.OpenVolume() || volume.Kind == disk::FsKind::Ntfs) return;
    fat.LoadFat();
    for (int table : {1, 0}) {
        fat.SelectFatTable(table);
        fat::FatScanResults results;
        fat::CFatUndelete engine(fat, results);
        disk::ContinueFlag running{true};
        engine.ScanRoot(nullptr, &running, true);
        disk::FoundItemList top;
        for (size_t i = 0; i < results.all.size() && i < results.parent.size(); ++i) {
            if (results.parent[i] < 0) top.push_back(results.all[i]);
        }
        fuzzdisk::SaveSandbox sandbox;
        disk::SaveState state;
        state.decide = disk::FixedCollisionAnswer(disk::CollisionChoice::NewName);
        state.running = &running;
        fat::CFatSave save(engine, state);
        save.SaveSelection(top, sandbox.Destination());
        sandbox.Check();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzdisk::ForEachVolume(data, size, SaveVolume);
}
