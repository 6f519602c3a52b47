// CDiskAccess: the one door to sectors. Every read of the disk being recovered, and every
// write of a wipe, goes through it. Sectors are 512 bytes; sector numbers are 64-bit.
//
// On the NT path a device is opened by its Windows-shaped name (\\.\X: or
// \\.\PhysicalDrive<n>) through the platform layer; sector numbers are then relative to
// that device. Tests and tools may instead attach a block device directly.
//
// The platform family chooses a backend at construction: the NT backend (platform calls
// CreateFileA, ReadFile, DeviceIoControl) is the one built; the Windows 9x backend (VWIN32
// and the disk helper library) takes its place when the family test says 9x.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/partition_record.h"
#include "platform/block_device.h"

namespace format {
struct PartitionEntry;
}

namespace disk {

constexpr uint32_t SECTOR_SIZE = 512;

struct PhysicalDiskRecord {
    std::string Model;
    int32_t DiskNumber = 0;
    uint64_t TotalSectors = 0;
    uint32_t Heads = 0;
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    uint64_t SizeMb = 0;
    uint32_t BytesPerSector = 0;
    uint64_t Cylinders = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t Heads2 = 0;
};

struct CdromRecord {
    int32_t Ordinal = 0;
    std::string RootPath;
    std::string Text2;
    uint64_t TotalBytes = 0;
    uint32_t BytesPerSector = 0;
    uint64_t Cylinders = 0;
    uint32_t SectorsPerTrack = 0;
    uint32_t Heads = 0;
    uint64_t SizeMb = 0;
    int32_t NoGeometry = 0;
};

struct DriveMapEntry {
    std::string Letter;  // lower case, one character
    int32_t DiskNumber = 0;
};

struct MachineLists {
    std::vector<PhysicalDiskRecord> Disks;
    std::vector<CdromRecord> Cdroms;
    std::vector<DriveMapEntry> DriveMap;
    // The partitions of the selected disk: ReadPartitionTable appends, its callers empty.
    std::vector<PartitionRecord> Partitions;
};

// The platform family, from GetVersion: the NT path when the value is below 0x80000000, or
// when the top bit is set but the major version (low byte) is below 4 and bits 16-30 are
// all zero (Win32s-era values); the Windows 9x path otherwise.
enum class PlatformFamily { Nt, Win9x };
PlatformFamily PlatformFamilyFromVersion(uint32_t version);

namespace detail {
class SectorBackend;
}

struct VolumeInfo;

class CDiskAccess {
  public:
    // lists: the document's machine lists that the enumerations fill; volume: the
    // document's selection that the reads consult. Either may be null in tools and tests.
    // The platform family comes from GetVersion unless given.
    CDiskAccess(MachineLists* lists = nullptr, VolumeInfo* volume = nullptr);
    CDiskAccess(MachineLists* lists, VolumeInfo* volume, PlatformFamily family);
    ~CDiskAccess();
    CDiskAccess(const CDiskAccess&) = delete;
    CDiskAccess& operator=(const CDiskAccess&) = delete;

    // Opens \\.\X: (is_logical) or \\.\PhysicalDrive<n>; read-only unless writable.
    int OpenDevice(int is_logical, const std::string& drive_letter, int disk_number,
                   bool writable = false);
    // Makes an already opened block device the current device (tests, tools, images).
    void AttachDevice(std::unique_ptr<platform::IBlockDevice> device);
    void CloseDevice();
    bool HasDevice() const;
    // Size of the current device in sectors (0 when none).
    uint64_t DeviceSectors() const;

    // first is relative to the current device; count × 512 bytes go to buffer. A read that
    // passes the end of the device, or returns fewer bytes than asked, fails and returns 0.
    // Reads and writes may come from several threads (a scan reads its next batch while the
    // current one is classified, and classifying may read too): each transfer is whole and
    // at its own position.
    int ReadSectors(int disk_number, uint64_t first, uint32_t count, void* buffer);
    int ReadDriveSectors(int drive_index, uint64_t first, uint32_t count, void* buffer);
    int WriteSectors(int disk_number, uint64_t first, uint32_t count, const void* buffer);
    // Tells the current device that count sectors from first will be read soon, so that it
    // can fetch them while the caller works on what it has (a hint: nothing is read here
    // and nothing can fail).
    void WillReadSectors(uint64_t first, uint64_t count);

    // Fill the document's selection (VolumeInfo) and open its device. A logical drive:
    // DriveLetter (lower case), RootPath, DosDriveNumber, DriveIndex, IsLogical = 1,
    // PartitionStart = PartitionEnd = 0 and DiskNumber from GetVolumeDiskNumber (-1 for a
    // floppy or a volume image on no known disk, which is still opened and read). An area of
    // a physical disk: IsLogical = 0, DiskNumber, PartitionStart and PartitionEnd (0 for the
    // whole disk). 1 when the device opened, else 0 (the selection stays filled).
    int SelectLogicalDrive(const std::string& drive_letter);
    int SelectPhysicalDisk(int disk_number, uint64_t partition_start = 0,
                           uint64_t partition_end = 0);

    // Physical disks that open, among \\.\PhysicalDrive0 … MAX_PHYSICAL_DISKS − 1.
    int CountPhysicalDisks();
    // Fill the lists' disks, CD-ROM drives and drive map (each emptied first). The document
    // calls them in the order MapDriveLetters, EnumeratePhysicalDisks, EnumerateCdromDrives.
    void EnumeratePhysicalDisks();
    void CollectScsiModelNames();
    void EnumerateCdromDrives();
    void MapDriveLetters();
    // The disk number of the letter's volume, or -1. Reopens the selected device afterwards.
    int GetVolumeDiskNumber(const std::string& drive_letter);
    // 1 when the selection (DiskNumber, PartitionStart … PartitionEnd) overlaps the letter's
    // volume, else 0.
    int IsPartitionOnVolume(const std::string& drive_letter);

    // The partitions of the disk opened as the current device, appended to out (the lists'
    // Partitions when out is null): the MBR's and the EBR chain's entries in table order
    // (format/partition_table.h walks them), each listed when its first sector carries the
    // boot signature (and, for a logical drive, the 0xEB xx 0x90 jump).
    void ReadPartitionTable(std::vector<PartitionRecord>* out = nullptr);
    // 1 when the sector looks like a partition table (see partition_table.cpp), else 0.
    static int IsPartitionTable(const uint8_t* sector);
    // "NTFS", "FAT16" (also for FAT12), "FAT32" from the boot sector of the letter's volume,
    // or "". Opens the letter as the current device.
    std::string GetFileSystemName(const std::string& drive_letter);

    static constexpr int MAX_PHYSICAL_DISKS = 16;

    // The model-name list of CollectScsiModelNames: (name, disk number).
    const std::vector<std::pair<std::string, int>>& ModelNames() const { return m_model_names; }

    PlatformFamily Family() const { return m_family; }
    // The machine lists given at construction (may be null).
    MachineLists* Lists() const { return m_lists; }

  private:
    friend class detail::SectorBackend;
    bool ReadOne(uint64_t sector, uint8_t* buffer);
    void AppendPartition(const format::PartitionEntry& entry, std::vector<PartitionRecord>& out);

    MachineLists* m_lists;
    VolumeInfo* m_volume;
    // One transfer at a time: a device's position is shared by its seek and its read.
    std::mutex m_io;
    PlatformFamily m_family;
    std::unique_ptr<detail::SectorBackend> m_backend;
    std::vector<std::pair<std::string, int>> m_model_names;
    struct LastOpened {
        int is_logical = 0;
        std::string drive_letter;
        int disk_number = -1;
    } m_last_opened;
};

}  // namespace disk
