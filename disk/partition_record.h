// PartitionRecord: one entry of the document's partition list, filled by ReadPartitionTable
// from the MBR and the EBR chain of the selected disk; and the partition-type names the
// user sees. The sector layout itself is platform/mbr_layout.h.
#pragma once

#include <cstdint>
#include <string>

namespace disk {

// The text shown for a partition-type byte:
//   0x01 "12-Bit FAT Disk"; 0x04, 0x06, 0x0E "16-Bit FAT Disk"; 0x05 "Extended DOS
//   Partition"; 0x07 "NTFS"; 0x0B, 0x0C "32-Bit FAT Disk"; 0x0F "Extended 32-bit
//   Partition"; anything else "Unknown" (0x00 entries are never listed).
const char* PartitionTypeName(uint8_t type);

// Types followed as a chain of EBRs.
constexpr bool IsExtendedPartitionType(uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

struct PartitionRecord {
    uint32_t BootIndicator = 0;  // byte 0 of the partition entry (0x80 active)
    std::string TypeName;        // PartitionTypeName of the entry's type
    uint64_t FirstSector = 0;    // absolute first sector on the disk
    uint64_t EndSector = 0;      // FirstSector + SectorCount: one past the last sector
    uint64_t SectorCount = 0;    // the entry's 32-bit count
    std::string FileSystemText;  // empty; nothing fills it
    std::string Label;           // volume label of the partition's boot sector
    uint32_t Skipped = 0;        // not carried over when a record is copied
    uint32_t Values[3] = {0, 0, 0};
    uint32_t SectorsPerCluster = 0;  // boot sector byte 13
    uint32_t Value = 0;
    uint8_t TypeByte = 0;  // the entry's type byte, kept for tools that print it

    PartitionRecord() = default;
    PartitionRecord(const PartitionRecord& other) { CopyFrom(other); }
    PartitionRecord& operator=(const PartitionRecord& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }

  private:
    void CopyFrom(const PartitionRecord& o) {
        BootIndicator = o.BootIndicator;
        TypeName = o.TypeName;
        FirstSector = o.FirstSector;
        EndSector = o.EndSector;
        SectorCount = o.SectorCount;
        FileSystemText = o.FileSystemText;
        Label = o.Label;
        for (int i = 0; i < 3; ++i) Values[i] = o.Values[i];
        SectorsPerCluster = o.SectorsPerCluster;
        Value = o.Value;
        TypeByte = o.TypeByte;
    }
};

}  // namespace disk
