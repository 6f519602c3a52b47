// The NT path of CDiskAccess: devices are \\.\PhysicalDrive<n> and \\.\X:, opened with
// CreateFileA; sectors move with SetFilePointerEx, ReadFile and WriteFile; disk and volume
// facts come from DeviceIoControl.
#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "disk/sector_backend.h"
#include "disk/volume_info.h"
#include "format/byte_reader.h"
#include "platform/win32_files.h"

namespace disk::detail {
using format::Le16;
using format::Le32;
using format::Le64;
using format::Le8;
namespace {

using platform::DWORD;
using platform::HANDLE;
using platform::INVALID_HANDLE_VALUE;

constexpr DWORD GEOMETRY_BUFFER = 24;
constexpr DWORD LAYOUT_BUFFER = 3336;
constexpr DWORD EXTENTS_BUFFER = 32;
constexpr DWORD INQUIRY_BUFFER = 2048;
// The largest single ReadFile/WriteFile: a whole number of sectors below 2 GiB.
constexpr uint64_t MAX_TRANSFER = 0x7FFFFE00;

std::string DiskName(int number) {
    return "\\\\.\\PhysicalDrive" + std::to_string(number);
}
std::string DriveName(const std::string& letter) {
    return "\\\\.\\" + letter.substr(0, 1) + ":";
}
std::string RootOf(char letter) {
    return std::string(1, letter) + ":\\";
}

HANDLE OpenName(const std::string& name, bool writable) {
    return platform::CreateFileA(name.c_str(),
                                 platform::GENERIC_READ | (writable ? platform::GENERIC_WRITE : 0),
                                 platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, nullptr,
                                 platform::OPEN_EXISTING, 0, 0);
}

// Sends a request with no input; the bytes that came back (empty on failure).
std::vector<uint8_t> Query(HANDLE handle, DWORD code, DWORD out_size) {
    std::vector<uint8_t> out(out_size);
    DWORD returned = 0;
    if (!platform::DeviceIoControl(handle, code, nullptr, 0, out.data(), out_size, &returned,
                                   nullptr)) {
        return {};
    }
    out.resize(std::min<DWORD>(returned, out_size));
    return out;
}

// A request on a device opened just for it.
std::vector<uint8_t> QueryName(const std::string& name, DWORD code, DWORD out_size,
                               bool* opened = nullptr) {
    HANDLE h = OpenName(name, false);
    if (opened) *opened = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return {};
    auto out = Query(h, code, out_size);
    platform::CloseHandle(h);
    return out;
}

struct Extent {
    int disk = -1;
    uint64_t start_bytes = 0;
    uint64_t length_bytes = 0;
};

// The first extent of a volume (VOLUME_DISK_EXTENTS: disk number at 8, start at 16, length
// at 24), or nothing.
bool FirstExtent(const std::vector<uint8_t>& out, Extent* extent) {
    if (out.size() < EXTENTS_BUFFER || Le32(out, 0) == 0) return false;
    extent->disk = static_cast<int>(Le32(out, 8));
    extent->start_bytes = Le64(out, 16);
    extent->length_bytes = Le64(out, 24);
    return true;
}

class NtBackend final : public SectorBackend {
  public:
    using SectorBackend::SectorBackend;
    ~NtBackend() override { CloseDevice(); }

    int OpenDevice(int is_logical, const std::string& drive_letter, int disk_number,
                   bool writable) override {
        CloseDevice();
        if (is_logical && drive_letter.empty()) return 0;
        m_handle = OpenName(is_logical ? DriveName(drive_letter) : DiskName(disk_number), writable);
        return m_handle == INVALID_HANDLE_VALUE ? 0 : 1;
    }

    void AttachDevice(std::unique_ptr<platform::IBlockDevice> device) override {
        CloseDevice();
        if (device) m_handle = platform::RegisterDeviceHandle(std::move(device));
    }

    void CloseDevice() override {
        if (m_handle != INVALID_HANDLE_VALUE) platform::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    bool HasDevice() const override { return m_handle != INVALID_HANDLE_VALUE; }

    uint64_t DeviceSectors() const override {
        if (m_handle == INVALID_HANDLE_VALUE) return 0;
        auto out = Query(m_handle, platform::IOCTL_DISK_GET_LENGTH_INFO, 8);
        return out.size() == 8 ? Le64(out, 0) / SECTOR_SIZE : 0;
    }

    int ReadSectors(int /*disk_number*/, uint64_t first, uint32_t count, void* buffer) override {
        return Transfer(first, count, static_cast<uint8_t*>(buffer), nullptr);
    }

    int ReadDriveSectors(int /*drive_index*/, uint64_t first, uint32_t count,
                         void* buffer) override {
        return Transfer(first, count, static_cast<uint8_t*>(buffer), nullptr);
    }

    int WriteSectors(int /*disk_number*/, uint64_t first, uint32_t count,
                     const void* buffer) override {
        return Transfer(first, count, nullptr, static_cast<const uint8_t*>(buffer));
    }

    void WillReadSectors(uint64_t first, uint64_t count) override {
        if (m_handle == INVALID_HANDLE_VALUE || first > UINT64_MAX / SECTOR_SIZE) return;
        count = std::min(count, (UINT64_MAX - first * SECTOR_SIZE) / SECTOR_SIZE);
        platform::WillReadDevice(m_handle, first * SECTOR_SIZE, count * SECTOR_SIZE);
    }

    int CountPhysicalDisks() override {
        int count = 0;
        for (int n = 0; n < CDiskAccess::MAX_PHYSICAL_DISKS; ++n) {
            if (OpenDevice(0, "", n, false)) ++count;
        }
        return count;
    }

    void EnumeratePhysicalDisks(std::vector<PhysicalDiskRecord>& disks) override {
        for (int n = 0; n < CDiskAccess::MAX_PHYSICAL_DISKS; ++n) {
            if (!OpenDevice(0, "", n, false)) continue;
            auto g = Query(m_handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, GEOMETRY_BUFFER);
            if (g.size() < GEOMETRY_BUFFER) continue;
            PhysicalDiskRecord r;
            r.DiskNumber = n;
            r.Cylinders = Le64(g, 0);
            r.Heads = Le32(g, 12);
            r.SectorsPerTrack = Le32(g, 16);
            r.BytesPerSector = Le32(g, 20);
            r.Heads2 = r.Heads;
            // The true length when the device tells it: a product of whole cylinders would
            // leave out the sectors after the last full cylinder (all of a small disk).
            r.TotalSectors = DeviceSectors();
            if (r.TotalSectors == 0) r.TotalSectors = r.Cylinders * r.Heads * r.SectorsPerTrack;
            r.SizeMb = r.TotalSectors * SECTOR_SIZE / 1048576;
            disks.push_back(std::move(r));
        }
        CloseDevice();
    }

    void CollectScsiModelNames(std::vector<std::pair<std::string, int>>& names) override {
        names.clear();
        for (int n = 0; n < CDiskAccess::MAX_PHYSICAL_DISKS; ++n) {
            auto out =
                QueryName(DiskName(n), platform::IOCTL_SCSI_GET_INQUIRY_DATA, INQUIRY_BUFFER);
            if (!out.empty()) ScanInquiry(out, n, names);
        }
    }

    void EnumerateCdromDrives(std::vector<CdromRecord>& cdroms) override {
        const DWORD drives = platform::GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if (!(drives & (DWORD{1} << i))) continue;
            const char letter = static_cast<char>('A' + i);
            if (platform::GetDriveTypeA(RootOf(letter).c_str()) != platform::DRIVE_CDROM) continue;
            bool opened = false;
            auto g = QueryName(DriveName(std::string(1, letter)),
                               platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, GEOMETRY_BUFFER, &opened);
            if (!opened) continue;
            CdromRecord r;
            r.Ordinal = static_cast<int32_t>(cdroms.size());
            r.RootPath = RootOf(letter);
            if (g.size() >= GEOMETRY_BUFFER) {
                r.Cylinders = Le64(g, 0);
                r.Heads = Le32(g, 12);
                r.SectorsPerTrack = Le32(g, 16);
                r.BytesPerSector = Le32(g, 20);
                r.TotalBytes = r.Cylinders * r.Heads * r.SectorsPerTrack * r.BytesPerSector;
                r.SizeMb = r.TotalBytes >> 20;
            } else {
                r.NoGeometry = 1;
            }
            cdroms.push_back(std::move(r));
        }
    }

    // A fixed drive is placed on the disk whose layout carries the volume's disk signature.
    // Signature 0 (no layout, or a disk without one) matches nothing: such a volume is placed
    // by its disk extent instead, and when several disks share a signature (a cloned disk)
    // the extent decides between them.
    void MapDriveLetters(std::vector<DriveMapEntry>& map) override {
        const DWORD drives = platform::GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if (!(drives & (DWORD{1} << i))) continue;
            const char letter = static_cast<char>('A' + i);
            if (platform::GetDriveTypeA(RootOf(letter).c_str()) != platform::DRIVE_FIXED) continue;
            const std::string name = DriveName(std::string(1, letter));
            auto layout = QueryName(name, platform::IOCTL_DISK_GET_DRIVE_LAYOUT, LAYOUT_BUFFER);
            const uint32_t signature = layout.size() >= 8 ? Le32(layout, 4) : 0;
            Extent extent;
            const bool has_extent = FirstExtent(
                QueryName(name, platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, EXTENTS_BUFFER),
                &extent);
            std::vector<int> matches;
            for (int n = 0; n < CDiskAccess::MAX_PHYSICAL_DISKS && signature != 0; ++n) {
                auto disk_layout =
                    QueryName(DiskName(n), platform::IOCTL_DISK_GET_DRIVE_LAYOUT, LAYOUT_BUFFER);
                if (disk_layout.size() >= 8 && Le32(disk_layout, 4) == signature) {
                    matches.push_back(n);
                }
            }
            int disk = -1;
            if (signature == 0) {
                if (has_extent) disk = extent.disk;
            } else if (matches.size() == 1) {
                disk = matches.front();
            } else if (!matches.empty()) {
                const bool extent_matches = has_extent && std::find(matches.begin(), matches.end(),
                                                                    extent.disk) != matches.end();
                disk = extent_matches ? extent.disk : matches.front();
            }
            if (disk >= 0) {
                map.push_back({std::string(1, static_cast<char>(std::tolower(letter))), disk});
            }
        }
    }

    int GetVolumeDiskNumber(const std::string& drive_letter) override {
        CloseDevice();
        int result = -1;
        if (OpenDevice(1, drive_letter, 0, false)) {
            Extent extent;
            if (FirstExtent(
                    Query(m_handle, platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, EXTENTS_BUFFER),
                    &extent)) {
                result = extent.disk;
            }
        }
        ReopenSelection();
        return result;
    }

    int IsPartitionOnVolume(const std::string& drive_letter) override {
        const VolumeInfo* v = Volume();
        if (!v || drive_letter.empty()) return 0;
        Extent extent;
        if (!FirstExtent(QueryName(DriveName(drive_letter),
                                   platform::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, EXTENTS_BUFFER),
                         &extent) ||
            extent.disk != v->DiskNumber) {
            return 0;
        }
        const uint64_t start = extent.start_bytes / SECTOR_SIZE;
        const uint64_t end = start + extent.length_bytes / SECTOR_SIZE;
        // The selection runs from PartitionStart to PartitionEnd; an end of 0 (a whole disk
        // or an area without a known end) reaches to the end of the disk. Any overlap with
        // the volume counts: saving there would write into what is being read.
        const uint64_t sel_start = v->PartitionStart;
        const uint64_t sel_end = v->PartitionEnd > v->PartitionStart ? v->PartitionEnd : UINT64_MAX;
        return sel_start < end && start < sel_end ? 1 : 0;
    }

  private:
    int Transfer(uint64_t first, uint32_t count, uint8_t* in, const uint8_t* out) {
        if (m_handle == INVALID_HANDLE_VALUE || (count != 0 && !in && !out)) return 0;
        if (first > UINT64_MAX / SECTOR_SIZE) return 0;
        uint64_t offset = first * SECTOR_SIZE;
        uint64_t left = uint64_t{count} * SECTOR_SIZE;
        uint64_t done = 0;
        while (left > 0) {
            const DWORD chunk = static_cast<DWORD>(std::min(left, MAX_TRANSFER));
            platform::LARGE_INTEGER at;
            at.QuadPart = static_cast<int64_t>(offset + done);
            if (!platform::SetFilePointerEx(m_handle, at, nullptr, platform::FILE_BEGIN)) return 0;
            DWORD moved = 0;
            const bool ok = in ? platform::ReadFile(m_handle, in + done, chunk, &moved, nullptr)
                               : platform::WriteFile(m_handle, out + done, chunk, &moved, nullptr);
            // A short transfer (the end of the device) is a failure: no caller can use half a
            // run of sectors as if it were whole.
            if (!ok || moved != chunk) return 0;
            done += chunk;
            left -= chunk;
        }
        return 1;
    }

    // After a query that needed the device handle, the selected device is opened again.
    void ReopenSelection() {
        CloseDevice();
        const VolumeInfo* v = Volume();
        if (!v) return;
        if (v->IsLogical) {
            if (!v->DriveLetter.empty()) OpenDevice(1, v->DriveLetter, 0, false);
        } else if (v->DiskNumber >= 0) {
            OpenDevice(0, "", v->DiskNumber, false);
        }
    }

    // SCSI_ADAPTER_BUS_INFO: buses at byte 0; SCSI_BUS_DATA from 4 (8 bytes each, inquiry
    // offset at 4); each SCSI_INQUIRY_DATA has the next offset at 8 and the inquiry data at
    // 12. The first direct-access device (peripheral byte 0x00) names disk n, once.
    static void ScanInquiry(const std::vector<uint8_t>& out, int n,
                            std::vector<std::pair<std::string, int>>& names) {
        const uint8_t buses = Le8(out, 0);
        for (uint32_t bus = 0; bus < buses; ++bus) {
            const size_t bus_at = 4 + size_t{bus} * 8;
            if (bus_at + 8 > out.size()) break;
            uint32_t entry = Le32(out, bus_at + 4);
            std::set<uint32_t> seen;
            while (entry != 0 && entry + 12 < out.size() && seen.insert(entry).second) {
                const size_t inquiry = size_t{entry} + 12;
                if (Le8(out, inquiry) == 0x00 && inquiry + 8 + 28 <= out.size()) {
                    const bool known = std::any_of(names.begin(), names.end(),
                                                   [n](const auto& p) { return p.second == n; });
                    if (!known) {
                        std::string name(reinterpret_cast<const char*>(out.data() + inquiry + 8),
                                         28);
                        for (char& c : name) {
                            if (static_cast<unsigned char>(c) < 0x20 ||
                                static_cast<unsigned char>(c) > 0x7E) {
                                c = ' ';
                            }
                        }
                        names.emplace_back(std::move(name), n);
                    }
                }
                entry = Le32(out, size_t{entry} + 8);
            }
        }
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<SectorBackend> MakeNtBackend(CDiskAccess& owner) {
    return std::make_unique<NtBackend>(owner);
}

}  // namespace disk::detail
