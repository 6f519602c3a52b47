// Fuzzes the NTFS save in memory as the CLI's undelete --out runs it: open the volume, map
// and sweep the MFT, walk the whole volume, then save every top-level row (folders with all
// they hold, live and deleted) into a fresh folder, and check that nothing was made outside
// it. The input is a disk of sector records (fuzz_disk.h); the disk is never written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/disk_access.h"
#include "disk/save_target.h"
#include "disk/volume_info.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_save.h"
#include "tests/fuzz/fuzz_disk.h"

namespace {

void SaveVolume(const uint8_t* data, size_t size, const fuzzdisk::VolumeArea& area) {
    disk::VolumeInfo volume;
    disk::CDiskAccess access(nullptr, &volume);
    fuzzdisk::SelectArea(data, size, area, access, volume);
    ntfs::CNtfsEngine engine(access);
    if (engine.Open(volume) != ntfs::BootCheck::Ok || !engine.LoadMftMap()) return;
    disk::ContinueFlag running{true};
    engine.SweepDeletedRecords(nullptr, &running);
    engine.LoadMftMap();
    std::vector<disk::FoundItem> top;
    engine.WalkWholeVolume(
        [&](const ntfs::FolderChild& child, int depth) {
            if (depth == 0) top.push_back(child.row);
            return true;
        },
        nullptr, &running);
    fuzzdisk::SaveSandbox sandbox;
    ntfs::NtfsSaveContext ctx;
    ctx.state.decide = disk::FixedCollisionAnswer(disk::CollisionChoice::NewName);
    ctx.state.running = &running;
    ctx.destination = sandbox.Destination();
    ntfs::CNtfsSaver saver(engine, ctx);
    saver.SaveNtfsSelection(top);
    sandbox.Check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzdisk::ForEachVolume(data, size, SaveVolume);
}
