// The document's record of the selected volume: which device (drive letter or disk and
// partition) and, once the volume is opened, its geometry.
//
// Sector numbers and counts are 64-bit here even where the classic layout kept 32 bits, so
// that partitions beyond 2 TiB and large volumes do not wrap; texts kept for display carry
// the full values.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace disk {

// A volume's size in whole megabytes as VolumeSizeText gives it ("%.0f" of bytes / 1 MiB:
// to the nearest, a half to the even one), so that every front end shows the same number.
inline uint64_t VolumeMegabytes(uint64_t bytes) {
    return static_cast<uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1048576.0));
}

enum class FsKind : int32_t { None = 0, Fat12 = 1, Fat16 = 2, Fat32 = 3, Ntfs = 4 };

struct VolumeInfo {
    // Device selection.
    std::string DriveLetter;      // one character, lower case; compared without regard to case
    std::string RootPath;         // letter + ":\"
    int32_t IsLogical = 1;        // 1 logical drive, 0 a partition or area of a physical disk
    int32_t DiskNumber = -1;      // 0-based; -1 when the letter lies on no known disk
    int32_t DosDriveNumber = 0;   // A: = 1
    int32_t DriveIndex = 0;       // A: = 0
    uint64_t PartitionStart = 0;  // first sector of the selection on its disk (0 for a drive)
    uint64_t PartitionEnd = 0;    // end bound of the selection on its disk

    // Geometry, filled when the volume is opened. Sector numbers are on the opened device.
    FsKind Kind = FsKind::None;
    uint32_t BytesPerSector = 0;     // of the sector numbers below: 512
    uint32_t BpbBytesPerSector = 0;  // the volume's own sector size from its boot sector
    uint32_t ReservedSectors = 0;
    uint32_t SectorsPerCluster = 0;
    uint32_t NumberOfFats = 0;
    uint32_t RootEntries = 0;
    uint64_t RootDirSectors = 0;
    uint64_t RootStart = 0;        // FAT: first root-directory sector; NTFS: MFT cluster
    uint64_t FirstDataSector = 0;  // FAT: sector of cluster 2; NTFS: MFT cluster
    uint64_t TotalSectors = 0;
    uint64_t FatSectors = 0;
    uint64_t FirstFatSector = 0;
    uint64_t MaxCluster = 0;     // highest cluster number accepted anywhere
    uint32_t RootCluster = 0;    // FAT32
    uint32_t IndexClusters = 0;  // NTFS boot value at 0x44, clamped to 1..244
    int32_t FatOk = 1;           // 1 when a FAT image is loaded and its signature held

    std::string VolumeSizeText;  // volume size in MB, "%.0f"
    uint64_t DiskTotalSectors = 0;
    std::string DiskSizeText;  // disk size in MB, decimal
    std::string DiskModel;

    // First sector of cluster n (n >= 2); callers check n against MaxCluster first.
    uint64_t ClusterToSector(uint64_t cluster) const {
        return FirstDataSector + (cluster - 2) * SectorsPerCluster;
    }
    uint64_t BytesPerCluster() const { return uint64_t{BytesPerSector} * SectorsPerCluster; }
};

}  // namespace disk
