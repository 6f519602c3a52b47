// The document's drive operations over a machine of images and folder drives: the RAM disk
// by its serial number, the temporary folder, removable and network drives, the tray
// program.
#include "app/ferromax_doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/win32_files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder with a registry file in it, named through
// FERROMAX_REGISTRY, and runs on the "xp" platform. TearDown installs an empty machine, resets the
// version identity and clears the launcher hook, so drives, platform and launches do not leak into
// the next test.
class DocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = testsupport::ScratchDir("doc");
        // The last argument 1 overwrites any value already in the environment, so every test
        // points at its own registry file.
        setenv("FERROMAX_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
        // SetUp sets the platform again for every test, so a test that switches to "win98" does
        // not leave that choice to the next one.
        platform::SetPlatformByName("xp");
    }
    void TearDown() override {
        // Replacing the installed machine with an empty one means a later test sees no drive
        // letters unless it installs its own.
        platform::InstallMachine(std::make_shared<platform::Machine>());
        platform::ResetVersionIdentity();
        platform::SetShellLauncher(nullptr);
        unsetenv("FERROMAX_REGISTRY");
    }
    // create_directories makes any missing parents and does not fail on a folder that already
    // exists, so calling this twice with one name gives the same path.
    std::string Folder(const std::string& name) {
        std::string path = m_dir + "/" + name;
        fs::create_directories(path);
        return path;
    }

    std::string m_dir;
};

// Two images are added, other.img first and then ramdisk.img, and after them a folder drive from
// AddRamDiskDrive. FindRamDisk must pick the earliest letter whose volume carries the RAM disk
// serial.
TEST_F(DocTest, FirstVolumeWithTheSerialIsTheRamDisk) {
    std::string fixture = testsupport::Fixture("ramdisk_volumes");
    auto machine = std::make_shared<platform::Machine>();
    std::string error;
    ASSERT_TRUE(machine->AddImage(fixture + "/other.img", &error)) << error;
    ASSERT_TRUE(machine->AddImage(fixture + "/ramdisk.img", &error)) << error;
    // AddRamDiskDrive returns 0 when no drive could be added, so a nonzero letter is the
    // precondition for the rest.
    char folder_letter = app::AddRamDiskDrive(*machine, Folder("ram"));
    ASSERT_NE(folder_letter, 0);
    const platform::MachineDrive* other = nullptr;
    const platform::MachineDrive* ram_image = nullptr;
    for (const auto& d : machine->Drives()) {
        if (d.facts.serial == 0x12345678) other = &d;
        // The folder drive from AddRamDiskDrive may carry the same serial as the image, so the
        // source test narrows the match to a single drive. The other image only shows that a
        // different serial is passed over.
        if (d.source >= 0 && d.facts.serial == app::RAMDISK_SERIAL) ram_image = &d;
    }
    ASSERT_NE(other, nullptr);
    ASSERT_NE(ram_image, nullptr);
    // Only if the image's letter comes before the folder drive's does the expectation below tell
    // "the first volume" apart from "any volume with the serial".
    ASSERT_LT(ram_image->letter, folder_letter);
    char expected = ram_image->letter;
    platform::InstallMachine(machine);

    app::CFerromaxDoc doc;
    // The answer is the letter, a colon and a backslash; an image on D, for example, gives "D:\\".
    EXPECT_EQ(doc.FindRamDisk(), std::string(1, expected) + ":\\");
}

TEST_F(DocTest, TemporaryFolderOnTheRamDisk) {
    app::CFerromaxDoc doc;
    // The document was built before this machine was installed and is asked again after the next
    // install, so it looks up drives when each method is called, not when it is constructed.
    platform::InstallMachine(std::make_shared<platform::Machine>());
    // With no RAM disk, EnsureTempFolder returns 0 and both paths stay empty strings.
    EXPECT_EQ(doc.EnsureTempFolder(), 0);
    EXPECT_EQ(doc.RamDiskRoot(), "");
    EXPECT_EQ(doc.TempFolder(), "");

    auto machine = std::make_shared<platform::Machine>();
    std::string ram = Folder("ram");
    char letter = app::AddRamDiskDrive(*machine, ram);
    ASSERT_NE(letter, 0);
    platform::InstallMachine(machine);

    ASSERT_EQ(doc.EnsureTempFolder(), 1);
    std::string root = std::string(1, letter) + ":\\";
    EXPECT_EQ(doc.RamDiskRoot(), root);
    EXPECT_EQ(doc.TempFolder(), root + "Ferromax_temp\\");
    ASSERT_TRUE(fs::is_directory(ram + "/Ferromax_temp"));
    // A second call finds the folder already there and still returns 1.
    EXPECT_EQ(doc.EnsureTempFolder(), 1) << "an existing folder is no error";

    // A file in place of the folder is an error.
    fs::remove_all(ram + "/Ferromax_temp");
    // A plain file with the folder's name makes EnsureTempFolder return 0. Once the file is
    // removed, the next call creates the folder again.
    std::ofstream(ram + "/Ferromax_temp") << "x";
    EXPECT_EQ(doc.EnsureTempFolder(), 0);
    fs::remove(ram + "/Ferromax_temp");
    ASSERT_EQ(doc.EnsureTempFolder(), 1);

    // ClearFolder deletes the files and leaves folders and what links point to.
    std::string temp = ram + "/Ferromax_temp";
    std::ofstream(temp + "/message.eml") << "x";
    std::ofstream(temp + "/preview.jpg") << "x";
    fs::create_directories(temp + "/keep");
    std::string outside = Folder("outside") + "/precious.txt";
    std::ofstream(outside) << "x";
    // The link inside the temp folder points outside the drive, so ClearFolder must delete the
    // link itself and never its target.
    fs::create_symlink(outside, temp + "/link");
    EXPECT_EQ(doc.FileExists(doc.TempFolder() + "message.eml"), 1);
    // ClearFolder takes the drive-style path with its trailing backslash, as TempFolder returns
    // it.
    EXPECT_EQ(doc.ClearFolder(doc.TempFolder()), 1);
    EXPECT_FALSE(fs::exists(temp + "/message.eml"));
    EXPECT_FALSE(fs::exists(temp + "/preview.jpg"));
    // fs::exists follows links and would report the target, so is_symlink is used to check the
    // link entry itself.
    EXPECT_FALSE(fs::is_symlink(temp + "/link"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_directory(temp + "/keep"));
    EXPECT_EQ(doc.FileExists(doc.TempFolder() + "message.eml"), 0);
    // A folder that does not exist on the drive gives 0.
    EXPECT_EQ(doc.ClearFolder(root + "nowhere\\"), 0);
    // From the drive root, the two ".." steps climb one level above the root, and that is refused.
    EXPECT_EQ(doc.ClearFolder(root + "Ferromax_temp\\..\\..\\"), 0) << "no way out of the drive";
}

TEST_F(DocTest, FileExistsNeedsReadAndWrite) {
    app::CFerromaxDoc doc;
    std::string file = m_dir + "/file.bin";
    std::ofstream(file) << "x";
    EXPECT_EQ(doc.FileExists(file), 1);
    EXPECT_EQ(doc.FileExists(m_dir), 0) << "a folder is no file";
    EXPECT_EQ(doc.FileExists(m_dir + "/missing"), 0);
    // A path on a letter the installed machine has no drive for gives 0.
    EXPECT_EQ(doc.FileExists("q:\\file.bin"), 0);
    // The superuser (effective uid 0) is not stopped by permission bits, so the read-only check
    // would not hold there and is skipped.
    if (geteuid() != 0) {
        // With mode 0444 the file can be read but not written, so FileExists returns 0 even though
        // the file is there.
        chmod(file.c_str(), 0444);
        EXPECT_EQ(doc.FileExists(file), 0);
    }
}

TEST_F(DocTest, RemovableAndNetworkDrivesWithoutRegardToCase) {
    auto machine = std::make_shared<platform::Machine>();
    char ram = app::AddRamDiskDrive(*machine, Folder("ram"));
    char stick =
        machine->AddFolderDrive(Folder("stick"), 0x1234, "STICK", platform::DRIVE_REMOVABLE);
    char share = machine->AddFolderDrive(Folder("share"), 0x5678, "SHARE", platform::DRIVE_REMOTE);
    ASSERT_TRUE(ram && stick && share);
    platform::InstallMachine(machine);

    app::CFerromaxDoc doc;
    // A hand-made entry with a lower-case letter and index 0 tests IsRemovableDrive on its own,
    // before any refresh.
    doc.m_removable_drives.push_back({"a", 0});
    EXPECT_EQ(doc.IsRemovableDrive("A"), 1);
    EXPECT_EQ(doc.IsRemovableDrive("a"), 1);
    EXPECT_EQ(doc.IsRemovableDrive("B"), 0);
    EXPECT_EQ(doc.IsRemovableDrive(""), 0);

    // On the NT family the RAM disk is left out of the removable drives.
    doc.RefreshRemovableDrives();
    // The hand-added "a" entry is gone, so a refresh replaces the list instead of adding to it.
    ASSERT_EQ(doc.m_removable_drives.size(), 1u);
    // Letter is stored in lower case and DriveIndex counts from 'A' at zero; a stick on E gives
    // "e" and 4.
    EXPECT_EQ(doc.m_removable_drives[0].Letter,
              std::string(1, static_cast<char>(std::tolower(stick))));
    EXPECT_EQ(doc.m_removable_drives[0].DriveIndex, stick - 'A');
    EXPECT_EQ(doc.IsRemovableDrive(std::string(1, stick)), 1);
    EXPECT_EQ(doc.IsRemovableDrive(std::string(1, ram)), 0);

    platform::SetPlatformByName("win98");
    app::CFerromaxDoc doc98;
    doc98.RefreshRemovableDrives();
    // Outside the NT family the RAM disk counts as removable, so the list holds both the stick and
    // the RAM disk.
    EXPECT_EQ(doc98.m_removable_drives.size(), 2u);

    std::string lower(1, static_cast<char>(std::tolower(share)));
    // The first document is queried after the platform switch; network lookups ignore the letter's
    // case, and a letter with no drive gives 0.
    EXPECT_EQ(doc.IsNetworkDrive(lower), 1);
    EXPECT_EQ(doc.IsNetworkDrive(std::string(1, share)), 1);
    EXPECT_EQ(doc.IsNetworkDrive(std::string(1, stick)), 0);
    EXPECT_EQ(doc.IsNetworkDrive("z"), 0);
}

TEST_F(DocTest, TrayProgramIsStartedWithItsArgument) {
    app::CFerromaxDoc doc;
    std::string folder = Folder("program");
    std::vector<std::vector<std::string>> launched;
    // The hook records each argv and reports success instead of starting a process, so the test
    // sees exactly what would be launched.
    platform::SetShellLauncher(
        [&launched](const std::vector<std::string>& argv, const std::string&) {
            launched.push_back(argv);
            return true;
        });
    // Without the program file in the folder, the call returns 0 and the launcher is never
    // reached.
    EXPECT_EQ(doc.StartTrayProgram(folder), 0) << "no tray program there";
    EXPECT_TRUE(launched.empty());

    std::string program = folder + "/" + app::TRAY_PROGRAM_NAME;
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    EXPECT_EQ(doc.StartTrayProgram(folder), 1);
    ASSERT_EQ(launched.size(), 1u);
    // argv[0] is the program's full path, followed by one fixed argument and nothing else.
    EXPECT_EQ(launched[0], (std::vector<std::string>{program, "MIRABYTE"}));
}

// The real launch: a detached process by fork and exec, its arguments passed as they are.
TEST_F(DocTest, TrayProgramRunsForReal) {
    // A space in the folder name shows that the path reaches the process as one argument, not
    // split by a shell.
    std::string folder = Folder("program with space");
    std::string marker = folder + "/started";
    std::string program = folder + "/" + app::TRAY_PROGRAM_NAME;
    // The script prints each argument followed by '|' into a .tmp file and then renames it. The
    // rename happens within one folder, so the marker appears only when it is complete and the
    // poll never reads half a file.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << marker << ".tmp\"\nmv \""
                           << marker << ".tmp\" \"" << marker << "\"\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    app::CFerromaxDoc doc;
    ASSERT_EQ(doc.StartTrayProgram(folder), 1);
    // The launch is detached, so StartTrayProgram returns before the script runs; polling up to
    // 100 times every 50 ms waits at most about five seconds.
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(marker));
    std::ifstream in(marker);
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // printf repeats its format for each argument, so a single "|" means exactly one argument
    // arrived.
    EXPECT_EQ(args, "MIRABYTE|");
}

// Code 0 is both Windows 95 and any NT after XP; the family comes from the platform.
TEST_F(DocTest, FamilyIsNotTakenFromTheCodeAlone) {
    const std::pair<const char*, bool> cases[] = {
        {"win95", false}, {"win98", false}, {"nt4", true}, {"xp", true}, {"later", true}};
    for (auto [name, nt] : cases) {
        platform::SetPlatformByName(name);
        // A new document is made after each platform switch, so each answer comes from the
        // platform set just before.
        app::CFerromaxDoc doc;
        EXPECT_EQ(doc.IsNtFamily(), nt) << name;
    }
}

TEST_F(DocTest, HostPathsOfDrivePaths) {
    auto machine = std::make_shared<platform::Machine>();
    std::string ram = Folder("ram");
    char letter = app::AddRamDiskDrive(*machine, ram);
    platform::InstallMachine(machine);
    // A lower-case letter is used to show that drive letters match whatever their case.
    std::string root = std::string(1, static_cast<char>(std::tolower(letter))) + ":\\";
    // The drive root maps to the host folder itself, with no trailing slash.
    EXPECT_EQ(app::HostPathOf(root), ram);
    // Backslashes between names become host slashes.
    EXPECT_EQ(app::HostPathOf(root + "a\\b.txt"), ram + "/a/b.txt");
    // ".." segments that would leave the drive root give an empty path.
    EXPECT_EQ(app::HostPathOf(root + "a\\..\\..\\etc"), "");
    EXPECT_EQ(app::HostPathOf(root + "a/b"), "") << "a slash is no separator here";
    // An absolute host path is returned unchanged.
    EXPECT_EQ(app::HostPathOf("/tmp/x"), "/tmp/x");
    EXPECT_EQ(app::HostPathOf("q:\\x"), "");
    // A path that is neither a drive path nor absolute gives an empty string, as does a letter
    // with no drive.
    EXPECT_EQ(app::HostPathOf("relative"), "");
}

}  // namespace
