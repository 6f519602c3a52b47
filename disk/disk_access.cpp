#include "disk/disk_access.h"

#include <cctype>

#include "disk/sector_backend.h"
#include "disk/volume_info.h"
#include "platform/system.h"

namespace disk {

PlatformFamily PlatformFamilyFromVersion(uint32_t version) {
    if (version < 0x80000000u) return PlatformFamily::Nt;
    const bool old_major = (version & 0xFF) < 4;
    const bool build_bits_clear = (version & 0x7FFF0000u) == 0;
    return old_major && build_bits_clear ? PlatformFamily::Nt : PlatformFamily::Win9x;
}

CDiskAccess::CDiskAccess(MachineLists* lists, VolumeInfo* volume)
    : CDiskAccess(lists, volume, PlatformFamilyFromVersion(platform::GetVersion())) {}

CDiskAccess::CDiskAccess(MachineLists* lists, VolumeInfo* volume, PlatformFamily family)
    : m_lists(lists), m_volume(volume), m_family(family) {
    // Only the NT backend is built; on the 9x family it serves as well, reading the same
    // machine through the same device names.
    m_backend = detail::MakeNtBackend(*this);
}

CDiskAccess::~CDiskAccess() = default;

int CDiskAccess::OpenDevice(int is_logical, const std::string& drive_letter, int disk_number,
                            bool writable) {
    int ok = m_backend->OpenDevice(is_logical, drive_letter, disk_number, writable);
    if (ok) m_last_opened = {is_logical, drive_letter, disk_number};
    return ok;
}

void CDiskAccess::AttachDevice(std::unique_ptr<platform::IBlockDevice> device) {
    m_backend->AttachDevice(std::move(device));
}

void CDiskAccess::CloseDevice() {
    m_backend->CloseDevice();
}

bool CDiskAccess::HasDevice() const {
    return m_backend->HasDevice();
}

uint64_t CDiskAccess::DeviceSectors() const {
    return m_backend->DeviceSectors();
}

int CDiskAccess::ReadSectors(int disk_number, uint64_t first, uint32_t count, void* buffer) {
    if (!buffer && count) return 0;
    std::lock_guard lock(m_io);
    return m_backend->ReadSectors(disk_number, first, count, buffer);
}

int CDiskAccess::ReadDriveSectors(int drive_index, uint64_t first, uint32_t count, void* buffer) {
    if (!buffer && count) return 0;
    std::lock_guard lock(m_io);
    return m_backend->ReadDriveSectors(drive_index, first, count, buffer);
}

void CDiskAccess::WillReadSectors(uint64_t first, uint64_t count) {
    if (count == 0) return;
    std::lock_guard lock(m_io);
    m_backend->WillReadSectors(first, count);
}

int CDiskAccess::WriteSectors(int disk_number, uint64_t first, uint32_t count, const void* buffer) {
    if (!buffer && count) return 0;
    std::lock_guard lock(m_io);
    return m_backend->WriteSectors(disk_number, first, count, buffer);
}

int CDiskAccess::SelectLogicalDrive(const std::string& drive_letter) {
    if (!m_volume || drive_letter.empty() ||
        !std::isalpha(static_cast<unsigned char>(drive_letter[0]))) {
        return 0;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(drive_letter[0])));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(lower)));
    VolumeInfo& v = *m_volume;
    v.DriveLetter = std::string(1, lower);
    v.RootPath = std::string(1, upper) + ":\\";
    v.IsLogical = 1;
    v.DosDriveNumber = upper - 'A' + 1;
    v.DriveIndex = v.DosDriveNumber - 1;
    v.PartitionStart = 0;
    v.PartitionEnd = 0;
    v.DiskNumber = GetVolumeDiskNumber(v.DriveLetter);
    return OpenDevice(1, v.DriveLetter, v.DiskNumber);
}

int CDiskAccess::SelectPhysicalDisk(int disk_number, uint64_t partition_start,
                                    uint64_t partition_end) {
    if (!m_volume || disk_number < 0) return 0;
    VolumeInfo& v = *m_volume;
    v.DriveLetter.clear();
    v.RootPath.clear();
    v.IsLogical = 0;
    v.DosDriveNumber = 0;
    v.DriveIndex = 0;
    v.DiskNumber = disk_number;
    v.PartitionStart = partition_start;
    v.PartitionEnd = partition_end;
    return OpenDevice(0, "", disk_number);
}

int CDiskAccess::CountPhysicalDisks() {
    return m_backend->CountPhysicalDisks();
}

void CDiskAccess::EnumeratePhysicalDisks() {
    std::vector<PhysicalDiskRecord> disks;
    m_backend->EnumeratePhysicalDisks(disks);
    CollectScsiModelNames();
    // Names are copied only when every disk got one, each to the disk it was read from.
    if (m_model_names.size() == disks.size()) {
        for (const auto& [name, number] : m_model_names) {
            for (auto& d : disks) {
                if (d.DiskNumber == number) d.Model = name;
            }
        }
    }
    if (m_lists) m_lists->Disks = std::move(disks);
}

void CDiskAccess::CollectScsiModelNames() {
    m_backend->CollectScsiModelNames(m_model_names);
}

void CDiskAccess::EnumerateCdromDrives() {
    std::vector<CdromRecord> cdroms;
    m_backend->EnumerateCdromDrives(cdroms);
    if (m_lists) m_lists->Cdroms = std::move(cdroms);
}

void CDiskAccess::MapDriveLetters() {
    std::vector<DriveMapEntry> map;
    m_backend->MapDriveLetters(map);
    if (m_lists) m_lists->DriveMap = std::move(map);
}

int CDiskAccess::GetVolumeDiskNumber(const std::string& drive_letter) {
    return m_backend->GetVolumeDiskNumber(drive_letter);
}

int CDiskAccess::IsPartitionOnVolume(const std::string& drive_letter) {
    return m_backend->IsPartitionOnVolume(drive_letter);
}

}  // namespace disk
