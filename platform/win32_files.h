// The Windows-shaped file, device and volume calls the program is written against:
// CreateFileA on \\.\PhysicalDrive<n>, \\.\X: and host paths; ReadFile, WriteFile and the
// file pointer; the few DeviceIoControl requests the program sends; the drive-letter
// queries. Declared from their documented behaviour and served on Linux by the machine
// model (platform/machine.h).
//
// Device handles read the machine's disks with pread at 64-bit offsets and are opened
// read-only unless GENERIC_WRITE is asked for: a write to a disk or image is always explicit.
// A read past the end of a device returns TRUE with fewer bytes read (the documented end-of-
// file behaviour); callers that need whole sectors compare the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/win32_types.h"

namespace platform {

class IBlockDevice;

using UINT = uint32_t;

struct LARGE_INTEGER {
    LONGLONG QuadPart = 0;
};
struct ULARGE_INTEGER {
    ULONGLONG QuadPart = 0;
};

// Access rights, sharing, creation dispositions and flags of CreateFileA.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// SetFilePointer methods.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// GetDriveTypeA results.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// DeviceIoControl requests served on device handles.
constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
constexpr DWORD IOCTL_DISK_GET_DRIVE_LAYOUT = 0x0007400C;
constexpr DWORD IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
constexpr DWORD IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x00560000;
constexpr DWORD IOCTL_SCSI_GET_INQUIRY_DATA = 0x0004100C;
constexpr DWORD FSCTL_DISMOUNT_VOLUME = 0x00090020;

// Output layouts of the requests, as byte offsets (callers read them with the
// bounds-checked reader; nothing is cast to a struct).
//
// DISK_GEOMETRY, 24 bytes:
//   0  8  cylinders (signed 64-bit)
//   8  4  media type (MEDIA_TYPE below)
//   12 4  tracks per cylinder (heads)
//   16 4  sectors per track
//   20 4  bytes per sector
constexpr DWORD DISK_GEOMETRY_SIZE = 24;
// MEDIA_TYPE values reported.
constexpr DWORD MEDIA_F5_160_512 = 10;  // and the other floppy formats, see machine.cpp
constexpr DWORD MEDIA_REMOVABLE = 11;
constexpr DWORD MEDIA_FIXED = 12;
//
// DRIVE_LAYOUT_INFORMATION: 8-byte header then 32 bytes per partition.
//   0  4  partition count
//   4  4  disk signature (MBR bytes 440-443; 0 when the disk has no partition table)
//   8 +32 × i: PARTITION_INFORMATION
//       0  8  starting offset in bytes      8  8  length in bytes
//       16 4  hidden sectors                20 4  partition number (1-based)
//       24 1  partition type                25 1  boot indicator (1 = active)
//       26 1  recognized (FAT/NTFS type)    27 1  rewrite (0)   28 4 padding
constexpr DWORD DRIVE_LAYOUT_HEADER_SIZE = 8;
constexpr DWORD PARTITION_INFORMATION_SIZE = 32;
//
// VOLUME_DISK_EXTENTS with one extent, 32 bytes:
//   0  4  number of extents     4 4 padding
//   8  4  disk number           12 4 padding
//   16 8  starting offset in bytes on that disk
//   24 8  extent length in bytes
constexpr DWORD VOLUME_DISK_EXTENTS_SIZE = 32;
//
// SCSI_ADAPTER_BUS_INFO as returned by IOCTL_SCSI_GET_INQUIRY_DATA: every machine disk is
// the only device of its own adapter, one bus, one logical unit.
//   0  1  number of buses
//   4 +8 × bus: SCSI_BUS_DATA: 0 1 logical units, 1 1 initiator id, 4 4 inquiry-data offset
//   SCSI_INQUIRY_DATA at that offset:
//       0 1 path id, 1 1 target id, 2 1 lun, 3 1 claimed, 4 4 inquiry length,
//       8 4 offset of the next entry (0 = last), 12 … standard inquiry data (36 bytes:
//       0 peripheral type (0x00 direct access, 0x05 CD-ROM), 1 bit 7 removable,
//       8 vendor (8 characters), 16 product (16), 32 revision (4))
constexpr DWORD SCSI_INQUIRY_DATA_HEADER_SIZE = 12;
constexpr DWORD SCSI_STANDARD_INQUIRY_SIZE = 36;

// ---- Files and devices ----

// name: \\.\PhysicalDrive<n>, \\.\X: (a drive of the machine), or a host path. Device
// names accept OPEN_EXISTING only. INVALID_HANDLE_VALUE and GetLastError on failure.
HANDLE CreateFileA(const char* name, DWORD desired_access, DWORD share_mode,
                   void* security_attributes, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE template_file);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
               void* overlapped);
// The 64-bit position is distance (low part) and *distance_high (high part) when given.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position,
                      DWORD move_method);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);
// CloseHandle (platform/handle.h) closes device and file handles like every other handle.
BOOL DeviceIoControl(HANDLE device, DWORD control_code, void* in_buffer, DWORD in_size,
                     void* out_buffer, DWORD out_size, DWORD* bytes_returned, void* overlapped);

// Host files and folders (plain paths, or X:\... on a folder drive of the machine).
BOOL DeleteFileA(const char* path);
BOOL CreateDirectoryA(const char* path, void* security_attributes);
BOOL RemoveDirectoryA(const char* path);

// Gives an already opened block device a handle (tests, tools, attached images). The
// handle reads and writes it like a device handle; CloseHandle releases it.
HANDLE RegisterDeviceHandle(std::shared_ptr<IBlockDevice> device);

// Read-ahead for a device handle: length bytes at offset (counted from the handle's first
// byte, as SetFilePointerEx counts) will be read soon, and the device may start fetching
// them. Windows reads ahead by itself; here the host is told. Does nothing for other handles
// or past the handle's end.
void WillReadDevice(HANDLE handle, uint64_t offset, uint64_t length);

// ---- Drive letters ----

// Bit n set when the machine has a drive with the letter 'A' + n.
DWORD GetLogicalDrives();
// root: "X:\" (also "X:" or "x:\"). A host path (beginning with '/') reports the kind of
// the device its file system lives on: DRIVE_CDROM for an optical device of the machine,
// DRIVE_REMOVABLE for a removable one, else DRIVE_FIXED. DRIVE_NO_ROOT_DIR otherwise.
UINT GetDriveTypeA(const char* root);
// Label (trailing spaces trimmed), serial number and file-system name ("FAT12", "FAT16",
// "FAT32", "NTFS") from the volume's boot sector; the label of an NTFS volume is empty.
BOOL GetVolumeInformationA(const char* root, char* volume_name, DWORD volume_name_size,
                           DWORD* serial_number, DWORD* max_component_length,
                           DWORD* file_system_flags, char* file_system_name,
                           DWORD file_system_name_size);
// Drive letters: from the volume's file system (a host mount of it when there is one, else
// the FAT read from the device; an unmounted NTFS volume fails with ERROR_NOT_READY).
// Host paths: statvfs of the folder. Counts above 32 bits are clamped for GetDiskFreeSpaceA.
BOOL GetDiskFreeSpaceA(const char* root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                       DWORD* free_clusters, DWORD* total_clusters);
BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* free_bytes_available_to_caller,
                         ULARGE_INTEGER* total_bytes, ULARGE_INTEGER* total_free_bytes);

}  // namespace platform
