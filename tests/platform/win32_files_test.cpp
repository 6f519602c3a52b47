// The Windows-shaped calls over an installed machine: device names, reads and writes, the
// file pointer, the DeviceIoControl requests and the drive queries.
#include "platform/win32_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

#include "format/byte_reader.h"
#include "platform/machine.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string Fx(const std::string& name) {
    return testsupport::Fixture("machine_disks") + "/" + name;
}

// mbr.img (disk 0: C: FAT16, D: FAT12, E: NTFS, F: FAT32), bare.img (G:), floppy.img (A:).
void InstallFixtureMachine(const std::vector<std::string>& extra = {}) {
    // The fixture comment above gives the drive letters: mbr.img gives C: to F:, bare.img gives G:
    // and floppy.img gives A:.
    auto m = std::make_shared<Machine>();
    std::string error;
    for (const auto& p :
         std::vector<std::string>{Fx("mbr.img"), Fx("bare.img"), Fx("floppy.img")}) {
        // A fatal assertion here returns only from this helper, not from the test that called it.
        ASSERT_TRUE(m->AddImage(p, &error)) << error;
    }
    for (const auto& p : extra) ASSERT_TRUE(m->AddImage(p, &error)) << error;
    InstallMachine(std::move(m));
}

// Opens an existing device or file, sharing reads and writes; OPEN_EXISTING makes a name that does
// not exist fail instead of being created.
HANDLE Open(const std::string& name, DWORD access = GENERIC_READ) {
    return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, 0);
}

// Sends a request with no input buffer. On success the result is cut to the byte count the call
// reported, and on failure it is emptied, so size checks show how much was filled. The optional ok
// receives the call's own result.
std::vector<uint8_t> Ioctl(HANDLE h, DWORD code, DWORD size, BOOL* ok = nullptr) {
    std::vector<uint8_t> out(size);
    DWORD returned = 0;
    BOOL r = DeviceIoControl(h, code, nullptr, 0, out.data(), size, &returned, nullptr);
    if (ok) *ok = r;
    out.resize(r ? returned : 0);
    return out;
}

TEST(Win32Drives, LettersTypesAndVolumeFacts) {
    InstallFixtureMachine();
    // Bit 0 is A:, bit 1 (B:) is clear, and bits 2 to 6 are C: to G:.
    EXPECT_EQ(GetLogicalDrives(), 0b1111101u) << "A: and C: to G:";
    struct Case {
        const char* root;
        UINT type;
        const char* fs;
        const char* label;
        DWORD serial;  // 0: not checked (mkntfs picks its own)
    };
    // The roots are spelled in several ways (lower case, no slash, a forward slash) and each must
    // name the same volume.
    const Case cases[] = {
        {"A:\\", DRIVE_REMOVABLE, "FAT12", "FLOPPY", 0x9999aaaa},
        {"c:\\", DRIVE_FIXED, "FAT16", "PRIMARY", 0x11112222},
        {"D:", DRIVE_FIXED, "FAT12", "LOGICALONE", 0x55556666},
        {"E:\\", DRIVE_FIXED, "NTFS", "", 0},
        {"F:/", DRIVE_FIXED, "FAT32", "THIRTYTWO", 0x33334444},
        {"G:\\", DRIVE_FIXED, "FAT16", "BAREVOL", 0x77778888},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(GetDriveTypeA(c.root), c.type);
        char label[32] = {}, fs_name[16] = {};
        DWORD serial = 0;
        ASSERT_TRUE(GetVolumeInformationA(c.root, label, sizeof label, &serial, nullptr, nullptr,
                                          fs_name, sizeof fs_name));
        EXPECT_STREQ(fs_name, c.fs);
        EXPECT_STREQ(label, c.label);
        if (c.serial) {
            EXPECT_EQ(serial, c.serial);
        }
    }
    EXPECT_EQ(GetDriveTypeA("B:\\"), DRIVE_NO_ROOT_DIR);
    // Only a bare drive root is known to the drive table; a deeper path is not.
    EXPECT_EQ(GetDriveTypeA("C:\\Windows"), DRIVE_NO_ROOT_DIR) << "not a root";
    EXPECT_FALSE(GetVolumeInformationA("Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    // A host path outside the drive letters is still given a drive type.
    EXPECT_EQ(GetDriveTypeA("/"), DRIVE_FIXED) << "a host folder reports its device's kind";
}

// The free space of an unmounted FAT volume is counted from its FAT; mtools reads the same
// volume independently.
TEST(Win32Drives, FreeSpaceOfFatVolumesAgreesWithMtools) {
    InstallFixtureMachine();
    // The free-space arithmetic is still checked against mtools, so without mdir the test cannot
    // judge it.
    if (!testsupport::HaveTool("mdir")) GTEST_SKIP() << "mtools missing";
    for (auto [root, image] :
         {std::pair{"G:\\", Fx("bare.img")}, std::pair{"A:\\", Fx("floppy.img")}}) {
        SCOPED_TRACE(root);
        DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
        ASSERT_TRUE(GetDiskFreeSpaceA(root, &spc, &bps, &free_clusters, &total));
        std::string listing;
        // MTOOLS_SKIP_CHECK=1 keeps mtools from refusing an image over its sanity checks.
        ASSERT_EQ(
            testsupport::RunCommand("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' ::/", &listing),
            0);
        std::smatch m;
        // Spaces are dropped so that a count printed with grouping spaces matches as a single
        // number.
        std::string flat = std::regex_replace(listing, std::regex(" "), "");
        ASSERT_TRUE(std::regex_search(flat, m, std::regex("([0-9]+)bytesfree"))) << listing;
        // The product is widened to 64 bits first, because clusters × sectors × bytes can exceed a
        // DWORD.
        EXPECT_EQ(uint64_t{free_clusters} * spc * bps, std::stoull(m[1])) << listing;
        ULARGE_INTEGER caller, all, free_bytes;
        ASSERT_TRUE(GetDiskFreeSpaceExA(root, &caller, &all, &free_bytes));
        EXPECT_EQ(free_bytes.QuadPart, uint64_t{free_clusters} * spc * bps);
        EXPECT_EQ(all.QuadPart, uint64_t{total} * spc * bps);
    }
    // E: is the NTFS volume. Only FAT volumes get a free count taken from their allocation table.
    EXPECT_FALSE(GetDiskFreeSpaceA("E:\\", nullptr, nullptr, nullptr, nullptr))
        << "an unmounted NTFS volume has no free count to give";
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST(Win32Devices, RequestsAnswerFromTheMachine) {
    InstallFixtureMachine();
    HANDLE disk = Open("\\\\.\\PhysicalDrive0");
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    // DISK_GEOMETRY is 24 bytes: cylinders (8), media type (4), tracks per cylinder (4), sectors
    // per track (4) and bytes per sector (4).
    auto g = Ioctl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, 24);
    ASSERT_EQ(g.size(), 24u);
    // Cylinders are the truncated quotient: 106496 / (255 × 63 = 16065) gives 6, and the remainder
    // is dropped.
    EXPECT_EQ(format::Le64(g, 0), 106496u / (255 * 63));
    EXPECT_EQ(format::Le32(g, 8), MEDIA_FIXED);
    EXPECT_EQ(format::Le32(g, 12), 255u);
    EXPECT_EQ(format::Le32(g, 16), 63u);
    EXPECT_EQ(format::Le32(g, 20), 512u);

    // 3336 = 8 + 104 × 32, which is a header of count and disk signature plus 104 partition
    // entries of 32 bytes each.
    auto layout = Ioctl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, 3336);
    ASSERT_GE(layout.size(), 8u + 4 * 32);
    EXPECT_EQ(format::Le32(layout, 0), 4u);
    EXPECT_EQ(format::Le32(layout, 4), 0x1234abcdu) << "MBR bytes 440-443";
    EXPECT_EQ(format::Le64(layout, 8), 2048u * 512) << "first partition's starting offset";
    // PartitionType sits at byte 24 of the first entry, after two 8-byte fields and two 4-byte
    // fields. 0x06 is the MBR type for FAT16, matching C:.
    EXPECT_EQ(format::Le8(layout, 8 + 24), 0x06);
    // The flag starts true so that the failing call must visibly clear it.
    BOOL ok = TRUE_;
    // 20 bytes cannot hold the 8-byte header plus even one 32-byte entry.
    Ioctl(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, 20, &ok);
    EXPECT_FALSE(ok) << "too small a buffer";
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // SCSI_ADAPTER_BUS_INFO → SCSI_BUS_DATA → SCSI_INQUIRY_DATA → inquiry bytes.
    auto inq = Ioctl(disk, IOCTL_SCSI_GET_INQUIRY_DATA, 2048);
    // Byte 0 is the bus count. The first bus record begins at 4, and its inquiry-data offset sits
    // at 8.
    ASSERT_GE(inq.size(), 4u);
    EXPECT_EQ(format::Le8(inq, 0), 1);
    const uint32_t entry = format::Le32(inq, 8);
    // An inquiry entry has a 12-byte header (ids, length, next offset), followed by the standard
    // 36 inquiry bytes.
    ASSERT_LE(entry + 12 + 36, inq.size());
    EXPECT_EQ(format::Le32(inq, entry + 8), 0u) << "the only entry";
    EXPECT_EQ(format::Le8(inq, entry + 12), 0x00) << "direct-access device";
    // Inquiry bytes 8 to 35 are the space-padded vendor (8), product (16) and revision (4).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inq.data() + entry + 12 + 8), 28),
              "Image   mbr                 ");
    Ioctl(disk, FSCTL_DISMOUNT_VOLUME, 0, &ok);
    EXPECT_FALSE(ok) << "a disk is not a volume";
    EXPECT_TRUE(CloseHandle(disk));
    // A handle closed once is no longer valid.
    EXPECT_FALSE(CloseHandle(disk));

    HANDLE d = Open("\\\\.\\d:");
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    // VOLUME_DISK_EXTENTS: the count, then padding, then one extent made of disk number at 8,
    // starting offset at 16 and length at 24.
    auto ext = Ioctl(d, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 32);
    ASSERT_EQ(ext.size(), 32u);
    EXPECT_EQ(format::Le32(ext, 0), 1u);
    EXPECT_EQ(format::Le32(ext, 8), 0u);
    // D: starts at sector 16384 of disk 0 and spans 4096 sectors.
    EXPECT_EQ(format::Le64(ext, 16), 16384u * 512);
    EXPECT_EQ(format::Le64(ext, 24), 4096u * 512);
    EXPECT_EQ(format::Le32(Ioctl(d, IOCTL_DISK_GET_DRIVE_LAYOUT, 3336), 4), 0x1234abcdu)
        << "a volume answers with its disk's layout";
    Ioctl(d, FSCTL_DISMOUNT_VOLUME, 0, &ok);
    // Unlike the whole disk handle above, a volume handle accepts the dismount request.
    EXPECT_TRUE(ok);
    CloseHandle(d);

    HANDLE a = Open("\\\\.\\A:");
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    auto fg = Ioctl(a, IOCTL_DISK_GET_DRIVE_GEOMETRY, 24);
    // 80 cylinders × 2 heads × 18 sectors = 2880 sectors of 512 bytes, which is 1474560 bytes, the
    // size checked in the write test.
    EXPECT_EQ(format::Le64(fg, 0), 80u);
    EXPECT_EQ(format::Le32(fg, 12), 2u);
    EXPECT_EQ(format::Le32(fg, 16), 18u);
    Ioctl(a, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, 32, &ok);
    EXPECT_FALSE(ok) << "a floppy lies on no numbered disk";
    CloseHandle(a);

    // These cover a disk number beyond the one disk, a missing number, an unassigned letter and a
    // non-digit number.
    for (const char* bad :
         {"\\\\.\\PhysicalDrive1", "\\\\.\\PhysicalDrive", "\\\\.\\Q:", "\\\\.\\PhysicalDriveX"}) {
        EXPECT_EQ(Open(bad), INVALID_HANDLE_VALUE) << bad;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << bad;
    }
}

TEST(Win32Files, DevicesAreReadOnlyUnlessAWriteIsAsked) {
    const std::string dir = testsupport::ScratchDir("write");
    // Writes go to a copy, so the shared fixture stays intact for the other tests.
    fs::copy_file(Fx("floppy.img"), dir + "/copy.img");
    auto m = std::make_shared<Machine>();
    std::string error;
    ASSERT_TRUE(m->AddImage(dir + "/copy.img", &error)) << error;
    InstallMachine(m);

    std::vector<uint8_t> sector(512, 0xA5), back(512);
    DWORD n = 0;
    HANDLE ro = Open("\\\\.\\A:");
    ASSERT_NE(ro, INVALID_HANDLE_VALUE);
    // Open defaults to GENERIC_READ, so a write is refused even though the device exists.
    EXPECT_FALSE(WriteFile(ro, sector.data(), 512, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(ro);
    // The refused write left no trace in the image.
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "/copy.img"),
              testsupport::ReadFileBytes(Fx("floppy.img")));

    HANDLE rw = Open("\\\\.\\A:", GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(rw, INVALID_HANDLE_VALUE);
    LONG high = 0;
    // Sector 2879 is the last of the floppy's 2880. With high = 0 the call returns the low 32 bits
    // of the new position.
    EXPECT_EQ(SetFilePointer(rw, 2879 * 512, &high, FILE_BEGIN), 2879u * 512);
    EXPECT_TRUE(WriteFile(rw, sector.data(), 512, &n, nullptr));
    EXPECT_EQ(n, 512u);
    // The first write moved the pointer to 2880 × 512, the end of the device, so nothing more
    // fits.
    EXPECT_FALSE(WriteFile(rw, sector.data(), 512, &n, nullptr)) << "past the end";
    EXPECT_EQ(GetLastError(), ERROR_SECTOR_NOT_FOUND);
    CloseHandle(rw);
    auto bytes = testsupport::ReadFileBytes(dir + "/copy.img");
    // The image keeps its size; writing a device overwrites in place and never extends it.
    ASSERT_EQ(bytes.size(), 1474560u);
    EXPECT_EQ(bytes[2879 * 512], 0xA5);
}

TEST(Win32Files, FilePointerIs64BitAndReadsStopAtTheEnd) {
    InstallFixtureMachine();
    HANDLE h = Open("\\\\.\\PhysicalDrive0");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With high = 1 the target is (1 << 32) + 0x200. The return value is only the low DWORD, and
    // high keeps its 1.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 0x200, &high, FILE_BEGIN), 0x200u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER pos, move;
    move.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(h, move, &pos, FILE_CURRENT));
    EXPECT_EQ(pos.QuadPart, (int64_t{1} << 32) + 0x200);
    std::vector<uint8_t> buf(1024);
    // 99 is a sentinel, so the check proves the read really stored zero.
    DWORD n = 99;
    EXPECT_TRUE(ReadFile(h, buf.data(), 1024, &n, nullptr));
    EXPECT_EQ(n, 0u) << "beyond the end nothing is read";

    move.QuadPart = -512;
    ASSERT_TRUE(SetFilePointerEx(h, move, &pos, FILE_END));
    EXPECT_TRUE(ReadFile(h, buf.data(), 1024, &n, nullptr));
    // The pointer is 512 bytes before the end, so a 1024-byte request returns only what is left.
    EXPECT_EQ(n, 512u) << "the last sector only";
    move.QuadPart = -1;
    // Seeking to -1 from the start is rejected. A null position output is allowed.
    EXPECT_FALSE(SetFilePointerEx(h, move, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(h);
    // A closed handle is refused for reads as well as for a second close.
    EXPECT_FALSE(ReadFile(h, buf.data(), 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Files, HostFilesAndFolderDrives) {
    const std::string dir = testsupport::ScratchDir("host");
    auto m = std::make_shared<Machine>();
    // On an empty machine the first folder drive receives C:; the serial, label and drive type
    // given here are reported back below.
    const char letter = m->AddFolderDrive(dir, 0x4F584C45, "RAM", DRIVE_RAMDISK);
    ASSERT_EQ(letter, 'C');
    InstallMachine(m);
    DWORD serial = 0;
    ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(serial, 0x4F584C45u);
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_RAMDISK);
    EXPECT_EQ(Open("\\\\.\\C:"), INVALID_HANDLE_VALUE) << "a folder has no device";

    ASSERT_TRUE(CreateDirectoryA("C:\\Ferromax_temp", nullptr));
    // Creating the same directory again fails with ERROR_ALREADY_EXISTS, not silently.
    EXPECT_FALSE(CreateDirectoryA("C:\\Ferromax_temp", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE f =
        CreateFileA("C:\\Ferromax_temp\\note.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(f, "hello", 5, &n, nullptr));
    CloseHandle(f);
    // The drive path maps onto the scratch folder, with backslashes turned into host separators.
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "/Ferromax_temp/note.txt").size(), 5u);
    EXPECT_EQ(
        CreateFileA("C:\\Ferromax_temp\\note.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    // ".." above the drive root is refused, so no file can be made outside the folder.
    EXPECT_EQ(CreateFileA("C:\\..\\escape.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0),
              INVALID_HANDLE_VALUE)
        << "a drive path stays below its folder";
    EXPECT_TRUE(DeleteFileA("C:\\Ferromax_temp\\note.txt"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\Ferromax_temp"));

    // Delete-on-close, on a plain host path.
    const std::string temp = dir + "/OXLETEMP";
    // A plain host path works without a drive letter. The flag removes the file when its handle
    // closes, not before.
    HANDLE t = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, 0);
    ASSERT_NE(t, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs::exists(temp));
    CloseHandle(t);
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
