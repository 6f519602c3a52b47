// The machine model: classification of images, drive letters, the machine file, and the
// host-path check, over disks made by sfdisk, mkfs.fat and mkntfs (machine_disks.sh).
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/win32_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string Fx(const std::string& name) {
    return testsupport::Fixture("machine_disks") + "/" + name;
}

std::shared_ptr<platform::Machine> MachineOf(const std::vector<std::string>& images) {
    auto m = std::make_shared<platform::Machine>();
    for (const auto& image : images) {
        std::string error;
        EXPECT_TRUE(m->AddImage(image, &error)) << error;
    }
    return m;
}

// letter → (source index, partition number)
std::map<char, std::pair<int, uint32_t>> LetterMap(const platform::Machine& m) {
    std::map<char, std::pair<int, uint32_t>> out;
    for (const auto& d : m.Drives()) out[d.letter] = {d.source, d.partition_number};
    return out;
}

TEST(Machine, ClassifiesDiskBareVolumeAndFloppy) {
    auto m = MachineOf({Fx("bare.img"), Fx("mbr.img"), Fx("floppy.img")});
    ASSERT_EQ(m->Sources().size(), 3u);
    EXPECT_EQ(m->Sources()[0].role, platform::SourceRole::BareVolume);
    EXPECT_EQ(m->Sources()[0].physical_number, -1);
    EXPECT_EQ(m->Sources()[1].role, platform::SourceRole::PhysicalDisk);
    EXPECT_EQ(m->Sources()[1].physical_number, 0);
    EXPECT_EQ(m->Sources()[1].signature, 0x1234abcdu) << "sfdisk label-id";
    EXPECT_EQ(m->Sources()[2].role, platform::SourceRole::Floppy);
    EXPECT_TRUE(m->Sources()[2].removable);
    EXPECT_EQ(m->PhysicalDiskCount(), 1);
    // The system's partition list: primaries 1 and 3, then logical drives 5 and 6.
    const auto& parts = m->Sources()[1].partitions;
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].start_sector, 2048u);
    EXPECT_TRUE(parts[0].active);
    EXPECT_EQ(parts[1].start_sector, 36864u);
    EXPECT_EQ(parts[2].start_sector, 16384u);
    EXPECT_TRUE(parts[2].logical);
    EXPECT_EQ(parts[3].start_sector, 22528u);
    EXPECT_EQ(m->Sources()[1].geometry.tracks_per_cylinder, 255u);
    EXPECT_EQ(m->Sources()[1].geometry.sectors_per_track, 63u);
    EXPECT_EQ(m->Sources()[2].geometry.sectors_per_track, 18u) << "1.44 MB floppy";
}

// Floppies A: and B:; the first primary of each disk from C:; then the logical drives of each
// disk; then the remaining primaries; then the volumes without a disk.
TEST(Machine, DriveLettersFollowTheClassicOrder) {
    const std::string dir = testsupport::ScratchDir("letters");
    fs::copy_file(Fx("mbr.img"), dir + "/second.img");
    fs::copy_file(Fx("floppy.img"), dir + "/floppy2.img");
    auto m = MachineOf({Fx("bare.img"), Fx("mbr.img"), Fx("floppy.img"), dir + "/second.img",
                        dir + "/floppy2.img"});
    const std::map<char, std::pair<int, uint32_t>> want = {
        {'A', {2, 0}}, {'B', {4, 0}},  // floppies in the order added
        {'C', {1, 1}}, {'D', {3, 1}},  // first primary of disk 0, of disk 1
        {'E', {1, 5}}, {'F', {1, 6}}, {'G', {3, 5}}, {'H', {3, 6}},  // logical drives
        {'I', {1, 3}}, {'J', {3, 3}},                                // remaining primaries
        {'K', {0, 0}},                                               // bare volume
    };
    EXPECT_EQ(LetterMap(*m), want);
    EXPECT_EQ(m->Sources()[3].physical_number, 1);
}

TEST(Machine, RefusesUnusableImagesWithAReason) {
    const std::string dir = testsupport::ScratchDir("bad");
    std::ofstream(dir + "/empty.img").flush();
    std::ofstream(dir + "/short.img") << "not a sector";
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir + "/missing.img", "No such file"},
        {dir + "/empty.img", "is empty"},
        {dir + "/short.img", "shorter than one sector"},
        {dir, "is a folder"},
    };
    for (const auto& c : cases) {
        platform::Machine m;
        std::string error;
        EXPECT_FALSE(m.AddImage(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << "names the file: " << error;
        EXPECT_TRUE(m.Sources().empty());
    }
    platform::Machine twice;
    std::string error;
    ASSERT_TRUE(twice.AddImage(Fx("bare.img"), &error));
    EXPECT_FALSE(twice.AddImage(Fx("bare.img"), &error));
    EXPECT_NE(error.find("already"), std::string::npos) << error;
}

TEST(Machine, ReadsAMachineFile) {
    const std::string dir = testsupport::ScratchDir("machinefile");
    fs::copy_file(Fx("bare.img"), dir + "/volume image.img");
    fs::create_directory(dir + "/ram");
    std::ofstream(dir + "/machine.txt")
        << "# a test machine\n"
        << "no-devices\n"
        << "image " << Fx("mbr.img") << "\n"
        << "image volume image.img   # relative, with a blank\n"
        << "folder ram serial=4F584C45 label=RAMDISK type=ramdisk\n";
    platform::Machine m;
    std::string error;
    bool no_devices = false;
    ASSERT_TRUE(m.LoadMachineFile(dir + "/machine.txt", &error, &no_devices)) << error;
    EXPECT_TRUE(no_devices);
    ASSERT_EQ(m.Sources().size(), 2u);
    EXPECT_EQ(m.Sources()[1].role, platform::SourceRole::BareVolume);
    const platform::MachineDrive* ram = m.Drive('h');
    ASSERT_NE(ram, nullptr) << "C:-F: on the disk, G: the volume, H: the folder";
    EXPECT_EQ(ram->source, -1);
    EXPECT_EQ(ram->facts.serial, 0x4F584C45u);
    EXPECT_EQ(ram->drive_type, platform::DRIVE_RAMDISK);

    for (const std::string& bad :
         {std::string("disk foo.img\n"), std::string("image\n"), std::string("image nowhere.img\n"),
          std::string("folder ram colour=blue\n")}) {
        std::ofstream(dir + "/bad.txt") << bad;
        platform::Machine b;
        EXPECT_FALSE(b.LoadMachineFile(dir + "/bad.txt", &error)) << bad;
        EXPECT_NE(error.find("bad.txt:1:"), std::string::npos) << error;
    }
}

TEST(Machine, BuildKeepsWhatCanBeUsedAndTheFirstReason) {
    // The file's "no-devices" leaves the host out; its image comes before the options'
    // images; an image that cannot be used is left out and named, the others still come.
    const std::string dir = testsupport::ScratchDir("build");
    std::ofstream(dir + "/machine.txt") << "no-devices  # only what is listed\n"
                                        << "image " << Fx("mbr.img") << "\n";
    platform::MachineOptions options;
    options.machine_file = dir + "/machine.txt";
    options.images = {dir + "/first-missing.img", Fx("bare.img"), dir + "/second-missing.img"};
    platform::Machine m;
    std::string error;
    EXPECT_FALSE(platform::BuildMachine(options, m, &error));
    EXPECT_NE(error.find("first-missing.img"), std::string::npos) << error;
    ASSERT_EQ(m.Sources().size(), 2u);
    EXPECT_EQ(m.Sources()[0].path, Fx("mbr.img"));
    EXPECT_EQ(m.Sources()[1].path, Fx("bare.img"));

    options.images = {Fx("bare.img")};
    platform::Machine good;
    EXPECT_TRUE(platform::BuildMachine(options, good, &error)) << error;
    EXPECT_EQ(good.Sources().size(), 2u);
}

// A host path lives on a drive of the machine when its file system is mounted from one of
// the machine's images (ntfs-3g on the file, or on a loop device over it); the folder that
// merely holds an image is not that drive.
TEST(Machine, HostPathDeviceFindsMountedImages) {
    auto m = MachineOf({Fx("mbr.img")});
    EXPECT_FALSE(m->HostPathDevice(Fx("new-folder/file")).has_value())
        << "the folder holding an image is another drive";

    if (!testsupport::HaveTool("ntfs-3g") || ::geteuid() != 0) {
        GTEST_SKIP() << "mounting needs ntfs-3g and root";
    }
    const std::string dir = testsupport::ScratchDir("mount");
    const std::string image = dir + "/ntfs.img";
    ASSERT_EQ(testsupport::RunCommand("truncate -s 4M '" + image + "' && mkntfs -F -Q -q -s 512 '" +
                                      image + "' >/dev/null 2>&1"),
              0);
    auto with_ntfs = MachineOf({Fx("mbr.img"), image});
    fs::create_directory(dir + "/mnt");
    if (testsupport::RunCommand("ntfs-3g '" + image + "' '" + dir + "/mnt' 2>&1") != 0) {
        GTEST_SKIP() << "ntfs-3g cannot mount here (no FUSE)";
    }
    struct Unmount {
        std::string point;
        ~Unmount() { testsupport::RunCommand("umount '" + point + "' 2>/dev/null"); }
    } unmount{dir + "/mnt"};
    auto backing = with_ntfs->HostPathDevice(dir + "/mnt/not/yet/made");
    ASSERT_TRUE(backing.has_value());
    EXPECT_EQ(backing->source, 1);
    EXPECT_EQ(backing->physical_number, -1);
    EXPECT_EQ(backing->drive_letter, 'G');
    EXPECT_EQ(with_ntfs->HostMountPoint('G'), dir + "/mnt");
    EXPECT_FALSE(with_ntfs->HostPathDevice(dir + "/elsewhere").has_value());
}

}  // namespace
