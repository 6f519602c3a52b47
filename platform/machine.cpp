/*
 * Builds an emulated machine out of host block devices, disk image files and host folders, and
 * gives its volumes DOS-style drive letters. AddSource identifies a path, rejects duplicates and
 * inputs shorter than a sector, reads the first sector and sorts the source into optical, floppy,
 * bare volume or physical disk, probing FAT and NTFS partitions of disks for volumes. AddSource
 * never letters anything; the public add paths call AssignDriveLetters, which rebuilds m_drives
 * from m_sources and m_folders each time. BuildMachine fixes the order: host devices unless told
 * otherwise, then the machine file, then the images. One installed machine is shared behind a
 * mutex, and CurrentMachine creates an empty one on first use.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "format/byte_reader.h"
#include "format/mbr_layout.h"
#include "format/partition_table.h"
#include "format/volume_probe.h"
#include "platform/block_device.h"
#include "platform/host_services.h"
#include "platform/win32_files.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

namespace mbr = format::mbr;

// Volume offsets, lengths and partition sectors are all counted in 512-byte units, even for
// optical sources whose geometry says 2048.
constexpr uint64_t SECTOR = 512;

// Only truncates; Model pads the result itself.
std::string Fit(std::string text, size_t width) {
    if (text.size() > width) text.resize(width);
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The buffer is reset to one zeroed sector first, so a failed read leaves zeros; a sector whose
// byte offset would pass UINT64_MAX is refused rather than wrapped.
bool ReadSector(IBlockDevice& device, uint64_t sector, std::vector<uint8_t>& buffer) {
    buffer.assign(SECTOR, 0);
    if (sector > UINT64_MAX / SECTOR) return false;
    return device.ReadAt(sector * SECTOR, buffer.data(), SECTOR);
}

// The system's view of a disk's partitions: primaries first, then the logical drives of the
// extended partitions in chain order.
std::vector<MachinePartition> ReadPartitions(IBlockDevice& device, uint64_t disk_sectors,
                                             const std::vector<uint8_t>& mbr_sector) {
    // The walker's reads get the same overflow guard, and any buffer that is not exactly one
    // sector is refused.
    auto read = [&device](uint64_t sector, std::span<uint8_t> buffer) {
        return sector <= UINT64_MAX / SECTOR && buffer.size() == SECTOR &&
               device.ReadAt(sector * SECTOR, buffer.data(), SECTOR);
    };
    std::vector<MachinePartition> parts;
    for (const format::PartitionEntry& e :
         format::WalkPartitionTable(mbr_sector, disk_sectors, read)) {
        parts.push_back({e.start_sector, e.sector_count, e.type, e.boot == mbr::BOOT_ACTIVE,
                         e.logical, e.number});
    }
    // stable_partition keeps order inside each group: entries [L5, P1, L6, P2] become [P1, P2, L5,
    // L6].
    std::stable_partition(parts.begin(), parts.end(),
                          [](const MachinePartition& p) { return !p.logical; });
    return parts;
}

// An unreadable sector gives a default-constructed VolumeFacts.
VolumeFacts ProbeAt(IBlockDevice& device, uint64_t sector) {
    std::vector<uint8_t> boot;
    if (!ReadSector(device, sector, boot)) return {};
    return format::ProbeVolume(boot);
}

// The extension test is case-insensitive, so ".ISO" counts; otherwise the file needs at least
// 32774 bytes, the 32768 offset plus the 6 bytes read.
bool IsIsoImage(IBlockDevice& device, const std::string& path) {
    std::string ext = Lower(fs::path(path).extension().string());
    if (ext == ".iso") return true;
    // ISO 9660 primary volume descriptor at byte 32768: type 1, "CD001".
    uint8_t id[6] = {};
    return device.SizeBytes() >= 32774 && device.ReadAt(32768, id, sizeof id) && id[0] == 1 &&
           std::memcmp(id + 1, "CD001", 5) == 0;
}

// Cylinders come from 255 heads of 63 sectors: 1 GiB is 2097152 sectors, / 16065 = 130 cylinders
// after integer division.
DiskGeometry SynthesisedGeometry(uint64_t size_bytes, bool removable) {
    DiskGeometry g;
    g.tracks_per_cylinder = 255;
    g.sectors_per_track = 63;
    g.bytes_per_sector = SECTOR;
    g.cylinders = size_bytes / SECTOR / (255 * 63);
    g.media_type = removable ? MEDIA_REMOVABLE : MEDIA_FIXED;
    return g;
}

// Guarded by g_machine_mutex; readers hold their own shared_ptr, so a replaced machine lives on
// while they use it.
std::mutex g_machine_mutex;
std::shared_ptr<const Machine> g_machine;

}  // namespace

// Gives a 28-character inquiry text, each field cut or space-padded: vendor "Image", product
// "disk", no revision give "Image" plus 3 spaces, "disk" plus 12 spaces, then 4 spaces.
std::string MachineSource::Model() const {
    std::string model = Fit(vendor, 8);
    model.resize(8, ' ');
    std::string p = Fit(product, 16);
    p.resize(16, ' ');
    std::string r = Fit(revision, 4);
    r.resize(4, ' ');
    return model + p + r;
}

Machine::Machine() = default;
Machine::~Machine() = default;

// Per-device errors are dropped so one bad device does not stop the scan; letters are assigned
// once, after all devices.
void Machine::AddHostDevices() {
    for (const auto& device : host::ListBlockDevices()) {
        if (device.size_bytes < SECTOR) continue;
        std::string ignored;
        AddSource(device.node, true, &ignored);
    }
    AssignDriveLetters();
}

// Letters are rebuilt even on failure, which leaves the drives as they were.
bool Machine::AddImage(const std::string& path, std::string* error) {
    bool ok = AddSource(path, false, error);
    AssignDriveLetters();
    return ok;
}

bool Machine::AddSource(const std::string& path, bool from_scan, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    host::PathIdentity id = host::Identify(path);
    if (!id.exists) return fail(path + ": " + std::strerror(id.error));
    if (id.is_directory) return fail(path + ": is a folder, not a disk image");
    if (!id.is_block_device && !id.is_regular_file) {
        return fail(path + ": is neither a disk image nor a block device");
    }
    // Block devices match on device number among non-image sources, files on device and inode, so
    // the same file under another name is refused too.
    for (const auto& s : m_sources) {
        bool same = id.is_block_device
                        ? (s.device_number == id.rdev && !s.is_image)
                        : (s.is_image && s.file_device == id.dev && s.file_inode == id.inode);
        if (same) return fail(path + ": is already part of the machine");
    }
    auto device = FileBlockDevice::Open(path, false);
    if (!device) return fail(path + ": cannot be opened for reading: " + std::strerror(errno));
    const uint64_t size = device->SizeBytes();
    if (size == 0) return fail(path + ": is empty (0 bytes)");
    if (size < SECTOR) {
        return fail(path + ": is shorter than one sector (" + std::to_string(size) + " bytes)");
    }
    std::vector<uint8_t> first;
    if (!ReadSector(*device, 0, first)) {
        return fail(path + ": its first sector cannot be read: " + std::strerror(errno));
    }

    MachineSource s;
    s.path = path;
    s.is_image = id.is_regular_file;
    s.size_bytes = size;
    // A trailing partial sector is left out of the sector count.
    const uint64_t sectors = size / SECTOR;
    if (s.is_image) {
        s.file_device = id.dev;
        s.file_inode = id.inode;
        // The inquiry texts of an image: its file name stands for the product.
        s.vendor = "Image";
        s.product = fs::path(path).stem().string();
        s.revision = "";
    } else {
        s.device_number = id.rdev;
        host::DeviceFacts facts = host::DescribeBlockDevice(id.rdev, fs::path(path).filename());
        s.vendor = facts.vendor;
        s.product = facts.product;
        s.revision = facts.revision;
        s.removable = facts.removable;
        if (facts.optical) s.role = SourceRole::Optical;
    }
    (void)from_scan;

    VolumeFacts whole = format::ProbeVolume(first);
    // An image named .iso or holding a CD001 descriptor becomes optical even when its first sector
    // probed as a filesystem.
    if (s.role != SourceRole::Optical && s.is_image && IsIsoImage(*device, path)) {
        s.role = SourceRole::Optical;
    }
    // 64 x 32 x 2048 is 4 MiB per cylinder, so 700 MiB gives 175 cylinders; optical sources get no
    // volumes and are lettered as whole-source CD-ROM drives.
    if (s.role == SourceRole::Optical) {
        s.geometry.tracks_per_cylinder = 64;
        s.geometry.sectors_per_track = 32;
        s.geometry.bytes_per_sector = 2048;
        s.geometry.cylinders = size / (64 * 32 * 2048);
        s.geometry.media_type = MEDIA_REMOVABLE;
    } else if (const format::FloppyFormat* floppy = format::FloppyFormatForSize(size);
               s.is_image && floppy && whole.fs == VolumeFs::Fat12) {
        // Only an image whose size matches a known floppy format and whose boot sector is FAT12 is
        // a floppy; other sizes with a filesystem fall to the bare-volume case.
        s.role = SourceRole::Floppy;
        s.removable = true;
        s.geometry = {floppy->cylinders, floppy->media_type, floppy->heads,
                      floppy->sectors_per_track, 512};
        s.volumes.push_back({0, size, 0, true, false, whole});
    } else if (s.is_image && whole.fs != VolumeFs::Unknown) {
        // A filesystem image with no partition table; it is always lettered as a fixed drive.
        s.role = SourceRole::BareVolume;
        s.geometry = SynthesisedGeometry(size, false);
        s.volumes.push_back({0, size, 0, true, false, whole});
    } else {
        // Block devices, and images with no filesystem at sector 0, are disks; volumes stay empty
        // when neither a filesystem nor a partition table is found.
        s.role = SourceRole::PhysicalDisk;
        s.geometry = SynthesisedGeometry(size, s.removable);
        if (whole.fs != VolumeFs::Unknown) {
            // A device formatted without a partition table ("superfloppy").
            s.volumes.push_back({0, size, 0, true, false, whole});
        } else if (format::LooksLikePartitionTable(first, sectors)) {
            s.has_partition_table = true;
            s.signature = format::Le32(first, mbr::DISK_SIGNATURE);
            s.partitions = ReadPartitions(*device, sectors, first);
            for (const auto& p : s.partitions) {
                // Only FAT and NTFS partition types are probed, and only those with a recognised
                // filesystem become volumes.
                if (!mbr::IsFatOrNtfsType(p.type)) continue;
                VolumeFacts facts = ProbeAt(*device, p.start_sector);
                if (facts.fs == VolumeFs::Unknown) continue;
                // The length is clamped to the disk's end: a partition claiming 1000 sectors at
                // sector 900 of a 1500-sector disk gets 600 sectors.
                uint64_t length = std::min(p.sector_count, sectors - p.start_sector) * SECTOR;
                s.volumes.push_back(
                    {p.start_sector * SECTOR, length, p.number, !p.logical, p.active, facts});
            }
        }
        // Disk numbers run one past the highest so far, from 0, so they follow the order of
        // addition.
        int next = 0;
        for (const auto& other : m_sources) {
            if (other.physical_number >= next) next = other.physical_number + 1;
        }
        s.physical_number = next;
    }
    m_sources.push_back(std::move(s));
    return true;
}

char Machine::AddFolderDrive(const std::string& folder, uint32_t serial, const std::string& label,
                             uint32_t drive_type) {
    // The folder is added first so the relettering can place it; if no letter up to Z was left, it
    // is taken out again and 0 is returned.
    m_folders.push_back({folder, serial, label, drive_type});
    AssignDriveLetters();
    for (const auto& d : m_drives) {
        // Folder drives are told apart by a negative source.
        if (d.source < 0 && d.folder == folder) return d.letter;
    }
    m_folders.pop_back();
    return 0;
}

void Machine::AssignDriveLetters() {
    // Floppies get A: and B:; from C: come each disk's first primary, then logical drives, then
    // remaining primaries, bare volumes, extra floppies, CD-ROMs and folders, and anything past Z:
    // gets no letter.
    m_drives.clear();
    char next_hard = 'C';
    auto take = [&](int source, const MachineVolume* volume, uint32_t type) {
        if (next_hard > 'Z') return;
        MachineDrive d;
        d.letter = next_hard++;
        d.source = source;
        if (volume) {
            d.offset_bytes = volume->offset_bytes;
            d.length_bytes = volume->length_bytes;
            d.partition_number = volume->partition_number;
            d.facts = volume->facts;
        } else {
            // With no volume the drive spans the whole source, as for CD-ROMs.
            d.length_bytes = m_sources[source].size_bytes;
        }
        d.drive_type = type;
        m_drives.push_back(std::move(d));
    };
    auto disk_type = [&](const MachineSource& s) {
        return s.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    };

    // Floppies: A: and B:. Further floppy images are lettered with the bare volumes.
    char next_floppy = 'A';
    std::vector<int> extra_floppies;
    for (int i = 0; i < static_cast<int>(m_sources.size()); ++i) {
        const auto& s = m_sources[i];
        if (s.role != SourceRole::Floppy) continue;
        // Floppy images after the second are lettered later, after the bare volumes.
        if (next_floppy > 'B') {
            extra_floppies.push_back(i);
            continue;
        }
        MachineDrive d;
        d.letter = next_floppy++;
        d.source = i;
        d.length_bytes = s.size_bytes;
        // Every floppy source holds exactly one volume, pushed when it was classified.
        d.facts = s.volumes.front().facts;
        d.drive_type = DRIVE_REMOVABLE;
        m_drives.push_back(std::move(d));
    }

    // Physical disks in disk-number order (the order they were added).
    std::vector<int> disks;
    for (int i = 0; i < static_cast<int>(m_sources.size()); ++i) {
        if (m_sources[i].role == SourceRole::PhysicalDisk) disks.push_back(i);
    }
    // Records which volume indexes of each disk already have a letter, so the last disk pass skips
    // them.
    std::vector<std::set<size_t>> lettered(m_sources.size());
    // The first primary of each disk: the active one when there is one, else the first.
    for (int i : disks) {
        const auto& vols = m_sources[i].volumes;
        // pick equal to the size means none yet; the first loop takes the first active primary,
        // the second the first primary: for [P, P active, L] pick is 1.
        size_t pick = vols.size();
        for (size_t v = 0; v < vols.size() && pick == vols.size(); ++v) {
            if (vols[v].primary && vols[v].active) pick = v;
        }
        for (size_t v = 0; v < vols.size() && pick == vols.size(); ++v) {
            if (vols[v].primary) pick = v;
        }
        if (pick < vols.size()) {
            take(i, &vols[pick], disk_type(m_sources[i]));
            lettered[i].insert(pick);
        }
    }
    // Then the logical drives of each disk, then the remaining primaries.
    for (int i : disks) {
        const auto& vols = m_sources[i].volumes;
        for (size_t v = 0; v < vols.size(); ++v) {
            // Logical volumes are never picked in the first pass, so all of them are lettered
            // here.
            if (!vols[v].primary) {
                take(i, &vols[v], disk_type(m_sources[i]));
                lettered[i].insert(v);
            }
        }
    }
    for (int i : disks) {
        const auto& vols = m_sources[i].volumes;
        for (size_t v = 0; v < vols.size(); ++v) {
            // Catches the primaries that were not each disk's first pick.
            if (!lettered[i].count(v)) take(i, &vols[v], disk_type(m_sources[i]));
        }
    }
    // Volumes whose disk is unknown, then floppies beyond B:.
    for (int i = 0; i < static_cast<int>(m_sources.size()); ++i) {
        if (m_sources[i].role == SourceRole::BareVolume) {
            take(i, &m_sources[i].volumes.front(), DRIVE_FIXED);
        }
    }
    for (int i : extra_floppies) take(i, &m_sources[i].volumes.front(), DRIVE_REMOVABLE);
    // CD-ROM drives.
    for (int i = 0; i < static_cast<int>(m_sources.size()); ++i) {
        if (m_sources[i].role == SourceRole::Optical) take(i, nullptr, DRIVE_CDROM);
    }
    // Folder drives last.
    for (const auto& f : m_folders) {
        if (next_hard > 'Z') break;
        MachineDrive d;
        d.letter = next_hard++;
        d.folder = f.folder;
        d.drive_type = f.drive_type;
        d.facts.serial = f.serial;
        d.facts.label = f.label;
        m_drives.push_back(std::move(d));
    }
    std::sort(m_drives.begin(), m_drives.end(),
              [](const MachineDrive& a, const MachineDrive& b) { return a.letter < b.letter; });
}

// The number >= 0 test keeps a negative query from matching sources that are not disks.
const MachineSource* Machine::PhysicalDisk(int number) const {
    for (const auto& s : m_sources) {
        if (s.physical_number == number && number >= 0) return &s;
    }
    return nullptr;
}

int Machine::PhysicalDiskCount() const {
    return static_cast<int>(std::count_if(m_sources.begin(), m_sources.end(), [](const auto& s) {
        return s.role == SourceRole::PhysicalDisk;
    }));
}

const MachineDrive* Machine::Drive(char letter) const {
    // Lookup is case-insensitive: 'd' finds D:.
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const auto& d : m_drives) {
        if (d.letter == up) return &d;
    }
    return nullptr;
}

namespace {

// The keyword of a machine-file line and, in rest, what follows it; empty for a blank or
// comment line.
std::string MachineFileKeyword(std::string line, std::string& rest) {
    // A '#' anywhere ends the line's content, even inside a path.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    const size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos) return {};
    line.erase(0, lead);
    // For "  image  disk.img # x" the keyword is "image" and rest is "disk.img"; with no gap, the
    // whole line is the keyword and rest is empty.
    const size_t gap = line.find_first_of(" \t");
    rest.clear();
    if (gap != std::string::npos) {
        rest = line.substr(gap);
        rest.erase(0, rest.find_first_not_of(" \t"));
    }
    return line.substr(0, gap);
}

// Whether a machine file says "no-devices" (false when it cannot be read: loading it then
// reports that).
bool MachineFileAsksNoDevices(const std::string& path) {
    std::ifstream in(path);
    std::string line, rest;
    // An unreadable file reads no lines, so false.
    while (std::getline(in, line))
        if (MachineFileKeyword(line, rest) == "no-devices") return true;
    return false;
}

}  // namespace

bool Machine::LoadMachineFile(const std::string& path, std::string* error, bool* no_devices) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Relative paths in the file are resolved against the file's own folder, not the working
    // directory.
    const fs::path base = fs::absolute(fs::path(path)).parent_path();
    auto resolve = [&](const std::string& p) {
        fs::path fp(p);
        return fp.is_absolute() ? fp.string() : (base / fp).string();
    };
    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        auto where = [&] { return path + ":" + std::to_string(line_number) + ": "; };
        std::string rest;
        const std::string keyword = MachineFileKeyword(line, rest);
        if (keyword.empty()) continue;
        if (keyword == "no-devices") {
            // Only reported here; BuildMachine reads this line beforehand, so the devices are left
            // out before anything is added.
            if (no_devices) *no_devices = true;
        } else if (keyword == "image" || keyword == "device") {
            if (rest.empty()) {
                if (error) *error = where() + keyword + " needs a path";
                return false;
            }
            std::string why;
            // rest is the whole remainder, so an image path may contain spaces.
            if (!AddSource(resolve(rest), false, &why)) {
                if (error) *error = where() + why;
                // Letters are assigned before returning so sources from earlier lines get drives.
                AssignDriveLetters();
                return false;
            }
        } else if (keyword == "folder") {
            // folder PATH [serial=HEX] [label=TEXT] [type=fixed|removable|ramdisk]
            std::istringstream words(rest);
            std::string folder, word;
            // The folder path is the first word, so it cannot contain spaces.
            words >> folder;
            uint32_t serial = 0, type = DRIVE_FIXED;
            std::string label;
            while (words >> word) {
                if (word.rfind("serial=", 0) == 0) {
                    // Hex digits are read up to the first non-hex character, so "serial=zz" gives
                    // 0.
                    serial = static_cast<uint32_t>(std::strtoul(word.c_str() + 7, nullptr, 16));
                } else if (word.rfind("label=", 0) == 0) {
                    label = word.substr(6);
                } else if (word == "type=fixed") {
                    type = DRIVE_FIXED;
                } else if (word == "type=removable") {
                    type = DRIVE_REMOVABLE;
                } else if (word == "type=ramdisk") {
                    type = DRIVE_RAMDISK;
                } else {
                    if (error) *error = where() + "unknown folder option " + word;
                    return false;
                }
            }
            // Checked after the options, so an unknown option is reported first.
            if (folder.empty() || !fs::is_directory(resolve(folder))) {
                if (error) *error = where() + "folder " + folder + " does not exist";
                return false;
            }
            // Folders added here get letters from the AssignDriveLetters call after the last line.
            m_folders.push_back({resolve(folder), serial, label, type});
        } else {
            if (error) *error = where() + "unknown line \"" + keyword + "\"";
            return false;
        }
    }
    AssignDriveLetters();
    return true;
}

void InstallMachine(std::shared_ptr<Machine> machine) {
    std::lock_guard lock(g_machine_mutex);
    // Earlier callers keep the machine they already hold.
    g_machine = std::move(machine);
}

std::shared_ptr<const Machine> CurrentMachine() {
    std::lock_guard lock(g_machine_mutex);
    // An empty machine is created lazily and installed for later calls.
    if (!g_machine) g_machine = std::make_shared<Machine>();
    return g_machine;
}

bool BuildMachine(const MachineOptions& options, Machine& machine, std::string* error) {
    bool ok = true;
    std::string why;
    // Keeps only the first failure's message; later images are still added, and ok stays false.
    auto note = [&](bool added) {
        if (!added && ok && error) *error = why;
        ok = ok && added;
    };
    // The host devices, when wanted, come first in disk order: whether the machine file
    // leaves them out is read from its text before anything is added.
    const bool no_devices = options.no_devices || (!options.machine_file.empty() &&
                                                   MachineFileAsksNoDevices(options.machine_file));
    // Host devices go first so they get the lowest disk numbers.
    if (!no_devices) machine.AddHostDevices();
    if (!options.machine_file.empty())
        note(machine.LoadMachineFile(options.machine_file, &why, nullptr));
    for (const std::string& image : options.images) note(machine.AddImage(image, &why));
    return ok;
}

}  // namespace platform
