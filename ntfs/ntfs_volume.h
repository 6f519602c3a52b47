// The parameters of an NTFS volume, from its boot sector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace disk {
class CDiskAccess;
struct VolumeInfo;
}  // namespace disk

namespace ntfs {

struct NtfsVolume {
    int disk_number = 0;           // passed to every sector read
    uint64_t partition_start = 0;  // absolute sector of the boot sector
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;  // display only
    uint64_t total_sectors = 0;     // sectors of the volume
    uint64_t total_clusters = 0;
    uint64_t mft_cluster = 0;
    uint64_t mft_mirror_cluster = 0;
    uint32_t record_size = 1024;        // bytes per MFT record
    uint32_t index_buffer_size = 4096;  // bytes per index buffer
    uint32_t index_clusters = 1;        // the boot sector's value at 0x44, clamped to 1..244
    uint64_t serial = 0;

    uint32_t ClusterBytes() const { return sectors_per_cluster * 512u; }
    // Absolute sector of cluster c.
    uint64_t ClusterSector(uint64_t cluster) const {
        return partition_start + cluster * sectors_per_cluster;
    }
    // True when clusters [lcn, lcn + count) lie inside the volume.
    bool ClustersInVolume(int64_t lcn, uint64_t count) const {
        return lcn >= 0 && static_cast<uint64_t>(lcn) < total_clusters &&
               count <= total_clusters - static_cast<uint64_t>(lcn);
    }
};

// Why a boot sector is or is not an NTFS volume's.
enum class BootCheck {
    Ok,
    IoError,               // the sector could not be read
    NotNtfs,               // no "NTFS    " id or no 55 AA signature
    BadBytesPerSector,     // not 512 to 4096, a power of two
    BadSectorsPerCluster,  // not a power of two (or a 2^n code above 0x80); clusters > 2 MiB
    BadTotalSectors,       // 0, or a volume smaller than its MFT position
    BadMftCluster,         // outside the volume
    BadRecordSize,         // MFT records other than 1024 to 4096 bytes
};

const char* BootCheckText(BootCheck check);

// The named predicate: decodes and checks the fields of a boot sector.
BootCheck CheckNtfsBootSector(std::span<const uint8_t> sector, NtfsVolume& out);

// Reads the boot sector at partition_start and checks it. limit_sectors, when not 0, bounds
// the volume (the partition's size or the device's).
BootCheck ReadNtfsBootSector(disk::CDiskAccess& access, int disk_number, uint64_t partition_start,
                             uint64_t limit_sectors, NtfsVolume& out,
                             std::optional<uint64_t> boot_sector = std::nullopt);

// Fills the NTFS column of the document's geometry.
void FillVolumeInfo(const NtfsVolume& volume, disk::VolumeInfo& info);

}  // namespace ntfs
