// CDiskAccess's NT path over a machine of fixture images: the enumerations that build the
// document's machine lists, the letter-to-disk lookups of the save checks, and the
// file-system names of the drive tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "platform/machine.h"
#include "platform/win32_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string Fx(const std::string& name) {
    return testsupport::Fixture("machine_disks") + "/" + name;
}

// A CD image with only its primary volume descriptor, hand-built: no ISO 9660 writer is
// among the fixture tools.
std::string MakeIso(const std::string& dir) {
    std::vector<char> bytes(40960, 0);
    const char pvd[] =
        "\x01"
        "CD001";
    std::copy(pvd, pvd + 6, bytes.begin() + 32768);
    const std::string id = "RESCUE_CD";
    std::fill(bytes.begin() + 32768 + 40, bytes.begin() + 32768 + 72, ' ');
    std::copy(id.begin(), id.end(), bytes.begin() + 32768 + 40);
    const std::string path = dir + "/rescue.iso";
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Disk 0 mbr.img; disk 1 a byte-for-byte clone (the same disk signature); bare.img; the
// floppy; a CD image. Letters: A: floppy; C: 0/1, D: 1/1, E: 0/5, F: 0/6, G: 1/5, H: 1/6,
// I: 0/3, J: 1/3; K: the bare volume; L: the CD.
class MachineAccess : public testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = testsupport::ScratchDir("machine");
        fs::copy_file(Fx("mbr.img"), dir + "/clone.img");
        auto m = std::make_shared<platform::Machine>();
        std::string error;
        for (const auto& p :
             {Fx("mbr.img"), dir + "/clone.img", Fx("bare.img"), Fx("floppy.img"), MakeIso(dir)}) {
            ASSERT_TRUE(m->AddImage(p, &error)) << error;
        }
        platform::InstallMachine(m);
    }
    disk::MachineLists m_lists;
    disk::VolumeInfo m_volume;
    disk::CDiskAccess m_access{&m_lists, &m_volume};
};

TEST_F(MachineAccess, EnumeratesDisksWithModelsAndTrueSizes) {
    EXPECT_EQ(m_access.CountPhysicalDisks(), 2);
    m_access.EnumeratePhysicalDisks();
    ASSERT_EQ(m_lists.Disks.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        const auto& d = m_lists.Disks[n];
        EXPECT_EQ(d.DiskNumber, n);
        EXPECT_EQ(d.TotalSectors, 106496u) << "the whole image, not whole cylinders only";
        EXPECT_EQ(d.SizeMb, 52u);
        EXPECT_EQ(d.Heads, 255u);
        EXPECT_EQ(d.SectorsPerTrack, 63u);
        EXPECT_EQ(d.Cylinders, 106496u / (255 * 63));
        EXPECT_EQ(d.BytesPerSector, 512u);
    }
    EXPECT_EQ(m_lists.Disks[0].Model, "Image   mbr                 ");
    EXPECT_EQ(m_lists.Disks[1].Model, "Image   clone               ");
    ASSERT_EQ(m_access.ModelNames().size(), 2u);
    EXPECT_EQ(m_access.ModelNames()[1].second, 1);
}

TEST_F(MachineAccess, MapsFixedDrivesToTheirDisksEvenOnClones) {
    m_access.MapDriveLetters();
    std::vector<std::pair<std::string, int>> got;
    for (const auto& e : m_lists.DriveMap) got.emplace_back(e.Letter, e.DiskNumber);
    const std::vector<std::pair<std::string, int>> want = {
        {"c", 0}, {"d", 1}, {"e", 0}, {"f", 0}, {"g", 1}, {"h", 1}, {"i", 0}, {"j", 1},
    };
    EXPECT_EQ(got, want) << "the bare volume (K:) lies on no disk; the floppy is not fixed";
}

TEST_F(MachineAccess, EnumeratesCdromDrives) {
    m_access.EnumerateCdromDrives();
    ASSERT_EQ(m_lists.Cdroms.size(), 1u);
    const auto& cd = m_lists.Cdroms[0];
    EXPECT_EQ(cd.Ordinal, 0);
    EXPECT_EQ(cd.RootPath, "L:\\");
    EXPECT_EQ(cd.BytesPerSector, 2048u);
    EXPECT_EQ(cd.NoGeometry, 0);
    char label[40] = {};
    ASSERT_TRUE(platform::GetVolumeInformationA("L:\\", label, sizeof label, nullptr, nullptr,
                                                nullptr, nullptr, 0));
    EXPECT_STREQ(label, "RESCUE_CD");
}

TEST_F(MachineAccess, VolumeDiskNumberAndReopeningTheSelection) {
    m_volume.IsLogical = 0;
    m_volume.DiskNumber = 1;
    ASSERT_EQ(m_access.OpenDevice(0, "", 1), 1);
    const std::pair<const char*, int> cases[] = {
        {"c", 0}, {"D", 1}, {"i", 0}, {"k", -1}, {"a", -1}, {"l", -1}, {"z", -1},
    };
    for (auto [letter, disk] : cases) {
        EXPECT_EQ(m_access.GetVolumeDiskNumber(letter), disk) << letter;
    }
    // The selected disk is open again: its MBR reads back.
    std::vector<uint8_t> mbr(512);
    ASSERT_EQ(m_access.ReadSectors(1, 0, 1, mbr.data()), 1);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(m_access.DeviceSectors(), 106496u);
}

TEST_F(MachineAccess, IsPartitionOnVolume) {
    struct Case {
        int disk;
        uint64_t start, end;
        const char* letter;
        int want;
    };
    // C: is 2048-14336 on disk 0; E: 16384-20480 on disk 0; D: is C:'s twin on disk 1.
    const Case cases[] = {
        {0, 2048, 14336, "c", 1},  {0, 2048, 14336, "e", 0},
        {0, 2048, 14336, "d", 0},   // same sectors, other disk
        {0, 10000, 12000, "C", 1},  // inside the volume
        {0, 14336, 16384, "c", 0},  // begins where the volume ends
        {0, 1000, 2100, "c", 1},    // overlaps the volume's start
        {0, 0, 0, "c", 1},          // the whole disk selected
        {0, 0, 0, "e", 1},         {1, 0, 0, "c", 0},
        {0, 0, 0, "k", 0},  // a volume on no disk
    };
    for (const auto& c : cases) {
        m_volume.DiskNumber = c.disk;
        m_volume.PartitionStart = c.start;
        m_volume.PartitionEnd = c.end;
        EXPECT_EQ(m_access.IsPartitionOnVolume(c.letter), c.want)
            << c.letter << " disk " << c.disk << " " << c.start << "-" << c.end;
    }
}

TEST_F(MachineAccess, FileSystemNamesOfTheDriveTree) {
    const std::pair<const char*, const char*> cases[] = {
        {"C", "FAT16"},
        {"E", "FAT16"} /* FAT12 */,
        {"F", "NTFS"},
        {"I", "FAT32"},
        {"A", "FAT16"} /* FAT12 floppy */,
        {"K", "FAT16"},
        {"L", ""},
        {"Q", ""},
    };
    for (auto [letter, name] : cases) EXPECT_EQ(m_access.GetFileSystemName(letter), name) << letter;
}

TEST_F(MachineAccess, SelectionFillsTheVolumeInfoAndOpensTheDevice) {
    ASSERT_EQ(m_access.SelectLogicalDrive("D"), 1);
    EXPECT_EQ(m_volume.DriveLetter, "d");
    EXPECT_EQ(m_volume.RootPath, "D:\\");
    EXPECT_EQ(m_volume.IsLogical, 1);
    EXPECT_EQ(m_volume.DosDriveNumber, 4);
    EXPECT_EQ(m_volume.DriveIndex, 3);
    EXPECT_EQ(m_volume.DiskNumber, 1);
    EXPECT_EQ(m_access.DeviceSectors(), 12288u) << "the volume, not its disk";

    // A volume image on no known disk is still selected and read.
    ASSERT_EQ(m_access.SelectLogicalDrive("k"), 1);
    EXPECT_EQ(m_volume.DiskNumber, -1);
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(m_access.ReadSectors(m_volume.DiskNumber, 0, 1, boot.data()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(boot.data()) + 43, 7), "BAREVOL");
    EXPECT_EQ(m_access.SelectLogicalDrive("q"), 0);

    ASSERT_EQ(m_access.SelectPhysicalDisk(1, 2048, 14336), 1);
    EXPECT_EQ(m_volume.IsLogical, 0);
    EXPECT_TRUE(m_volume.DriveLetter.empty());
    EXPECT_EQ(m_access.IsPartitionOnVolume("d"), 1);
    EXPECT_EQ(m_access.IsPartitionOnVolume("c"), 0);
    EXPECT_EQ(m_access.DeviceSectors(), 106496u);
}

TEST_F(MachineAccess, ReadsThePartitionTableOfTheSelectedDisk) {
    m_volume.IsLogical = 0;
    m_volume.DiskNumber = 1;
    ASSERT_EQ(m_access.OpenDevice(0, "", 1), 1);
    m_access.ReadPartitionTable();
    ASSERT_EQ(m_lists.Partitions.size(), 4u);
    EXPECT_EQ(m_lists.Partitions[0].Label, "PRIMARY");
    EXPECT_EQ(m_lists.Partitions[0].BootIndicator, 0x80u);
    EXPECT_EQ(m_lists.Partitions[2].TypeName, "NTFS");
    // Reading again appends: the callers empty the list.
    m_access.ReadPartitionTable();
    EXPECT_EQ(m_lists.Partitions.size(), 8u);
}

}  // namespace
