/*
 * Turns a volume's boot sector into the geometry kept in VolumeInfo. format::DecodeBootSector
 * parses and accepts or refuses the sector; NTFS volumes then go to FillNtfs, and FAT volumes are
 * filled here. Counts and sizes are multiplied by b.Scale(), and partition_start is added, so that
 * sector numbers are absolute on the device.
 */
#include "fat/boot_sector.h"

namespace fat {

namespace {

void FillNtfs(const format::BootSector& b, uint64_t partition_start, disk::VolumeInfo& v) {
    // The geometry the FAT side keeps for an NTFS volume; the NTFS engine reads the rest.
    const uint64_t scale = b.Scale();
    v.Kind = disk::FsKind::Ntfs;
    v.BytesPerSector = 512;
    v.BpbBytesPerSector = b.bytes_per_sector;
    v.ReservedSectors = b.reserved_sectors;
    v.SectorsPerCluster = static_cast<uint32_t>(b.sectors_per_cluster * scale);
    v.NumberOfFats = 0;
    v.RootEntries = 0;
    v.RootDirSectors = 0;
    v.RootStart = b.mft_cluster;
    v.FirstDataSector = b.mft_cluster;
    v.TotalSectors = b.total_sectors * scale;
    v.FatSectors = 0;
    v.FirstFatSector = 0;
    v.MaxCluster = b.cluster_count;
    // An index value outside 1..244 is replaced by 1.
    v.IndexClusters = (b.index_value < 1 || b.index_value > 244) ? 1 : b.index_value;
    v.PartitionStart = partition_start;
}

}  // namespace

format::BootError DecodeBootSector(std::span<const uint8_t> s, uint64_t partition_start,
                                   disk::VolumeInfo& v, std::string* why) {
    format::BootSector b;
    const format::BootError error = format::DecodeBootSector(s, b, why);
    if (error != format::BootError::None) {
        // The partition's sector is put in front of the reason in *why. Nothing in v has been
        // written yet, so a refused sector leaves the volume as it was.
        if (why) *why = "boot sector at sector " + std::to_string(partition_start) + ": " + *why;
        return error;
    }
    if (b.fs == format::VolumeFs::Ntfs) {
        FillNtfs(b, partition_start, v);
        return error;
    }
    const uint64_t scale = b.Scale();
    v.Kind = b.fs == format::VolumeFs::Fat12   ? disk::FsKind::Fat12
             : b.fs == format::VolumeFs::Fat16 ? disk::FsKind::Fat16
                                               : disk::FsKind::Fat32;
    v.BytesPerSector = 512;
    v.BpbBytesPerSector = b.bytes_per_sector;
    v.ReservedSectors = b.reserved_sectors;
    v.SectorsPerCluster = static_cast<uint32_t>(b.sectors_per_cluster * scale);
    v.NumberOfFats = b.number_of_fats;
    v.RootEntries = b.root_entries;
    v.TotalSectors = b.total_sectors * scale;
    v.FatSectors = b.fat_sectors * scale;
    // Example: partition_start 63, 32 reserved sectors and scale 1 put the first FAT at sector 95.
    v.FirstFatSector = partition_start + uint64_t{b.reserved_sectors} * scale;
    v.PartitionStart = partition_start;
    v.MaxCluster = b.max_cluster;
    v.IndexClusters = 0;
    // Data begins after the reserved sectors and every FAT copy: 32 reserved + 2 FATs × 1000
    // sectors = 2032 sectors past partition_start, times scale.
    const uint64_t data_start =
        partition_start + (b.reserved_sectors + uint64_t{b.number_of_fats} * b.fat_sectors) * scale;
    // FAT32 keeps its root in an ordinary cluster chain. FirstDataSector must be set before
    // ClusterToSector uses it, and one cluster is counted as the root's size.
    if (v.Kind == disk::FsKind::Fat32) {
        v.RootCluster = b.root_cluster;
        v.RootDirSectors = v.SectorsPerCluster;
        v.FirstDataSector = data_start;
        v.RootStart = v.ClusterToSector(b.root_cluster);
    } else {
        // FAT12/16 have a fixed root area between the FATs and cluster 2, so cluster 2 begins
        // right after it.
        v.RootCluster = 0;
        v.RootDirSectors = b.root_dir_sectors * scale;
        v.RootStart = data_start;
        v.FirstDataSector = data_start + v.RootDirSectors;
    }
    return error;
}

}  // namespace fat
