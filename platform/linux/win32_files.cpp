// CreateFileA and friends over the machine model: device handles on the machine's disks and
// drives, and ordinary file handles on host paths.
#include "platform/win32_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/block_device.h"
#include "platform/machine.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// A PhysicalDisk handle comes from "\\.\PhysicalDriveN", a Volume from "\\.\X:", and an Attached
// one from RegisterDeviceHandle. DeviceOf exposes the first two as flags.
enum class DeviceKind { PhysicalDisk, Volume, Attached };

// One object serves both handle kinds. A non-null device marks a device handle, which uses the
// window fields and position; otherwise fd is the open host file.
struct FileHandleObject : HandleObject {
    // Device handles.
    std::shared_ptr<IBlockDevice> device;
    DeviceKind kind = DeviceKind::Attached;
    // The handle sees only bytes window_offset to window_offset + window_length of its device. Its
    // position is relative to window_offset, so position p reads device byte window_offset + p.
    uint64_t window_offset = 0;
    uint64_t window_length = 0;
    uint64_t position = 0;
    // Holding the model keeps source valid as an index into this model's Sources() for the
    // handle's whole life.
    std::shared_ptr<const Machine> machine;
    int source = -1;
    char letter = 0;
    // File handles.
    int fd = -1;
    // This holds the host path to unlink when the object is destroyed, after its fd is closed.
    std::string delete_on_close;

    bool IsDevice() const { return device != nullptr; }
    ~FileHandleObject() override {
        if (fd >= 0) ::close(fd);
        if (!delete_on_close.empty()) ::unlink(delete_on_close.c_str());
    }
};

HANDLE Register(std::unique_ptr<FileHandleObject> object) {
    return NewHandle(std::move(object));
}

// Any handle that is not a file object sets ERROR_INVALID_HANDLE. Callers then only return.
FileHandleObject* Lookup(HANDLE h) {
    auto* object = HandleAs<FileHandleObject>(h);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// A few errno values get their own codes: EEXIST, from CREATE_NEW on an existing file, gives
// ERROR_FILE_EXISTS. The rest use the general mapping.
DWORD ErrnoToError(int e) {
    switch (e) {
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EIO:
            return ERROR_READ_FAULT;
        default:
            return ErrorFromErrno(e);
    }
}

// Letters are compared case-insensitively, so "physicaldrive0" matches "PhysicalDrive".
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

HANDLE OpenDevice(const std::string& name, DWORD access, DWORD disposition) {
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto machine = CurrentMachine();
    // CreateFileA sends only names beginning with the four characters "\\.\" here, so rest is what
    // follows them.
    const std::string rest = name.substr(4);
    auto object = std::make_unique<FileHandleObject>();
    object->machine = machine;
    const MachineSource* source = nullptr;
    if (StartsWithNoCase(rest, "PhysicalDrive")) {
        // One to three decimal digits must follow the 13-character prefix: "PhysicalDrive12" gives
        // disk 12, while "PhysicalDrive" and "PhysicalDrive1a" give ERROR_FILE_NOT_FOUND.
        std::string digits = rest.substr(13);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c); })) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        source = machine->PhysicalDisk(std::stoi(digits));
        if (!source) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        object->kind = DeviceKind::PhysicalDisk;
        object->window_offset = 0;
        object->window_length = source->size_bytes;
    } else if (rest.size() == 2 && rest[1] == ':' &&
               std::isalpha(static_cast<unsigned char>(rest[0]))) {
        const MachineDrive* drive = machine->Drive(rest[0]);
        if (!drive) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (drive->source < 0) {
            // A folder drive has no device below it.
            SetLastError(ERROR_NOT_SUPPORTED);
            return INVALID_HANDLE_VALUE;
        }
        source = &machine->Sources()[drive->source];
        object->kind = DeviceKind::Volume;
        object->letter = drive->letter;
        // The volume's window is the drive's own span within its source.
        object->window_offset = drive->offset_bytes;
        object->window_length = drive->length_bytes;
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Both branches point source into Sources(), so the pointer difference is its index.
    object->source = static_cast<int>(source - machine->Sources().data());
    // Read-only unless a write was asked for: a write to a disk is always explicit.
    auto device = FileBlockDevice::Open(source->path, (access & GENERIC_WRITE) != 0);
    // When the source cannot be opened, the errno from the open is mapped and no handle is made.
    if (!device) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    object->device = std::move(device);
    SetLastError(ERROR_SUCCESS);
    return Register(std::move(object));
}

HANDLE OpenHostFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    // Access 0 opens read-only. O_CLOEXEC keeps the descriptor from passing into child programs.
    int oflags = O_CLOEXEC;
    const bool want_read = access & GENERIC_READ;
    const bool want_write = access & GENERIC_WRITE;
    oflags |= want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            oflags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            oflags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            oflags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            oflags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    // Truncating without write access is refused before the file is touched.
    if ((oflags & O_TRUNC) && !want_write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // The stat taken before the open records whether the file already existed, for the
    // ERROR_ALREADY_EXISTS report, and refuses folders with ERROR_ACCESS_DENIED.
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The mode 0644 applies only when O_CREAT actually creates the file.
    int fd = ::open(path.c_str(), oflags, 0644);
    if (fd < 0) {
        SetLastError(ErrnoToError(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<FileHandleObject>();
    object->fd = fd;
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) object->delete_on_close = path;
    // Documented: CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and say so.
    SetLastError((existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return Register(std::move(object));
}

// A device handle keeps its own position and may move past the window end, after which reads
// return 0 bytes and writes fail. A negative or overflowing result gives ERROR_NEGATIVE_SEEK and
// leaves the position as it was: at 100, FILE_CURRENT by -200 fails.
bool Seek(FileHandleObject& h, int64_t distance, DWORD method, uint64_t* out) {
    int64_t base = 0;
    if (h.IsDevice()) {
        if (method == FILE_BEGIN) {
            base = 0;
        } else if (method == FILE_CURRENT) {
            base = static_cast<int64_t>(h.position);
        } else if (method == FILE_END) {
            base = static_cast<int64_t>(h.window_length);
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        if ((distance < 0 && base + distance < 0) ||
            (distance > 0 && base > INT64_MAX - distance)) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return false;
        }
        h.position = static_cast<uint64_t>(base + distance);
        *out = h.position;
        return true;
    }
    // whence is worked out before method is checked, but an invalid method returns before lseek
    // runs.
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    off_t pos = ::lseek(h.fd, static_cast<off_t>(distance), whence);
    if (pos < 0) {
        // EINVAL from lseek, such as a move before offset 0, is reported as ERROR_NEGATIVE_SEEK.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToError(errno));
        return false;
    }
    *out = static_cast<uint64_t>(pos);
    return true;
}

}  // namespace

namespace internal {
// These wrappers give the other platform files this file's error setting and errno mapping.
void SetError(DWORD error) {
    SetLastError(error);
}
DWORD ErrnoError(int e) {
    return ErrnoToError(e);
}
}  // namespace internal

HANDLE CreateFileA(const char* name, DWORD desired_access, DWORD /*share_mode*/,
                   void* /*security_attributes*/, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE /*template_file*/) {
    // The share mode, security attributes and template are ignored.
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::string text(name);
    if (text.rfind("\\\\.\\", 0) == 0)
        return OpenDevice(text, desired_access, creation_disposition);
    // A drive path that HostPathFor refuses, unmounted or using "..", gives ERROR_PATH_NOT_FOUND.
    std::string host = internal::HostPathFor(text);
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return OpenHostFile(host, desired_access, creation_disposition, flags_and_attributes);
}

// The window covers the whole device, with no machine, source -1 and letter 0. DeviceIoControl
// therefore synthesizes geometry for it and refuses its layout.
HANDLE RegisterDeviceHandle(std::shared_ptr<IBlockDevice> device) {
    if (!device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<FileHandleObject>();
    object->kind = DeviceKind::Attached;
    object->window_length = device->SizeBytes();
    object->device = std::move(device);
    return Register(std::move(object));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes_to_read, DWORD* bytes_read,
              void* /*overlapped*/) {
    if (bytes_read) *bytes_read = 0;
    auto h = Lookup(file);
    if (!h) return FALSE_;
    if (bytes_to_read != 0 && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    if (h->IsDevice()) {
        // At or past the end nothing is read, and that is success with 0 bytes.
        uint64_t left = h->position < h->window_length ? h->window_length - h->position : 0;
        // A read is cut at the window end: with length 1000 and position 900, a 512-byte read
        // returns 100 and leaves the position at 1000.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, bytes_to_read));
        if (n && !h->device->ReadAt(h->window_offset + h->position, buffer, n)) {
            SetLastError(ERROR_READ_FAULT);
            return FALSE_;
        }
        h->position += n;
        if (bytes_read) *bytes_read = static_cast<DWORD>(n);
        SetLastError(ERROR_SUCCESS);
        return TRUE_;
    }
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // The loop reads until the count is met, the file ends or an error occurs, retrying EINTR. An
    // error still reports the bytes already read.
    while (done < bytes_to_read) {
        ssize_t n = ::read(h->fd, out + done, bytes_to_read - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(ErrnoToError(errno));
            if (bytes_read) *bytes_read = static_cast<DWORD>(done);
            return FALSE_;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (bytes_read) *bytes_read = static_cast<DWORD>(done);
    SetLastError(ERROR_SUCCESS);
    return TRUE_;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytes_to_write, DWORD* bytes_written,
               void* /*overlapped*/) {
    if (bytes_written) *bytes_written = 0;
    auto h = Lookup(file);
    if (!h) return FALSE_;
    if (bytes_to_write != 0 && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    // A device write must fit wholly inside the window: with length 1000 and position 900, writing
    // 200 fails with ERROR_SECTOR_NOT_FOUND and writes nothing.
    if (h->IsDevice()) {
        if (!h->device->Writable()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE_;
        }
        // A write that would pass the end of the device or volume writes nothing.
        if (h->position > h->window_length || h->window_length - h->position < bytes_to_write) {
            SetLastError(ERROR_SECTOR_NOT_FOUND);
            return FALSE_;
        }
        if (bytes_to_write &&
            !h->device->WriteAt(h->window_offset + h->position, buffer, bytes_to_write)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE_;
        }
        h->position += bytes_to_write;
        if (bytes_written) *bytes_written = bytes_to_write;
        SetLastError(ERROR_SUCCESS);
        return TRUE_;
    }
    size_t done = 0;
    auto* in = static_cast<const uint8_t*>(buffer);
    while (done < bytes_to_write) {
        ssize_t n = ::write(h->fd, in + done, bytes_to_write - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is reported as ERROR_DISK_FULL, so the loop cannot spin forever.
        if (n <= 0) {
            SetLastError(n < 0 ? ErrnoToError(errno) : ERROR_DISK_FULL);
            if (bytes_written) *bytes_written = static_cast<DWORD>(done);
            return FALSE_;
        }
        done += static_cast<size_t>(n);
    }
    if (bytes_written) *bytes_written = static_cast<DWORD>(done);
    SetLastError(ERROR_SUCCESS);
    return TRUE_;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method) {
    auto h = Lookup(file);
    if (!h) return INVALID_SET_FILE_POINTER;
    // With distance_high, the move is high:low with low taken unsigned: high 1 and low 0 give
    // 4294967296, and both -1 give -1. Without it, distance is sign-extended.
    int64_t move = distance_high
                       ? static_cast<int64_t>(
                             (static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                             static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    uint64_t pos = 0;
    if (!Seek(*h, move, move_method, &pos)) return INVALID_SET_FILE_POINTER;
    // The low half is returned and the high half written back. Because a low half of 0xFFFFFFFF
    // equals INVALID_SET_FILE_POINTER, ERROR_SUCCESS is set so callers can tell the two apart.
    if (distance_high) *distance_high = static_cast<LONG>(pos >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* new_position,
                      DWORD move_method) {
    auto h = Lookup(file);
    if (!h) return FALSE_;
    uint64_t pos = 0;
    if (!Seek(*h, distance.QuadPart, move_method, &pos)) return FALSE_;
    if (new_position) new_position->QuadPart = static_cast<LONGLONG>(pos);
    SetLastError(ERROR_SUCCESS);
    return TRUE_;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    auto h = Lookup(file);
    if (!h || !size) return FALSE_;
    // A device's size is its window length, not the size of the whole device.
    if (h->IsDevice()) {
        size->QuadPart = static_cast<LONGLONG>(h->window_length);
        return TRUE_;
    }
    struct stat st {};
    if (::fstat(h->fd, &st) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE_;
    }
    size->QuadPart = st.st_size;
    return TRUE_;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto h = Lookup(file);
    if (!h) return FALSE_;
    // Only host files are synced. Device handles keep fd at -1 and return TRUE without flushing.
    if (h->fd >= 0 && ::fsync(h->fd) != 0) {
        SetLastError(ErrnoToError(errno));
        return FALSE_;
    }
    return TRUE_;
}

void WillReadDevice(HANDLE handle, uint64_t offset, uint64_t length) {
    auto h = Lookup(handle);
    // A hint for a non-device handle, or one starting at or past the window end, is dropped.
    // Otherwise the length is cut to the window, and the offset is moved by window_offset.
    if (!h || !h->IsDevice() || !h->device || offset >= h->window_length) return;
    h->device->WillRead(h->window_offset + offset, std::min(length, h->window_length - offset));
}

namespace internal {

bool DeviceOf(HANDLE handle, DeviceHandleFacts* facts) {
    auto h = Lookup(handle);
    if (!h) return false;
    // Host-file handles have no device, so device requests on them fail with
    // ERROR_INVALID_FUNCTION.
    if (!h->IsDevice()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    facts->machine = h->machine;
    facts->source = h->source;
    facts->letter = h->letter;
    facts->is_volume = h->kind == DeviceKind::Volume;
    facts->is_physical_disk = h->kind == DeviceKind::PhysicalDisk;
    facts->window_offset = h->window_offset;
    facts->window_length = h->window_length;
    facts->device = h->device;
    return true;
}

}  // namespace internal

}  // namespace platform
