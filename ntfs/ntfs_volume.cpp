#include "ntfs/ntfs_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "ntfs/boot_sector_layout.h"
#include "ntfs/field_reader.h"

namespace ntfs {

namespace {
// Bytes of a "clusters per X" field: positive = clusters, negative = 2^-n bytes.
uint64_t ClustersFieldBytes(int8_t value, uint32_t cluster_bytes) {
    if (value > 0) return uint64_t(value) * cluster_bytes;
    if (value < 0 && value > -32) return uint64_t{1} << (-value);
    return 0;
}
bool PowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
}  // namespace

const char* BootCheckText(BootCheck check) {
    switch (check) {
        case BootCheck::Ok:
            return "ok";
        case BootCheck::IoError:
            return "the boot sector cannot be read";
        case BootCheck::NotNtfs:
            return "not an NTFS boot sector";
        case BootCheck::BadBytesPerSector:
            return "bytes per sector is not 512";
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
    if (sector.size() < boot::SIZE) return BootCheck::NotNtfs;
    FieldReader fields(sector);
    const uint16_t signature = fields.U16(boot::SIGNATURE);
    const uint16_t bytes_per_sector = fields.U16(boot::BYTES_PER_SECTOR);
    const uint8_t spc_code = fields.U8(boot::SECTORS_PER_CLUSTER);
    const uint16_t reserved = fields.U16(boot::RESERVED_SECTORS);
    const uint64_t total = fields.U64(boot::TOTAL_SECTORS);
    const uint64_t mft = fields.U64(boot::MFT_CLUSTER);
    const uint64_t mirror = fields.U64(boot::MFT_MIRROR_CLUSTER);
    const int8_t record_code = static_cast<int8_t>(fields.U8(boot::CLUSTERS_PER_RECORD));
    const int8_t index_code = static_cast<int8_t>(fields.U8(boot::CLUSTERS_PER_INDEX_BUFFER));
    // Old formatters wrote the index buffer field as 32 bits; the display keeps that reading.
    const uint32_t raw_index = fields.U32(boot::CLUSTERS_PER_INDEX_BUFFER);
    const uint64_t serial = fields.U64(boot::SERIAL);
    if (!fields.ok() || std::memcmp(sector.data() + boot::OEM_ID, "NTFS    ", 8) != 0 ||
        signature != 0xAA55) {
        return BootCheck::NotNtfs;
    }
    if (bytes_per_sector != 512) return BootCheck::BadBytesPerSector;
    uint32_t spc = spc_code;
    if (spc_code > 0x80) {
        const unsigned shift = 256u - spc_code;
        if (shift > 12) return BootCheck::BadSectorsPerCluster;  // at most 2 MiB clusters
        spc = 1u << shift;
    }
    if (!PowerOfTwo(spc)) return BootCheck::BadSectorsPerCluster;
    if (total < spc) return BootCheck::BadTotalSectors;
    const uint64_t clusters = total / spc;
    if (mft == 0 || mft >= clusters) return BootCheck::BadMftCluster;
    const uint32_t cluster_bytes = spc * 512;
    const uint64_t record_size = ClustersFieldBytes(record_code, cluster_bytes);
    if (record_size < 1024 || record_size > 4096 || !PowerOfTwo(record_size))
        return BootCheck::BadRecordSize;
    uint64_t index_size = ClustersFieldBytes(index_code, cluster_bytes);
    if (index_size < 512 || index_size > 65536 || !PowerOfTwo(index_size)) index_size = 4096;

    out.sectors_per_cluster = spc;
    out.reserved_sectors = reserved;
    out.total_sectors = total;
    out.total_clusters = clusters;
    out.mft_cluster = mft;
    out.mft_mirror_cluster = mirror;
    out.record_size = static_cast<uint32_t>(record_size);
    out.index_buffer_size = static_cast<uint32_t>(index_size);
    out.index_clusters = (raw_index < 1 || raw_index > 244) ? 1 : raw_index;
    out.serial = serial;
    return BootCheck::Ok;
}

BootCheck ReadNtfsBootSector(disk::CDiskAccess& access, int disk_number, uint64_t partition_start,
                             uint64_t limit_sectors, NtfsVolume& out) {
    std::vector<uint8_t> sector(disk::SECTOR_SIZE);
    if (!access.ReadSectors(disk_number, partition_start, 1, sector.data()))
        return BootCheck::IoError;
    NtfsVolume v;
    const BootCheck check = CheckNtfsBootSector(sector, v);
    if (check != BootCheck::Ok) return check;
    v.disk_number = disk_number;
    v.partition_start = partition_start;
    if (limit_sectors != 0 && v.total_sectors > limit_sectors) {
        // A volume that claims more than its container: read what is there.
        v.total_sectors = limit_sectors;
        v.total_clusters = limit_sectors / v.sectors_per_cluster;
        if (v.mft_cluster >= v.total_clusters) return BootCheck::BadMftCluster;
    }
    out = v;
    return BootCheck::Ok;
}

void FillVolumeInfo(const NtfsVolume& volume, disk::VolumeInfo& info) {
    info.Kind = disk::FsKind::Ntfs;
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
    std::snprintf(text, sizeof text, "%.0f",
                  static_cast<double>(volume.total_sectors) * 512.0 / 1048576.0);
    info.VolumeSizeText = text;
}

}  // namespace ntfs
