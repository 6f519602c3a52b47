/*
 * Turns the first sector of an NTFS volume into an NtfsVolume: it checks the OEM id, maps the
 * boot-sector decoder's errors onto BootCheck reasons, and scales the geometry to 512-byte
 * sectors. ReadNtfsBootSector reads that sector and caps the volume at the size of its container.
 * FillVolumeInfo copies the result into the shared VolumeInfo for display.
 */
#include "ntfs/ntfs_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "format/boot_sector.h"
#include "format/boot_sector_layout.h"

namespace ntfs {

// One text per BootCheck value. "?" is returned only for a value outside the enum.
const char* BootCheckText(BootCheck check) {
    switch (check) {
        case BootCheck::Ok:
            return "ok";
        case BootCheck::IoError:
            return "the boot sector cannot be read";
        case BootCheck::NotNtfs:
            return "not an NTFS boot sector";
        case BootCheck::BadBytesPerSector:
            return "bytes per sector is not 512 to 4096, a power of two";
        case BootCheck::BadSectorsPerCluster:
            return "sectors per cluster is not a power of two";
        case BootCheck::BadTotalSectors:
            return "total sectors is 0 or too small";
        case BootCheck::BadMftCluster:
            return "the MFT cluster lies outside the volume";
        case BootCheck::BadRecordSize:
            return "the MFT record size is not 1024 to 4096 bytes";
    }
    return "?";
}

BootCheck CheckNtfsBootSector(std::span<const uint8_t> sector, NtfsVolume& out) {
    format::BootSector b;
    const format::BootError error = format::DecodeBootSector(sector, b);
    // The id is checked on the raw bytes and before the decoder's verdict, so a sector without it
    // is NotNtfs whatever else is wrong with it.
    const bool ntfs_id = sector.size() >= format::boot::SIZE &&
                         std::memcmp(sector.data() + format::boot::OEM_NAME, "NTFS    ", 8) == 0;
    if (!ntfs_id) return BootCheck::NotNtfs;
    switch (error) {
        case format::BootError::None:
            break;
        case format::BootError::BadBytesPerSector:
            return BootCheck::BadBytesPerSector;
        case format::BootError::BadSectorsPerCluster:
            return BootCheck::BadSectorsPerCluster;
        case format::BootError::BadTotalSectors:
            return BootCheck::BadTotalSectors;
        case format::BootError::BadMftCluster:
            return BootCheck::BadMftCluster;
        case format::BootError::BadRecordSize:
            return BootCheck::BadRecordSize;
        // Any other decoder error counts as not NTFS.
        default:
            return BootCheck::NotNtfs;
    }
    // The engine counts in 512-byte sectors whatever the volume's own sector size: a 4 KiB
    // sector is eight of them. Record fixups stride 512 bytes on every sector size.
    const uint32_t scale = b.Scale();
    // For example, 4096-byte sectors with 1 sector per cluster become 8 engine sectors per
    // cluster. total_clusters is already a cluster count and is not scaled.
    out.sectors_per_cluster = b.sectors_per_cluster * scale;
    out.reserved_sectors = b.reserved_sectors;
    out.total_sectors = b.total_sectors * scale;
    out.total_clusters = b.cluster_count;
    out.mft_cluster = b.mft_cluster;
    out.mft_mirror_cluster = b.mft_mirror_cluster;
    out.record_size = b.record_size;
    out.index_buffer_size = b.index_buffer_size;
    // Values below 1 or above 244 are stored as 1.
    out.index_clusters = (b.index_value < 1 || b.index_value > 244) ? 1 : b.index_value;
    out.serial = b.serial;
    return BootCheck::Ok;
}

BootCheck ReadNtfsBootSector(disk::CDiskAccess& access, int disk_number, uint64_t partition_start,
                             uint64_t limit_sectors, NtfsVolume& out,
                             std::optional<uint64_t> boot_sector) {
    std::vector<uint8_t> sector(disk::SECTOR_SIZE);
    // The sector comes from boot_sector when one is given, but partition_start is still recorded
    // as where the volume begins.
    if (!access.ReadSectors(disk_number, boot_sector.value_or(partition_start), 1, sector.data()))
        return BootCheck::IoError;
    NtfsVolume v;
    const BootCheck check = CheckNtfsBootSector(sector, v);
    if (check != BootCheck::Ok) return check;
    v.disk_number = disk_number;
    v.partition_start = partition_start;
    if (limit_sectors != 0 && v.total_sectors > limit_sectors) {
        // A volume that claims more than its container: read what is there.
        v.total_sectors = limit_sectors;
        // For example, a limit of 1000000 sectors with 8 sectors per cluster leaves 125000
        // clusters. An MFT at or past that is refused.
        v.total_clusters = limit_sectors / v.sectors_per_cluster;
        if (v.mft_cluster >= v.total_clusters) return BootCheck::BadMftCluster;
    }
    // out is written only on success and is left unchanged on every failure.
    out = v;
    return BootCheck::Ok;
}

void FillVolumeInfo(const NtfsVolume& volume, disk::VolumeInfo& info) {
    info.Kind = disk::FsKind::Ntfs;
    // Always 512, because CheckNtfsBootSector has already rescaled the counts to 512-byte sectors.
    info.BytesPerSector = 512;
    info.SectorsPerCluster = volume.sectors_per_cluster;
    info.ReservedSectors = volume.reserved_sectors;
    info.RootStart = volume.mft_cluster;
    info.FirstDataSector = volume.mft_cluster;
    info.TotalSectors = volume.total_sectors;
    info.MaxCluster = volume.total_clusters;
    info.IndexClusters = volume.index_clusters;
    info.PartitionStart = volume.partition_start;
    char text[32];
    // Size in MiB, rounded. For example, 2097152 sectors × 512 / 1048576 gives "1024".
    std::snprintf(text, sizeof text, "%.0f",
                  static_cast<double>(volume.total_sectors) * 512.0 / 1048576.0);
    info.VolumeSizeText = text;
}

}  // namespace ntfs
