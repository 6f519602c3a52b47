// DeviceIoControl: the disk, volume and SCSI requests the program sends, answered from the
// machine model. Outputs are written byte by byte at the offsets of win32_files.h.
#include <cstring>
#include <vector>

#include "platform/block_device.h"
#include "platform/machine.h"
#include "platform/win32_files.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

void Put8(uint8_t* out, size_t at, uint8_t v) {
    out[at] = v;
}
void Put32(uint8_t* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* out, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Fills exactly width bytes. Shorter text is padded with spaces and longer text is cut, with no
// terminator written. For example, "ABC" at width 8 becomes "ABC" followed by five spaces.
void PutText(uint8_t* out, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? text[i] : ' ';
}

// Records the error and returns FALSE_, so a helper can fail in a single return statement.
BOOL Fail(DWORD error) {
    internal::SetError(error);
    return FALSE_;
}

// A handle with a source takes the geometry stored in the model. An attached device (source -1)
// gets 255 tracks and 63 sectors, with cylinders = bytes / 512 / 16065 rounded down: 1073741824
// bytes gives 2097152 sectors, and 2097152 / 16065 = 130 cylinders. Any field not set here keeps
// the DiskGeometry default.
DiskGeometry GeometryOf(const internal::DeviceHandleFacts& f) {
    if (f.source >= 0) return f.machine->Sources()[f.source].geometry;
    DiskGeometry g;
    g.tracks_per_cylinder = 255;
    g.sectors_per_track = 63;
    g.cylinders = f.window_length / 512 / (255 * 63);
    g.media_type = MEDIA_FIXED;
    return g;
}

BOOL Geometry(const internal::DeviceHandleFacts& f, uint8_t* out, DWORD out_size, DWORD* returned) {
    // Nothing is written when the buffer is missing or short. On success the layout is cylinders
    // as 64 bits at 0, then four 32-bit fields at 8, 12, 16 and 20.
    if (!out || out_size < DISK_GEOMETRY_SIZE) return Fail(ERROR_INSUFFICIENT_BUFFER);
    DiskGeometry g = GeometryOf(f);
    Put64(out, 0, g.cylinders);
    Put32(out, 8, g.media_type);
    Put32(out, 12, g.tracks_per_cylinder);
    Put32(out, 16, g.sectors_per_track);
    Put32(out, 20, g.bytes_per_sector);
    *returned = DISK_GEOMETRY_SIZE;
    return TRUE_;
}

// The layout of the disk the handle lies on (a volume handle answers for its disk).
BOOL Layout(const internal::DeviceHandleFacts& f, uint8_t* out, DWORD out_size, DWORD* returned) {
    // Attached devices have no source, so they have no partition table to report.
    if (f.source < 0) return Fail(ERROR_INVALID_FUNCTION);
    const MachineSource& s = f.machine->Sources()[f.source];
    if (s.role != SourceRole::PhysicalDisk) return Fail(ERROR_INVALID_FUNCTION);
    // The size is the header plus one fixed entry per partition, so a disk with no partitions
    // answers with just the header and a count of 0.
    const size_t need = DRIVE_LAYOUT_HEADER_SIZE + s.partitions.size() * PARTITION_INFORMATION_SIZE;
    if (!out || out_size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Zeroing first leaves every byte not written below, inside and between entries, at 0.
    std::memset(out, 0, need);
    Put32(out, 0, static_cast<uint32_t>(s.partitions.size()));
    Put32(out, 4, s.signature);
    size_t at = DRIVE_LAYOUT_HEADER_SIZE;
    for (const auto& p : s.partitions) {
        // Offsets and lengths are converted with a fixed 512 bytes per sector: start_sector 2048
        // gives 1048576.
        Put64(out, at + 0, p.start_sector * 512);
        Put64(out, at + 8, p.sector_count * 512);
        Put32(out, at + 16, static_cast<uint32_t>(p.start_sector));
        Put32(out, at + 20, p.number);
        Put8(out, at + 24, p.type);
        Put8(out, at + 25, p.active ? 1 : 0);
        // Byte 26 is 1 only for the seven type codes listed, and 0 for every other type.
        Put8(out, at + 26,
             (p.type == 0x01 || p.type == 0x04 || p.type == 0x06 || p.type == 0x07 ||
              p.type == 0x0B || p.type == 0x0C || p.type == 0x0E)
                 ? 1
                 : 0);
        at += PARTITION_INFORMATION_SIZE;
    }
    *returned = static_cast<DWORD>(need);
    return TRUE_;
}

BOOL Extents(const internal::DeviceHandleFacts& f, uint8_t* out, DWORD out_size, DWORD* returned) {
    // Only drive-letter volume handles that have a source reach the extent lookup. Disk and
    // attached handles fail here.
    if (!f.is_volume || f.source < 0) return Fail(ERROR_INVALID_FUNCTION);
    const MachineSource& s = f.machine->Sources()[f.source];
    // Only a volume on a physical disk has an extent on a numbered disk.
    if (s.physical_number < 0) return Fail(ERROR_INVALID_FUNCTION);
    if (!out || out_size < VOLUME_DISK_EXTENTS_SIZE) return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The answer is a single extent: count 1 at 0, disk number at 8, start at 16 and length at 24.
    // Bytes 4..7 stay 0 from the memset.
    std::memset(out, 0, VOLUME_DISK_EXTENTS_SIZE);
    Put32(out, 0, 1);
    Put32(out, 8, static_cast<uint32_t>(s.physical_number));
    Put64(out, 16, f.window_offset);
    Put64(out, 24, f.window_length);
    *returned = VOLUME_DISK_EXTENTS_SIZE;
    return TRUE_;
}

// One adapter, one bus, one logical unit: the disk itself.
BOOL Inquiry(const internal::DeviceHandleFacts& f, uint8_t* out, DWORD out_size, DWORD* returned) {
    if (f.source < 0) return Fail(ERROR_INVALID_FUNCTION);
    const MachineSource& s = f.machine->Sources()[f.source];
    // The output is a 12-byte bus block, then one inquiry-data entry at offset 12 holding its
    // header, then the standard inquiry bytes. That makes need = 12 + header + inquiry size.
    constexpr size_t bus_info = 4 + 8;  // header and one SCSI_BUS_DATA
    constexpr size_t entry = bus_info;
    constexpr size_t need = entry + SCSI_INQUIRY_DATA_HEADER_SIZE + SCSI_STANDARD_INQUIRY_SIZE;
    if (!out || out_size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(out, 0, need);
    Put8(out, 0, 1);                              // buses
    Put8(out, 4, 1);                              // logical units on bus 0
    Put32(out, 8, static_cast<uint32_t>(entry));  // inquiry-data offset of bus 0
    Put8(out, entry + 3, 1);                      // claimed by the disk class
    Put32(out, entry + 4, SCSI_STANDARD_INQUIRY_SIZE);
    // A next-entry offset of 0 ends the entry chain after this single logical unit.
    Put32(out, entry + 8, 0);  // last entry
    const size_t inq = entry + SCSI_INQUIRY_DATA_HEADER_SIZE;
    // The peripheral device type byte is 0x05 for an optical source and 0x00 otherwise. Bit 0x80
    // of byte 1 marks removable media.
    Put8(out, inq + 0, s.role == SourceRole::Optical ? 0x05 : 0x00);
    Put8(out, inq + 1, s.removable ? 0x80 : 0x00);
    // Byte 4 counts the inquiry bytes that follow the first five, as in a standard SCSI inquiry.
    Put8(out, inq + 4, SCSI_STANDARD_INQUIRY_SIZE - 5);
    // Vendor, product and revision fill fixed 8-, 16- and 4-byte fields, space-padded by PutText.
    PutText(out, inq + 8, s.vendor, 8);
    PutText(out, inq + 16, s.product, 16);
    PutText(out, inq + 32, s.revision, 4);
    *returned = static_cast<DWORD>(need);
    return TRUE_;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD control_code, void* /*in_buffer*/, DWORD /*in_size*/,
                     void* out_buffer, DWORD out_size, DWORD* bytes_returned,
                     void* /*overlapped*/) {
    // When the caller passes no count pointer, a local one is used, so helpers may always write
    // the count. It is zeroed first so every failure reports 0 bytes.
    DWORD ignored = 0;
    DWORD* returned = bytes_returned ? bytes_returned : &ignored;
    *returned = 0;
    internal::DeviceHandleFacts f;
    // DeviceOf fails, with the error already set, for an unknown handle or for a handle on a host
    // file.
    if (!internal::DeviceOf(device, &f)) return FALSE_;
    auto* out = static_cast<uint8_t*>(out_buffer);
    BOOL ok = FALSE_;
    switch (control_code) {
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            ok = Geometry(f, out, out_size, returned);
            break;
        case IOCTL_DISK_GET_DRIVE_LAYOUT:
            ok = Layout(f, out, out_size, returned);
            break;
        case IOCTL_DISK_GET_LENGTH_INFO:
            // The length is the handle's window: the whole source for a disk handle, the volume's
            // span for a drive handle.
            if (!out || out_size < 8) return Fail(ERROR_INSUFFICIENT_BUFFER);
            Put64(out, 0, f.window_length);
            *returned = 8;
            ok = TRUE_;
            break;
        case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
            ok = Extents(f, out, out_size, returned);
            break;
        case IOCTL_SCSI_GET_INQUIRY_DATA:
            // Only PhysicalDrive handles answer the inquiry. Volume handles fail even though they
            // carry a source.
            if (!f.is_physical_disk) return Fail(ERROR_INVALID_FUNCTION);
            ok = Inquiry(f, out, out_size, returned);
            break;
        case FSCTL_DISMOUNT_VOLUME:
            // Nothing of ours is mounted from the device; a dismount has nothing to do.
            if (!f.is_volume) return Fail(ERROR_INVALID_FUNCTION);
            ok = TRUE_;
            break;
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
    // ERROR_SUCCESS is set only on success; each failing path has already set its own error.
    if (ok) internal::SetError(ERROR_SUCCESS);
    return ok;
}

}  // namespace platform
