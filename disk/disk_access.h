// CDiskAccess: the one door to sectors. Every read of the disk being recovered, and every
// write of a wipe, goes through it. Sectors are 512 bytes; sector numbers are 64-bit.
//
// On the NT path a device is opened by its Windows-shaped name (\\.\X: or
// \\.\PhysicalDrive<n>) through the platform layer; sector numbers are then relative to
// that device. Tests and tools may instead attach a block device directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/block_device.h"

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
};

struct VolumeInfo;

class CDiskAccess {
public:
    // lists: the document's machine lists that the enumerations fill; volume: the
    // document's selection that the reads consult. Either may be null in tools and tests.
    CDiskAccess(MachineLists* lists = nullptr, VolumeInfo* volume = nullptr);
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
    // passes the end of the device fails and returns 0.
    int ReadSectors(int disk_number, uint64_t first, uint32_t count, void* buffer);
    int ReadDriveSectors(int drive_index, uint64_t first, uint32_t count, void* buffer);
    int WriteSectors(int disk_number, uint64_t first, uint32_t count, const void* buffer);

    int CountPhysicalDisks();
    void EnumeratePhysicalDisks();
    void CollectScsiModelNames();
    void EnumerateCdromDrives();
    void MapDriveLetters();
    int GetVolumeDiskNumber(const std::string& drive_letter);
    int IsPartitionOnVolume(const std::string& drive_letter);

    // The model-name list of CollectScsiModelNames: (name, disk number).
    const std::vector<std::pair<std::string, int>>& ModelNames() const { return m_model_names; }

private:
    MachineLists* m_lists;
    VolumeInfo* m_volume;
    std::unique_ptr<platform::IBlockDevice> m_device;
    std::vector<std::pair<std::string, int>> m_model_names;
    struct LastOpened {
        int is_logical = 0;
        std::string drive_letter;
        int disk_number = -1;
    } m_last_opened;
};

}  // namespace disk
