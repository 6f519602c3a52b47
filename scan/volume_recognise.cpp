#include "scan/volume_recognise.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "fat/classify.h"
#include "fat/fat_layout.h"
#include "format/boot_sector.h"
#include "format/boot_sector_layout.h"
#include "format/byte_reader.h"
#include "format/partition_table.h"

namespace scan {

namespace {

constexpr double MIB = 1048576.0;

bool Signed(std::span<const uint8_t> s) {
    return s[format::boot::SIGNATURE] == format::boot::SIGNATURE_0 &&
           s[format::boot::SIGNATURE + 1] == format::boot::SIGNATURE_1;
}

// The up to five characters of a type text at offset, cut at a zero byte, trailing blanks
// removed, lower case.
std::string TypeText(std::span<const uint8_t> s, size_t offset) {
    std::string text;
    for (size_t i = 0; i < 5; ++i) {
        const uint8_t c = s[offset + i];
        if (c == 0) break;
        text.push_back(static_cast<char>(std::tolower(c)));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The label field as shown: printable ASCII (anything else as '_'), trailing blanks removed;
// an empty FAT label is shown as "NO NAME", as formatters write it.
std::string LabelText(std::span<const uint8_t> s, size_t offset) {
    std::string text;
    for (size_t i = 0; i < format::boot::LABEL_SIZE; ++i) {
        const uint8_t c = s[offset + i];
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? std::string("NO NAME") : text;
}

CandidateFs FromVolumeFs(format::VolumeFs fs) {
    switch (fs) {
        case format::VolumeFs::Fat12:
            return CandidateFs::Fat12;
        case format::VolumeFs::Fat16:
            return CandidateFs::Fat16;
        case format::VolumeFs::Ntfs:
            return CandidateFs::Ntfs;
        default:
            return CandidateFs::Fat32;
    }
}

bool IsDot(std::span<const uint8_t> e, bool two) {
    if (e[0] != '.' || (two && e[1] != '.')) return false;
    for (size_t i = two ? 2 : 1; i < 11; ++i)
        if (e[i] != ' ') return false;
    return true;
}

}  // namespace

std::optional<VolumeCandidate> CandidateFromBootSector(std::span<const uint8_t> s,
                                                       uint64_t start_sector) {
    if (s.size() < format::boot::SIZE || !Signed(s)) return std::nullopt;
    const bool ntfs_id = s[0] == 0xEB && s[2] == 0x90 && s[3] == 'N' && s[4] == 'T';
    if (!ntfs_id) {
        // A master boot record or a partition table is not a volume.
        if (s[0] == 0x33 && s[2] == 0x8E) return std::nullopt;
        if (format::LooksLikePartitionTable(s)) return std::nullopt;
        const std::string text32 = TypeText(s, format::boot::FAT32_TYPE_TEXT);
        const std::string text16 = TypeText(s, format::boot::FAT16_TYPE_TEXT);
        if (text32 != "fat32" && text16 != "fat16" && text16 != "fat12" && text16 != "fat") {
            return std::nullopt;
        }
    }
    format::BootSector b;
    if (format::DecodeBootSector(s, b) != format::BootError::None) return std::nullopt;
    if (ntfs_id != (b.fs == format::VolumeFs::Ntfs)) return std::nullopt;

    // The type follows the geometry (the cluster count), as the FAT engine reads the same
    // volume; the type text only admits the sector.
    const uint64_t scale = b.Scale();
    // A total that runs past the last sector number is no volume.
    if (b.total_sectors > (UINT64_MAX - start_sector) / scale) return std::nullopt;
    VolumeCandidate c;
    c.origin = 'b';
    c.fs = FromVolumeFs(b.fs);
    c.start_sector = start_sector;
    const uint64_t total = b.total_sectors * scale;
    c.end_sector = start_sector + total;
    c.bytes_per_sector = b.bytes_per_sector;
    c.sectors_per_cluster = static_cast<uint32_t>(b.sectors_per_cluster * scale);
    c.reserved_sectors = static_cast<uint32_t>(b.reserved_sectors * scale);
    c.size_mb = static_cast<double>(total) * 512.0 / MIB;
    const uint64_t spc = c.sectors_per_cluster;
    if (c.fs == CandidateFs::Ntfs) {
        c.fat_count = 0;
        c.root_or_mft = b.mft_cluster;
        c.total_clusters = b.cluster_count;
        c.max_cluster = b.cluster_count;
        const int32_t index = static_cast<int32_t>(b.index_value);
        c.last_value = index < 1 || index > 244 ? 1 : static_cast<uint64_t>(index);
        return c;
    }
    const uint64_t fat = b.fat_sectors * scale;
    c.fat_count = b.number_of_fats;
    c.root_entries = b.root_entries;
    c.last_value = fat;
    c.max_cluster = b.max_cluster;
    const uint64_t fats_end = c.reserved_sectors + uint64_t{b.number_of_fats} * fat;
    if (c.fs == CandidateFs::Fat32) {
        c.root_cluster = b.root_cluster;
        c.root_or_mft = fats_end + (uint64_t{b.root_cluster} - 2) * spc;
        c.first_data_sector = fats_end;
        c.root_dir_sectors = spc;
        c.total_clusters = total > 2 * fat ? (total - 2 * fat) / spc : 0;
        c.backup_boot = format::Le16(s, format::boot::FAT32_BACKUP_BOOT);
        c.label = LabelText(s, format::boot::FAT32_LABEL);
    } else {
        c.root_or_mft = fats_end;
        c.root_dir_sectors = b.root_dir_sectors * scale;
        c.first_data_sector = fats_end + c.root_dir_sectors;
        c.total_clusters = b.cluster_count;
        c.label = LabelText(s, format::boot::FAT16_LABEL);
    }
    return c;
}

std::optional<uint64_t> BackupVolumeStart(const VolumeCandidate& c, uint64_t at) {
    if (c.origin != 'b') return std::nullopt;
    if (c.fs == CandidateFs::Ntfs) {
        // The NTFS total excludes the backup sector that follows the volume's last sector.
        const uint64_t total = c.TotalSectors();
        if (total == 0 || total > at) return std::nullopt;
        return at - total;
    }
    if (c.fs == CandidateFs::Fat32) {
        const uint64_t back = uint64_t{c.backup_boot} * (c.bytes_per_sector / 512);
        if (back == 0 || back >= c.reserved_sectors || back > at) return std::nullopt;
        return at - back;
    }
    return std::nullopt;
}

bool StructureFollows(const VolumeCandidate& c, uint64_t start, const SectorReader& read) {
    uint64_t at = start;
    if (c.fs == CandidateFs::Ntfs) {
        if (c.root_or_mft > (UINT64_MAX - start) / std::max<uint64_t>(c.sectors_per_cluster, 1)) {
            return false;
        }
        at = start + c.root_or_mft * c.sectors_per_cluster;
    } else {
        at = start + c.reserved_sectors;
    }
    std::vector<uint8_t> sector(512);
    if (!read(at, 1, sector.data())) return false;
    if (c.fs == CandidateFs::Ntfs) return LooksLikeMftRecord(sector);
    return sector[0] >= 0xF0 && sector[1] == 0xFF && sector[2] == 0xFF;
}

VolumeCandidate PlaceBootSector(VolumeCandidate row, uint64_t at, const SectorReader& read) {
    const std::optional<uint64_t> back = BackupVolumeStart(row, at);
    if (!back || StructureFollows(row, at, read) || !StructureFollows(row, *back, read)) {
        return row;
    }
    const uint64_t total = row.TotalSectors();
    row.start_sector = *back;
    row.end_sector = *back + total;
    row.from_backup = true;
    return row;
}

std::optional<DirClusterHead> RecogniseDirCluster(std::span<const uint8_t> s) {
    if (s.size() < 512 || !IsDot(s.subspan(0, 32), false) || !IsDot(s.subspan(32, 32), true)) {
        return std::nullopt;
    }
    const auto dot = fat::dirent::ReadFields(s.subspan(0, 32));
    const auto dotdot = fat::dirent::ReadFields(s.subspan(32, 32));
    if (!dot || !dotdot) return std::nullopt;
    for (const auto& f : {*dot, *dotdot}) {
        if (!(f.attributes & fat::dirent::ATTR_DIRECTORY) ||
            f.attributes == fat::dirent::ATTR_LONG_NAME || f.file_size != 0) {
            return std::nullopt;
        }
    }
    const fat::SectorClass cls = fat::ClassifySectorBytes(s, 0);
    if (!cls.IsDirectory() || !cls.dot_pair) return std::nullopt;
    DirClusterHead head;
    head.cluster = (uint64_t{dot->cluster_high} << 16) | dot->cluster_low;
    head.parent = (uint64_t{dotdot->cluster_high} << 16) | dotdot->cluster_low;
    if (head.cluster < 2 || head.cluster > 0x0FFFFFF6 || head.parent == 1 ||
        head.parent == head.cluster) {
        return std::nullopt;
    }
    head.fat32 = dotdot->cluster_high != 0;
    head.both_high = dot->cluster_high != 0 && dotdot->cluster_high != 0;
    head.fat32_entries = cls.kind == fat::SectorKind::DirectoryFat32;
    return head;
}

bool LooksLikeMftRecord(std::span<const uint8_t> s) {
    return s.size() >= 4 && s[0] == 'F' && s[1] == 'I' && s[2] == 'L' && s[3] == 'E';
}

}  // namespace scan
