// The machine model: which disks and drives the Windows-shaped calls of win32_files.h see.
//
// A machine is built from the host's readable block devices (/sys/block) and from image
// files (the command line's --image, or a machine file). Each source is classified once, when
// it is added, from its first sector and its size:
//   - an optical device or an .iso image: a CD-ROM drive;
//   - a FAT image of a standard floppy size: a floppy (A:, then B:);
//   - an image holding a bare FAT or NTFS volume: a volume whose disk is unknown;
//   - anything else (a partition table, or nothing recognisable, as on a damaged disk): a
//     physical disk, \\.\PhysicalDrive<n>, numbered in the order added. Block devices always
//     are physical disks (a device formatted without a partition table is a disk holding one
//     volume at sector 0).
// Drive letters then follow the classic rules: floppies A: and B:; the first FAT/NTFS
// primary partition of each disk (the active one when there is one) from C:; the logical
// drives of each disk; the remaining primaries; bare volume images; CD-ROM drives; folder
// drives. Letters past Z: are not given.
//
// One machine is installed for the process (InstallMachine); the Windows-shaped calls read
// it. Until one is installed the machine is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/volume_probe.h"

namespace platform {

// The facts of a volume's boot sector, as the on-disk format library reads them.
using format::VolumeFacts;
using format::VolumeFs;

// CHS geometry as IOCTL_DISK_GET_DRIVE_GEOMETRY reports it.
struct DiskGeometry {
    uint64_t cylinders = 0;
    uint32_t media_type = 0;
    uint32_t tracks_per_cylinder = 0;
    uint32_t sectors_per_track = 0;
    uint32_t bytes_per_sector = 512;
};

// One partition of a disk's table, as the system's own partition manager sees it (the
// program's reader in disk/partition_table.h keeps its own, stricter, rules).
struct MachinePartition {
    uint64_t start_sector = 0;  // absolute on the disk
    uint64_t sector_count = 0;
    uint8_t type = 0;
    bool active = false;
    bool logical = false;  // inside an extended partition
    uint32_t number = 0;   // primaries: their slot, 1-4; logical drives from 5 in chain order
};

enum class SourceRole { PhysicalDisk, BareVolume, Floppy, Optical };

// A FAT or NTFS volume found on a source: a partition, or the whole source.
struct MachineVolume {
    uint64_t offset_bytes = 0;
    uint64_t length_bytes = 0;
    uint32_t partition_number = 0;  // 0 when the volume is the whole source
    bool primary = true;            // a primary partition or a whole source
    bool active = false;
    VolumeFacts facts;
};

// A block device or image file of the machine.
struct MachineSource {
    std::string path;  // host path of the image or the device node
    bool is_image = false;
    bool removable = false;  // sysfs "removable", or a floppy image
    SourceRole role = SourceRole::PhysicalDisk;
    int physical_number = -1;  // n of \\.\PhysicalDrive<n>; -1 when not a physical disk
    std::string vendor;        // inquiry texts: at most 8, 16 and 4 characters
    std::string product;
    std::string revision;
    uint64_t size_bytes = 0;
    DiskGeometry geometry;
    uint32_t signature = 0;  // MBR bytes 440-443 of a physical disk with a partition table
    bool has_partition_table = false;
    std::vector<MachinePartition> partitions;
    std::vector<MachineVolume> volumes;  // the FAT and NTFS volumes that get drive letters
    // Identity, to tell whether a host path lives on this source: the device number of a
    // block device, or the device and inode of an image file.
    uint64_t device_number = 0;  // st_rdev of a block device (0 for images)
    uint64_t file_device = 0;    // st_dev of an image file
    uint64_t file_inode = 0;     // st_ino of an image file

    // The model text of the inquiry data: vendor (8), product (16), revision (4), space
    // padded to 28 characters.
    std::string Model() const;
};

// A drive letter of the machine.
struct MachineDrive {
    char letter = 0;            // 'A' … 'Z'
    int source = -1;            // index into Machine::Sources(); -1 for a folder drive
    uint64_t offset_bytes = 0;  // the volume's window on its source
    uint64_t length_bytes = 0;
    uint32_t partition_number = 0;  // 0 when the volume is not a partition
    uint32_t drive_type = 0;        // DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_CDROM, DRIVE_RAMDISK
    VolumeFacts facts;
    std::string folder;  // folder drives: the host folder that serves as the drive's root
};

// Which part of the machine a host path's file system lives on (for the save checks: saving
// into the disk or drive being read is refused).
struct HostPathBacking {
    int source = -1;            // index into Sources()
    int physical_number = -1;   // the source's disk number, -1 when it is not a physical disk
    char drive_letter = 0;      // the machine drive that is that file system, 0 when none
    uint64_t offset_bytes = 0;  // where that file system lies on the source (when known)
    uint64_t length_bytes = 0;
};

class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Adds every block device under /sys/block that the process can open for reading and
    // that has a size. Devices that cannot be read are left out silently.
    void AddHostDevices();
    // Adds an image file or a block device by path. False, with a sentence in *error, when it
    // is missing, unreadable, empty or shorter than one sector.
    bool AddImage(const std::string& path, std::string* error);
    // Reads a machine file (see README: "image PATH", "device PATH", "folder PATH ...",
    // "no-devices", "# comment"). Relative paths are taken from the file's folder.
    // no_devices is set when the file asks to leave the host devices out.
    bool LoadMachineFile(const std::string& path, std::string* error, bool* no_devices = nullptr);
    // Registers a host folder as a drive (the RAM disk's temporary folder). Returns the letter
    // given, or 0 when none is left. The folder drive reports the serial and label given.
    char AddFolderDrive(const std::string& folder, uint32_t serial, const std::string& label,
                        uint32_t drive_type);

    const std::vector<MachineSource>& Sources() const { return m_sources; }
    const std::vector<MachineDrive>& Drives() const { return m_drives; }
    const MachineSource* PhysicalDisk(int number) const;
    int PhysicalDiskCount() const;
    const MachineDrive* Drive(char letter) const;  // either case

    // The machine source (and drive) that holds the file system of a host path; nullopt
    // when the path lives elsewhere (another host disk, tmpfs, a folder holding an image).
    // The path need not exist yet: its nearest existing parent folder is looked at.
    std::optional<HostPathBacking> HostPathDevice(const std::string& path) const;
    // The host folder where a drive's volume is mounted on the host, or empty.
    std::string HostMountPoint(char letter) const;

  private:
    bool AddSource(const std::string& path, bool from_scan, std::string* error);
    void AssignDriveLetters();

    std::vector<MachineSource> m_sources;
    std::vector<MachineDrive> m_drives;
    struct FolderDrive {
        std::string folder;
        uint32_t serial;
        std::string label;
        uint32_t drive_type;
    };
    std::vector<FolderDrive> m_folders;
};

// The programs' machine options (--image, --no-devices, --machine).
struct MachineOptions {
    std::vector<std::string> images;  // image files or devices, in order
    bool no_devices = false;          // leave the host's block devices out
    std::string machine_file;         // empty: none
};

// Builds the machine the options describe: the host's block devices (unless the options or
// the machine file leave them out) first in disk order, then the machine file's entries,
// then the images in order. An image that cannot be used is left out and the others are
// still added; a machine file that cannot be read adds nothing of its own. False, with the
// first reason in *error, when anything asked for was left out.
bool BuildMachine(const MachineOptions& options, Machine& machine, std::string* error);

// The machine the Windows-shaped calls see. Installing replaces it for later calls; handles
// already open keep their devices.
void InstallMachine(std::shared_ptr<Machine> machine);
std::shared_ptr<const Machine> CurrentMachine();

}  // namespace platform
