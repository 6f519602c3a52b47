// The drive-letter queries and the calls on host files and folders.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "format/volume_probe.h"
#include "platform/block_device.h"
#include "platform/host_services.h"
#include "platform/machine.h"
#include "platform/win32_files.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// "X:", "X:\" or "X:/" (any case) → 'X'; 0 otherwise.
char RootLetter(const char* root) {
    // root[3] is read only when root[2] is a separator, so a three-character string is not read
    // past its end. "c:/" gives 'C', while "C:\Windows" and "C:x" give 0.
    if (!root || !std::isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':') return 0;
    if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0')) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

// The letter of any path on a drive ("X:" followed by nothing or a separator).
char PathLetter(const std::string& path) {
    // Unlike RootLetter, this accepts whole paths: "d:\dir\f.txt" gives 'D'. "D:file" and "/home"
    // give 0, and SpaceOf and HostPathFor then treat the path as a host path.
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':') {
        return 0;
    }
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

void CopyText(const std::string& text, char* out, DWORD size) {
    // Text is cut to size - 1 bytes and always terminated: "LABEL" into size 4 gives "LAB". A null
    // buffer or a size of 0 writes nothing.
    if (!out || size == 0) return;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// HostSpace or FatSpace fills this in, and the GetDiskFreeSpace calls turn it into DWORDs or byte
// totals. The defaults of 512 and 1 keep the cluster size above zero.
struct Space {
    uint64_t bytes_per_sector = 512;
    uint64_t sectors_per_cluster = 1;
    uint64_t total_clusters = 0;
    uint64_t free_clusters = 0;
    uint64_t free_to_caller_bytes = 0;
};

bool HostSpace(const std::string& path, Space* space) {
    struct statvfs vfs {};
    // Querying the nearest existing ancestor lets a path not yet created still report the file
    // system it would land on.
    if (::statvfs(host::NearestExisting(path).c_str(), &vfs) != 0) {
        internal::SetError(internal::ErrnoError(errno));
        return false;
    }
    // f_frsize is preferred and f_bsize is used when it is zero. That unit becomes the cluster
    // size.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space->bytes_per_sector = 512;
    // Sectors are reported as 512 bytes, so a 4096-byte unit gives 8 sectors per cluster. A unit
    // under 512 gives 1.
    space->sectors_per_cluster = std::max<uint64_t>(1, unit / 512);
    const uint64_t cluster = space->bytes_per_sector * space->sectors_per_cluster;
    // Block counts are rescaled to clusters: 1000 blocks of 4096 with a 4096-byte cluster give
    // 1000. Free clusters come from f_bfree, all free blocks, while the caller's free bytes come
    // from f_bavail.
    space->total_clusters = uint64_t{vfs.f_blocks} * unit / cluster;
    space->free_clusters = uint64_t{vfs.f_bfree} * unit / cluster;
    space->free_to_caller_bytes = uint64_t{vfs.f_bavail} * unit;
    return true;
}

// Free clusters of an unmounted FAT volume: the zero entries of its first FAT, read in runs.
bool FatSpace(const MachineSource& source, const MachineDrive& drive, Space* space) {
    const VolumeFacts& f = drive.facts;
    // The source is opened read-only, because the table is only read.
    auto device = FileBlockDevice::Open(source.path, false);
    if (!device) {
        internal::SetError(internal::ErrnoError(errno));
        return false;
    }
    const uint64_t bps = f.bytes_per_sector;
    const uint64_t fat_bytes = f.fat_sectors * bps;
    const uint64_t fat_offset = drive.offset_bytes + f.first_fat_sector * bps;
    // Entries 0 and 1 come before the first data cluster, so the table holds cluster_count + 2
    // entries. Both loops skip those two.
    const uint64_t entries = f.cluster_count + 2;
    const unsigned bits = f.fs == VolumeFs::Fat12 ? 12 : f.fs == VolumeFs::Fat16 ? 16 : 32;
    // A table shorter than its entries need fails. For FAT16 with 65000 clusters, 65002 * 2 =
    // 130004 bytes must fit within fat_bytes + 1.
    if (entries * bits / 8 > fat_bytes + 1) {
        internal::SetError(ERROR_NOT_READY);  // a FAT too small for its clusters
        return false;
    }
    // This is the byte count for all entries rounded up, plus one byte so the last 12-bit entry's
    // 16-bit pair can be read, capped at the table's size.
    const uint64_t need = std::min<uint64_t>(fat_bytes, (entries * bits + 7) / 8 + 1);
    uint64_t free_count = 0;
    // FAT16/32 tables are read in runs of 1 MiB; a FAT12 table is at most 6 KiB, read whole.
    constexpr uint64_t CHUNK = 1 << 20;
    std::vector<uint8_t> fat;
    if (bits == 12) {
        fat.resize(need);
        if (!device->ReadAt(fat_offset, fat.data(), need)) {
            internal::SetError(ERROR_READ_FAULT);
            return false;
        }
        // FAT12 entry c starts at byte c*3/2. Even entries take the low 12 bits of the 16-bit pair
        // and odd entries the high 12: c=2 reads bytes 3..4 masked with 0xFFF, and c=3 reads bytes
        // 4..5 shifted right by 4.
        for (uint64_t c = 2; c < entries; ++c) {
            uint64_t at = c * 3 / 2;
            // The scan stops where the pair would run past the bytes read, which can happen when
            // need was capped at fat_bytes.
            if (at + 1 >= fat.size()) break;
            uint16_t pair = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
            uint16_t v = (c & 1) ? (pair >> 4) : (pair & 0x0FFF);
            if (v == 0) ++free_count;
        }
    } else {
        const uint64_t width = bits / 8;
        // Each run holds CHUNK / width entries, 524288 for FAT16 and 262144 for FAT32, and the
        // last run is shorter. One buffer is reused for every run.
        for (uint64_t first = 0; first < entries; first += CHUNK / width) {
            uint64_t count = std::min<uint64_t>(CHUNK / width, entries - first);
            fat.resize(count * width);
            if (!device->ReadAt(fat_offset + first * width, fat.data(), fat.size())) {
                internal::SetError(ERROR_READ_FAULT);
                return false;
            }
            for (uint64_t i = 0; i < count; ++i) {
                // Entries 0 and 1 only occur in the first run.
                if (first + i < 2) continue;
                // FAT32 entries keep their low 28 bits, with the top 4 bits of the high byte
                // dropped, before the zero test.
                uint32_t v = width == 2 ? uint32_t(fat[i * 2] | (fat[i * 2 + 1] << 8))
                                        : (uint32_t(fat[i * 4]) | (uint32_t(fat[i * 4 + 1]) << 8) |
                                           (uint32_t(fat[i * 4 + 2]) << 16) |
                                           (uint32_t(fat[i * 4 + 3] & 0x0F) << 24));
                if (v == 0) ++free_count;
            }
        }
    }
    // The volume's own sector and cluster sizes are used. Every free cluster also counts as free
    // to the caller.
    space->bytes_per_sector = bps;
    space->sectors_per_cluster = f.sectors_per_cluster;
    space->total_clusters = f.cluster_count;
    space->free_clusters = free_count;
    space->free_to_caller_bytes = free_count * f.sectors_per_cluster * bps;
    return true;
}

// Paths without a drive letter use the host file system. A lettered drive uses its host mount
// point if it has one, or else counts its FAT. Any other unmounted drive fails with
// ERROR_NOT_READY, and an unknown letter with ERROR_PATH_NOT_FOUND.
bool SpaceOf(const std::string& path, Space* space) {
    char letter = PathLetter(path);
    if (!letter) return HostSpace(path, space);
    auto machine = CurrentMachine();
    const MachineDrive* drive = machine->Drive(letter);
    if (!drive) {
        internal::SetError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string mount = machine->HostMountPoint(letter);
    if (!mount.empty()) return HostSpace(mount, space);
    if (drive->facts.fs == VolumeFs::Fat12 || drive->facts.fs == VolumeFs::Fat16 ||
        drive->facts.fs == VolumeFs::Fat32) {
        return FatSpace(machine->Sources()[drive->source], *drive, space);
    }
    internal::SetError(ERROR_NOT_READY);
    return false;
}

}  // namespace

namespace internal {

std::string HostPathFor(const std::string& path) {
    // Paths without a drive letter pass through unchanged. A letter with no host mount point gives
    // an empty string, which callers report as ERROR_PATH_NOT_FOUND.
    char letter = PathLetter(path);
    if (!letter) return path;
    auto machine = CurrentMachine();
    std::string base = machine->HostMountPoint(letter);
    if (base.empty()) return {};
    std::string rest = path.substr(2);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // A path on a drive stays below the drive's folder.
    size_t start = 0;
    // This checks every segment between slashes, including an empty last one. A segment that is
    // exactly ".." refuses the path, so "C:\a\..\b" is refused while "C:\a..b" is kept.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (rest.compare(start, end - start, "..") == 0 && end - start == 2) return {};
        start = end + 1;
    }
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The join leaves one slash between base and rest: base "/mnt/c/" with "C:\dir" gives
    // "/mnt/c/dir", and "C:" alone gives "/mnt/c/".
    return base + (rest.empty() || rest[0] != '/' ? "/" : "") + rest;
}

}  // namespace internal

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    // Bit n stands for the letter 'A' + n, so drive C sets bit 2 (value 4).
    for (const auto& d : CurrentMachine()->Drives()) mask |= DWORD{1} << (d.letter - 'A');
    return mask;
}

UINT GetDriveTypeA(const char* root) {
    // An absolute host path is classed by the machine source behind it: optical gives CDROM, then
    // removable gives REMOVABLE. A path with no source behind it is FIXED, and a path that does
    // not exist has no root.
    if (root && root[0] == '/') {
        auto machine = CurrentMachine();
        host::PathIdentity id = host::Identify(root);
        if (!id.exists) return DRIVE_NO_ROOT_DIR;
        if (auto backing = machine->HostPathDevice(root)) {
            const MachineSource& s = machine->Sources()[backing->source];
            if (s.role == SourceRole::Optical) return DRIVE_CDROM;
            if (s.removable) return DRIVE_REMOVABLE;
        }
        return DRIVE_FIXED;
    }
    char letter = RootLetter(root);
    const MachineDrive* drive = letter ? CurrentMachine()->Drive(letter) : nullptr;
    // A letter root answers with the drive's stored type. A malformed root or an unknown letter
    // gives DRIVE_NO_ROOT_DIR.
    return drive ? drive->drive_type : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationA(const char* root, char* volume_name, DWORD volume_name_size,
                           DWORD* serial_number, DWORD* max_component_length,
                           DWORD* file_system_flags, char* file_system_name,
                           DWORD file_system_name_size) {
    char letter = RootLetter(root);
    auto machine = CurrentMachine();
    const MachineDrive* drive = letter ? machine->Drive(letter) : nullptr;
    if (!drive) {
        internal::SetError(ERROR_PATH_NOT_FOUND);
        return FALSE_;
    }
    // The probed label and file system name are the defaults. Optical and folder drives replace
    // them below.
    std::string fs_name = format::VolumeFsName(drive->facts.fs);
    std::string label = drive->facts.label;
    if (drive->source >= 0 && machine->Sources()[drive->source].role == SourceRole::Optical) {
        // ISO 9660: the volume identifier of the primary volume descriptor (32 characters at
        // byte 40 of the descriptor at 32768).
        auto device = FileBlockDevice::Open(machine->Sources()[drive->source].path, false);
        uint8_t pvd[72] = {};
        // A failed open or read, or a missing "CD001" identifier, leaves the disc unreadable as
        // ISO 9660 and the call fails with ERROR_NOT_READY.
        if (!device || !device->ReadAt(32768, pvd, sizeof pvd) ||
            std::memcmp(pvd + 1, "CD001", 5) != 0) {
            internal::SetError(ERROR_NOT_READY);
            return FALSE_;
        }
        // The fixed 32-byte field is taken whole and its trailing spaces are trimmed.
        label.assign(reinterpret_cast<const char*>(pvd + 40), 32);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        fs_name = "CDFS";
    } else if (drive->source < 0) {
        // A folder drive: its host file system's type.
        fs_name.clear();
        // The name comes from the mount whose device matches the folder's device, and the last
        // match wins. With no match it stays empty.
        for (const auto& m : host::Mounts()) {
            if (m.dev == host::Identify(drive->folder).dev) fs_name = m.fs_type;
        }
    } else if (drive->facts.fs == VolumeFs::Unknown) {
        internal::SetError(ERROR_NOT_READY);
        return FALSE_;
    }
    CopyText(label, volume_name, volume_name_size);
    if (serial_number) *serial_number = drive->facts.serial;
    // The component length of 255 and the flags of 0 are the same for every drive.
    if (max_component_length) *max_component_length = 255;
    if (file_system_flags) *file_system_flags = 0;
    CopyText(fs_name, file_system_name, file_system_name_size);
    internal::SetError(ERROR_SUCCESS);
    return TRUE_;
}

BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                       DWORD* free_clusters, DWORD* total_clusters) {
    Space space;
    if (!root || !SpaceOf(root, &space)) return FALSE_;
    // Values above 0xFFFFFFFF are reported as 0xFFFFFFFF rather than wrapping.
    auto clamp = [](uint64_t v) { return static_cast<DWORD>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
    if (sectors_per_cluster) *sectors_per_cluster = clamp(space.sectors_per_cluster);
    if (bytes_per_sector) *bytes_per_sector = clamp(space.bytes_per_sector);
    if (free_clusters) *free_clusters = clamp(space.free_clusters);
    if (total_clusters) *total_clusters = clamp(space.total_clusters);
    internal::SetError(ERROR_SUCCESS);
    return TRUE_;
}

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* free_bytes_available_to_caller,
                         ULARGE_INTEGER* total_bytes, ULARGE_INTEGER* total_free_bytes) {
    Space space;
    if (!directory || !SpaceOf(directory, &space)) return FALSE_;
    // The totals stay 64-bit: clusters times cluster size. For a host path, free_to_caller_bytes
    // can be smaller than total_free_bytes.
    const uint64_t cluster = space.bytes_per_sector * space.sectors_per_cluster;
    if (free_bytes_available_to_caller) {
        free_bytes_available_to_caller->QuadPart = space.free_to_caller_bytes;
    }
    if (total_bytes) total_bytes->QuadPart = space.total_clusters * cluster;
    if (total_free_bytes) total_free_bytes->QuadPart = space.free_clusters * cluster;
    internal::SetError(ERROR_SUCCESS);
    return TRUE_;
}

BOOL DeleteFileA(const char* path) {
    // A null path, or a path HostPathFor refuses, gives ERROR_PATH_NOT_FOUND. Success leaves the
    // last error as it was.
    std::string host = path ? internal::HostPathFor(path) : std::string{};
    if (host.empty()) {
        internal::SetError(ERROR_PATH_NOT_FOUND);
        return FALSE_;
    }
    if (::unlink(host.c_str()) != 0) {
        internal::SetError(internal::ErrnoError(errno));
        return FALSE_;
    }
    return TRUE_;
}

BOOL CreateDirectoryA(const char* path, void* /*security_attributes*/) {
    std::string host = path ? internal::HostPathFor(path) : std::string{};
    if (host.empty()) {
        internal::SetError(ERROR_PATH_NOT_FOUND);
        return FALSE_;
    }
    if (::mkdir(host.c_str(), 0755) != 0) {
        // EEXIST is mapped here to ERROR_ALREADY_EXISTS, where the shared mapping would give
        // ERROR_FILE_EXISTS. The mode 0755 is still reduced by the process umask.
        internal::SetError(errno == EEXIST ? ERROR_ALREADY_EXISTS : internal::ErrnoError(errno));
        return FALSE_;
    }
    return TRUE_;
}

BOOL RemoveDirectoryA(const char* path) {
    std::string host = path ? internal::HostPathFor(path) : std::string{};
    if (host.empty()) {
        internal::SetError(ERROR_PATH_NOT_FOUND);
        return FALSE_;
    }
    if (::rmdir(host.c_str()) != 0) {
        // A non-empty folder fails with ENOTEMPTY, which the shared mapping turns into
        // ERROR_DIR_NOT_EMPTY.
        internal::SetError(internal::ErrnoError(errno));
        return FALSE_;
    }
    return TRUE_;
}

}  // namespace platform
