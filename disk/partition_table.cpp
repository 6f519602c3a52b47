// The program's partition list (the walk of MBR and EBR tables is format/partition_table.h)
// and the boot-sector checks of the drive tree.
#include "format/partition_table.h"

#include <algorithm>
#include <cstring>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "format/boot_sector_layout.h"
#include "format/byte_reader.h"
#include "format/mbr_layout.h"

namespace disk {
namespace mbr = format::mbr;
namespace boot = format::boot;
using format::Le16;
using format::Le32;
using format::Le8;

namespace {

bool Signed(std::span<const uint8_t> s) {
    return Le8(s, mbr::SIGNATURE) == mbr::SIGNATURE_0 &&
           Le8(s, mbr::SIGNATURE + 1) == mbr::SIGNATURE_1;
}

bool JumpEb90(std::span<const uint8_t> s) {
    return Le8(s, boot::JUMP) == 0xEB && Le8(s, boot::JUMP + 2) == 0x90;
}

// The volume label of a partition's boot sector: the 11-byte field where that boot sector's
// layout keeps it (FAT32 at 0x47, FAT12/16 at 0x2B, each only behind the extended boot
// signature 0x29), trailing blanks trimmed. NTFS keeps its label elsewhere ($Volume), and a
// sector of neither layout has none: reading the FAT32 offset of any boot sector would
// show boot code as a label.
std::string BootLabel(std::span<const uint8_t> s) {
    if (std::memcmp(s.data() + boot::OEM_NAME, "NTFS    ", boot::OEM_NAME_SIZE) == 0) return {};
    size_t at = 0;
    if (Le16(s, boot::FAT_SIZE_16) == 0 && Le8(s, boot::FAT32_EXT_SIGNATURE) == 0x29) {
        at = boot::FAT32_LABEL;
    } else if (Le16(s, boot::FAT_SIZE_16) != 0 && Le8(s, boot::FAT16_EXT_SIGNATURE) == 0x29) {
        at = boot::FAT16_LABEL;
    } else {
        return {};
    }
    std::string label;
    for (size_t i = 0; i < boot::LABEL_SIZE; ++i) {
        const uint8_t c = Le8(s, at + i);
        label.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_');
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

}  // namespace

const char* PartitionTypeName(uint8_t type) {
    switch (type) {
        case 0x01:
            return "12-Bit FAT Disk";
        case 0x04:
        case 0x06:
        case 0x0E:
            return "16-Bit FAT Disk";
        case 0x05:
            return "Extended DOS Partition";
        case 0x07:
            return "NTFS";
        case 0x0B:
        case 0x0C:
            return "32-Bit FAT Disk";
        case 0x0F:
            return "Extended 32-bit Partition";
        default:
            return "Unknown";
    }
}

bool CDiskAccess::ReadOne(uint64_t sector, uint8_t* buffer) {
    const int disk = m_volume ? m_volume->DiskNumber : 0;
    return ReadSectors(disk, sector, 1, buffer) != 0;
}

// Reads the partition's first sector and lists it when it carries the boot signature (and,
// for a logical drive, the 0xEB xx 0x90 jump).
void CDiskAccess::AppendPartition(const format::PartitionEntry& entry,
                                  std::vector<PartitionRecord>& out) {
    uint8_t sector[SECTOR_SIZE];
    if (!ReadOne(entry.start_sector, sector)) return;
    std::span<const uint8_t> s(sector, SECTOR_SIZE);
    if (!Signed(s) || (entry.logical && !JumpEb90(s))) return;
    PartitionRecord r;
    r.BootIndicator = entry.boot;
    r.TypeByte = entry.type;
    r.TypeName = PartitionTypeName(r.TypeByte);
    r.FirstSector = entry.start_sector;
    r.SectorCount = entry.sector_count;
    r.EndSector = entry.start_sector + r.SectorCount;
    r.Label = BootLabel(s);
    r.SectorsPerCluster = Le8(s, boot::SECTORS_PER_CLUSTER);
    out.push_back(r);
}

void CDiskAccess::ReadPartitionTable(std::vector<PartitionRecord>* out) {
    if (!out) {
        if (!m_lists) return;
        out = &m_lists->Partitions;
    }
    uint8_t sector[SECTOR_SIZE];
    if (!ReadOne(0, sector)) return;
    auto read = [this](uint64_t n, std::span<uint8_t> buffer) {
        return buffer.size() == SECTOR_SIZE && ReadOne(n, buffer.data());
    };
    const uint64_t disk_sectors = DeviceSectors() ? DeviceSectors() : UINT64_MAX;
    for (const format::PartitionEntry& entry : format::WalkPartitionTable(
             std::span<const uint8_t>(sector, SECTOR_SIZE), disk_sectors, read)) {
        AppendPartition(entry, *out);
    }
}

int CDiskAccess::IsPartitionTable(const uint8_t* sector) {
    if (!sector) return 0;
    std::span<const uint8_t> s(sector, SECTOR_SIZE);
    if (!Signed(s)) return 0;
    for (size_t i = 0; i < mbr::ENTRY_COUNT; ++i) {
        const uint8_t type = Le8(s, mbr::EntryOffset(i) + mbr::ENTRY_TYPE);
        const uint32_t start = Le32(s, mbr::EntryOffset(i) + mbr::ENTRY_START_SECTOR);
        if (start == 0) return 0;
        if (type > 0x0F || type == 0x02 || type == 0x03 || type == 0x08 || type == 0x09 ||
            type == 0x0A || type == 0x0D) {
            return 0;
        }
        if (type == 0x00) return 1;
    }
    return 1;
}

std::string CDiskAccess::GetFileSystemName(const std::string& drive_letter) {
    if (!OpenDevice(1, drive_letter, 0)) return {};
    uint8_t sector[SECTOR_SIZE];
    if (!ReadSectors(0, 0, 1, sector)) return {};
    std::span<const uint8_t> s(sector, SECTOR_SIZE);
    if (!JumpEb90(s) || !Signed(s)) return {};
    if (std::memcmp(sector + boot::OEM_NAME, "NTFS ", 5) == 0) return "NTFS";
    for (size_t i = 17; i <= 20; ++i) {
        if (sector[i] != 0) return "FAT16";
    }
    return "FAT32";
}

}  // namespace disk
