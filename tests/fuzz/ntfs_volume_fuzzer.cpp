// Fuzzes a whole NTFS volume in memory through the Undelete command's sequence: the boot
// sector, the MFT map, the deleted-record sweep, the MFT map again (the root's orphans), the
// walk of the whole volume, the listing of the root and of every folder found, and the
// folder paths of the deleted records. Every loop must end and nothing may read outside its
// buffers. The input is a disk of sector records (fuzz_disk.h); a partitioned disk opens
// each of its partitions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/ntfs_engine.h"
#include "tests/fuzz/fuzz_disk.h"

namespace {

// Folders listed one by one after the walk, at most.
constexpr size_t MAX_LISTED_FOLDERS = 64;

void FuzzVolume(const uint8_t* data, size_t size, const fuzzdisk::VolumeArea& area) {
    disk::VolumeInfo volume;
    disk::CDiskAccess access(nullptr, &volume);
    fuzzdisk::SelectArea(data, size, area, access, volume);
    ntfs::CNtfsEngine engine(access);
    if (engine.Open(volume) != ntfs::BootCheck::Ok || !engine.LoadMftMap()) return;
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    engine.SweepDeletedRecords(&sink, &running);
    engine.LoadMftMap();
    std::vector<uint64_t> folders;
    engine.WalkWholeVolume(
        [&](const ntfs::FolderChild& child, int) {
            if (child.item.IsFolder() && folders.size() < MAX_LISTED_FOLDERS)
                folders.push_back(child.item.record_number);
            return true;
        },
        &sink, &running);
    ntfs::CNtfsEngine::ListFolderParams root;
    engine.ListFolder(root);
    for (uint64_t folder : folders) {
        ntfs::CNtfsEngine::ListFolderParams params;
        params.record = folder;
        engine.ListFolder(params);
        (void)engine.HasSubfolders(folder);
    }
    for (const auto& entry : engine.DeletedFiles())
        (void)engine.FolderPathOf(entry.parent_record, entry.parent_sequence);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzdisk::ForEachVolume(data, size, FuzzVolume);
}
