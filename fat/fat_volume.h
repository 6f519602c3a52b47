// The FAT volume reader: opens the selected volume from its boot sector, keeps the file
// allocation table in memory, follows cluster chains, judges a deleted file's space,
// recognises directory sectors and reads whole folders.
//
// The FAT image lives here, in the engine (not in CDiskAccess): it is the FAT engine's own
// state, loaded once per selection. All sector I/O goes through CDiskAccess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_access.h"
#include "disk/progress.h"
#include "disk/volume_info.h"
#include "fat/boot_sector.h"
#include "fat/classify.h"

namespace fat {

// The bytes of one folder as read from its clusters, with the sector of every 512 bytes.
struct FolderData {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> sectors;             // sectors[i] holds bytes [512 i, 512 i + 512)
    std::vector<uint64_t> clusters;            // in the order read
    std::vector<uint64_t> unreadable_sectors;  // left as zeros in bytes
};

// A folder holds at most 65,536 entries of 32 bytes; reading stops there.
constexpr uint64_t MAX_FOLDER_BYTES = 65536 * 32;

class CFatVolume {
  public:
    CFatVolume(disk::CDiskAccess& access, disk::VolumeInfo& volume);

    disk::VolumeInfo& Volume() { return m_volume; }
    const disk::VolumeInfo& Volume() const { return m_volume; }
    disk::CDiskAccess& Access() { return m_access; }

    // Clears the selection and the geometry (FatOk = 1, IsLogical = 1, texts empty).
    void ResetVolumeInfo();
    // Reads the boot sector at the selection's PartitionStart (sector 0 of a floppy drive)
    // and fills the geometry. 1 when recognised; else 0 and LastError() says why.
    int OpenVolume(bool floppy = false);
    const std::string& LastError() const { return m_last_error; }

    // Reads the first FAT into memory (runs of 128 sectors). Clears FatOk when it cannot
    // be read or lacks its 0xFF 0xFF signature at bytes 1 and 2. 1 when FatOk.
    int LoadFat();
    // Reads the second FAT the same way. 1 when it was read and is signed; FatOk unchanged.
    int LoadSecondFat();
    // Switches the table the engine follows: 0 no FAT, 1 FAT1, 2 FAT2. When FAT2 cannot be
    // used, the previous table is restored. Returns the table in effect.
    int SelectFatTable(int table);
    int FatTable() const { return m_table; }

    // Next cluster of n: 0 for a free entry, -1 for the end of the chain or an unusable
    // entry (1, a bad-cluster mark, a value beyond MaxCluster, n out of range, no FAT).
    int64_t GetNextCluster(uint64_t n) const;
    // The raw FAT entry of n (no interpretation); 0 when there is none.
    uint32_t RawFatEntry(uint64_t n) const;
    // "n" when the size's clusters from first on are all in use, "d" when all free, "s"
    // otherwise (partly reused).
    std::string GetChainStatus(uint64_t first_cluster, uint64_t size) const;
    // Reads and judges one sector of the device.
    SectorClass ClassifySector(uint64_t sector);

    // Reads a folder: its first cluster (which must look like directory data), then its
    // FAT chain, or, for a folder whose chain is lost (deleted, or no FAT), the following
    // free clusters while they look like directory data and the folder has not ended. A
    // live folder (in_use) is not extended past its chain's end. Clusters are read in runs
    // of consecutive sectors.
    // Empty when the first cluster is out of range or not a folder.
    FolderData ReadFolderClusters(uint64_t first_cluster, bool in_use,
                                  const disk::ContinueFlag* running = nullptr);
    // The root directory (FAT12/16: its fixed area; FAT32: the root cluster's chain).
    FolderData ReadRootDirectory(const disk::ContinueFlag* running = nullptr);

    // Reads count sectors at first into out (resized); failing sectors are retried one by
    // one and left as zeros, their numbers appended to unreadable. false when all failed.
    bool ReadRun(uint64_t first, uint64_t count, std::vector<uint8_t>& out,
                 std::vector<uint64_t>* unreadable);
    // The same into out (count × 512 bytes, which the caller owns).
    bool ReadRunInto(uint64_t first, uint64_t count, uint8_t* out,
                     std::vector<uint64_t>* unreadable);

    // The per-cluster byte map of a scan or a listing (one byte per cluster number).
    void ResetClusterMap(uint64_t size);
    void MarkCluster(uint64_t n);
    const std::vector<uint8_t>& ClusterMap() const { return m_cluster_map; }
    const std::vector<uint8_t>& FatImage() const { return m_fat; }

  private:
    int ReadFatCopy(uint64_t first_sector, std::vector<uint8_t>& image);
    bool ReadSectorsAt(uint64_t first, uint32_t count, void* buffer);

    disk::CDiskAccess& m_access;
    disk::VolumeInfo& m_volume;
    std::vector<uint8_t> m_fat;
    std::vector<uint8_t> m_cluster_map;
    int m_table = 1;
    std::string m_last_error;
};

}  // namespace fat
