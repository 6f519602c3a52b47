// ferromax-cli undelete run as a program on fixture images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string CLI_PATH = std::string(FERROMAX_BIN_DIR) + "/ferromax-cli";

int RunCli(const std::string& args, std::string* out = nullptr) {
    return testsupport::RunCommand("'" + CLI_PATH + "' --no-devices " + args + " 2>/dev/null", out);
}

// Runs the CLI (no host devices) and gives its exit code and what it wrote to stderr.
int RunCliErr(const std::string& args, std::string* err) {
    return testsupport::RunCommand("'" + CLI_PATH + "' --no-devices " + args + " 2>&1 >/dev/null",
                                   err);
}

TEST(UndeleteCli, JsonListsEveryItemWithItsFields) {
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    std::string out;
    ASSERT_EQ(RunCli("undelete '" + image + "' --json", &out), 0);
    const auto list = nlohmann::json::parse(out);
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(out, list.dump(2) + "\n");  // the JSON library's own layout, item by item
    std::map<std::string, nlohmann::json> by_path;
    for (const auto& o : list) by_path[o["path"].get<std::string>()] = o;
    ASSERT_TRUE(by_path.count("docs/Deleted Long Name.bin"));
    const auto& d = by_path["docs/Deleted Long Name.bin"];
    EXPECT_EQ(d["name"], "Deleted Long Name.bin");
    EXPECT_EQ(d["type"], "f");
    EXPECT_EQ(d["status"], "d");
    EXPECT_EQ(d["deleted"], true);
    EXPECT_EQ(d["size"], 4096);
    EXPECT_GE(d["cluster"].get<uint64_t>(), 2u);
    ASSERT_TRUE(by_path.count("docs/sub"));
    EXPECT_EQ(by_path["docs/sub"]["type"], "d");
    EXPECT_EQ(by_path["docs/sub"]["status"], "n");
    EXPECT_EQ(by_path["docs/sub"]["deleted"], false);

    out.clear();
    ASSERT_EQ(RunCli("undelete '" + image + "' --json --deleted-only", &out), 0);
    const auto deleted = nlohmann::json::parse(out);
    ASSERT_FALSE(deleted.empty());
    for (const auto& o : deleted) EXPECT_TRUE(o["deleted"].get<bool>());
}

// The listing is written as it is made: a volume with nothing on it still gives a whole JSON
// array and a table with its header and summary.
TEST(UndeleteCli, AnEmptyVolumeGivesAnEmptyArrayAndAnEmptyTable) {
    if (!testsupport::HaveTool("mkfs.fat")) GTEST_SKIP() << "dosfstools is not installed";
    const std::string image = testsupport::ScratchDir("empty_fat") + "/empty.img";
    ASSERT_EQ(testsupport::RunCommand("rm -f '" + image + "' && truncate -s 16M '" + image +
                                      "' && mkfs.fat -F 16 '" + image + "' >/dev/null"),
              0);
    std::string out;
    ASSERT_EQ(RunCli("undelete '" + image + "' --json", &out), 0);
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::array());
    out.clear();
    ASSERT_EQ(RunCli("undelete '" + image + "'", &out), 0);
    EXPECT_NE(out.find("status"), std::string::npos) << out;
    EXPECT_NE(out.find("\n0 items, 0 deleted\n"), std::string::npos) << out;
}

// Volumes whose sectors are 4096 bytes (mkfs.fat -S 4096, mkntfs -s 4096) are listed and
// their deleted files saved byte for byte.
TEST(UndeleteCli, FourKiBSectorVolumesAreListedAndSaved) {
    struct Case {
        const char* recipe;
        const char* image;
        const char* deleted;   // listed path of a deleted file
        const char* original;  // the bytes it had, kept by the recipe
    } cases[] = {
        {"fat32_4k", "volume.img", "docs/Deleted Long Name.bin",
         "src/deleted/Deleted Long Name.bin"},
        {"ntfs_4k", "image.ntfs", "docs/gone.bin", "src/docs/gone.bin"},
    };
    for (const auto& c : cases) {
        const std::string dir = testsupport::Fixture(c.recipe);
        const std::string image = dir + "/" + c.image;
        std::string out;
        ASSERT_EQ(RunCli("undelete '" + image + "' --json", &out), 0) << c.recipe;
        bool listed = false;
        for (const auto& o : nlohmann::json::parse(out))
            if (o["path"] == c.deleted) listed = o["deleted"].get<bool>();
        EXPECT_TRUE(listed) << c.recipe << ": " << out;
        const std::string saved = testsupport::ScratchDir(std::string("k4_") + c.recipe);
        ASSERT_EQ(RunCli("undelete '" + image + "' --deleted-only --out '" + saved + "'"), 0)
            << c.recipe;
        const auto bytes = testsupport::ReadFileBytes(saved + "/" + c.deleted);
        EXPECT_FALSE(bytes.empty()) << c.recipe;
        EXPECT_EQ(bytes, testsupport::ReadFileBytes(dir + "/" + c.original)) << c.recipe;
    }
}

TEST(UndeleteCli, SavesDeletedFilesWithTheirFoldersAndResolvesCollisions) {
    const std::string dir = testsupport::Fixture("fat_partitioned");
    const std::string out = testsupport::ScratchDir("out");
    std::string text;
    ASSERT_EQ(
        RunCli("undelete '" + dir + "/disk.img' --partition 2 --deleted-only --out '" + out + "'",
               &text),
        0);
    EXPECT_NE(text.find("saved 4 files, 3 folders, 0 errors"), std::string::npos) << text;
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/@lddir/@nner/@.TXT"),
              testsupport::ReadFileBytes(dir + "/src2/deleted/olddir/inner/b.txt"));
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/docs/Deleted Long Name.bin"),
              testsupport::ReadFileBytes(dir + "/src2/deleted/Deleted Long Name.bin"));
    EXPECT_FALSE(fs::exists(out + "/HELLO.TXT"));  // live files are left out

    // Again into the same folder: new names by default, nothing with skip.
    ASSERT_EQ(
        RunCli("undelete '" + dir + "/disk.img' --partition 2 --deleted-only --out '" + out + "'"),
        0);
    EXPECT_TRUE(fs::exists(out + "/docs~1/Deleted Long Name.bin"));
    text.clear();
    ASSERT_EQ(RunCli("undelete '" + dir +
                         "/disk.img' --partition 2 --deleted-only --on-collision skip --out '" +
                         out + "'",
                     &text),
              0);
    EXPECT_NE(text.find("saved 0 files, 0 folders, 0 errors"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(out + "/docs~2"));
}

// A call the CLI must refuse: exit code 1 and the message on stderr.
struct Refusal {
    std::string args;
    std::string message;
};

void ExpectRefused(const Refusal& c) {
    std::string err;
    const int rc = testsupport::RunCommand(
        "'" + CLI_PATH + "' --no-devices " + c.args + " 2>&1 >/dev/null", &err);
    EXPECT_EQ(rc, 1) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
}

// A listing that cannot be written (its disk is full) is no success.
TEST(UndeleteCli, AListingThatCannotBeWrittenFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    std::string err;
    EXPECT_NE(testsupport::RunCommand(
                  "'" + CLI_PATH + "' --no-devices undelete '" + image + "' --json 2>&1 >/dev/full",
                  &err),
              0);
    EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
}

TEST(UndeleteCli, ClearErrors) {
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    const std::string disk = testsupport::Fixture("fat_partitioned") + "/disk.img";
    const Refusal cases[] = {
        {"undelete /no/such/image.img", "No such file"},
        {"undelete '" + disk + "' --partition 5", "has 2 partitions"},
        {"undelete '" + image + "' --out /", "Cannot save in Root"},
        {"undelete Q:", "no drive Q:"},
    };
    for (const auto& c : cases) ExpectRefused(c);
}

TEST(UndeleteCli, DamagedSourcesAreRefusedOrWarnedAbout) {
    // Disks with a table but no volume, made by sfdisk alone; a volume of zeros.
    const std::string dir = testsupport::ScratchDir("damaged");
    ASSERT_EQ(testsupport::RunCommand("cd '" + dir +
                                      "' && truncate -s 1M zeros.img && truncate -s 4M blank.img"
                                      " && truncate -s 4M extended.img"
                                      " && printf 'label: dos\\nstart=2048, type=6\\n'"
                                      " | sfdisk -q blank.img"
                                      " && printf 'label: dos\\nstart=2048, type=5\\n'"
                                      " | sfdisk -q extended.img"),
              0);
    const std::string fat16 = testsupport::Fixture("fat16") + "/volume.img";
    const Refusal cases[] = {
        {"undelete '" + dir + "/zeros.img'", "not a FAT or NTFS volume"},
        {"undelete '" + dir + "/zeros.img' --partition 2", "holds no partition table"},
        {"undelete '" + dir + "/blank.img'", "no partition holds a FAT or NTFS volume"},
        {"undelete '" + dir + "/extended.img'", "no partition holds a FAT or NTFS volume"},
        {"--image '" + fat16 + "' undelete C: --partition 1", "--partition applies to a disk"},
    };
    for (const auto& c : cases) ExpectRefused(c);

    // A first FAT without its signature: the listing still comes, with a warning.
    const std::string patched = dir + "/nofat.img";
    std::filesystem::copy_file(fat16, patched);
    {
        std::fstream f(patched, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t bpb[16] = {};
        f.read(reinterpret_cast<char*>(bpb), sizeof bpb);
        f.seekp((bpb[14] | (bpb[15] << 8)) * 512);
        f.write("\0\0\0\0", 4);
    }
    std::string out;
    EXPECT_EQ(testsupport::RunCommand(
                  "'" + CLI_PATH + "' --no-devices undelete '" + patched + "' 2>&1", &out),
              0);
    EXPECT_NE(out.find("the first FAT cannot be used"), std::string::npos) << out;
    EXPECT_NE(out.find("HELLO.TXT"), std::string::npos) << out;
}

TEST(UndeleteCli, DriveLettersOfTheMachine) {
    // The disk's two partitions become C: (FAT12) and D: (FAT16); the floppy image is A:.
    const std::string disk = testsupport::Fixture("fat_partitioned") + "/disk.img";
    const std::string floppy = testsupport::Fixture("fat12_floppy") + "/volume.img";
    const std::string machine = "--image '" + disk + "' --image '" + floppy + "' ";
    for (const char* letter : {"a:", "C:", "D:"}) {
        std::string out;
        ASSERT_EQ(RunCli(machine + "undelete " + letter + " --json --deleted-only", &out), 0)
            << letter;
        const auto list = nlohmann::json::parse(out);
        std::set<std::string> paths;
        for (const auto& o : list) paths.insert(o["path"].get<std::string>());
        EXPECT_TRUE(paths.count("@lddir/@nner/@.TXT")) << letter;
        EXPECT_TRUE(paths.count("docs/Deleted Long Name.bin")) << letter;
    }
}

// The save reaches the image it reads from under every collision answer: the image is
// refused (an error, exit 1), keeps every byte, and the other file is still saved; nothing
// else is left in the folder.
void ExpectImageRefused(const testsupport::VictimCopy& v, const std::string& args,
                        const std::string& what) {
    const std::string before = testsupport::Sha256Of(v.image);
    std::string err;
    EXPECT_EQ(RunCliErr(args, &err), 1) << what << ": " << err;
    EXPECT_NE(err.find(v.image + ": is a disk or image this machine reads from"), std::string::npos)
        << what << ": " << err;
    EXPECT_EQ(testsupport::Sha256Of(v.image), before) << what;
    EXPECT_EQ(testsupport::FolderEntries(v.dir), (std::set<std::string>{"WORK.TXT", "VICTIM.IMG"}))
        << what;
    EXPECT_EQ(testsupport::ReadFileBytes(v.dir + "/WORK.TXT"),
              testsupport::ReadFileBytes(v.ref + "/work.ref"))
        << what;
}

TEST(UndeleteCli, NeverReplacesTheImageItReads) {
    for (const std::string answer : {"overwrite", "new-name", "skip"}) {
        const auto v = testsupport::CopyVictim(answer);
        ExpectImageRefused(
            v, "undelete '" + v.image + "' --out '" + v.dir + "' --on-collision " + answer, answer);
    }
}

// A loop device attached for the test, detached at the end.
struct LoopDevice {
    std::string node;
    ~LoopDevice() {
        if (!node.empty()) testsupport::RunCommand("losetup -d '" + node + "'");
    }
};

TEST(UndeleteCli, NeverReplacesTheFileBehindALoopDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    const auto v = testsupport::CopyVictim("loop");
    LoopDevice loop;
    if (testsupport::RunCommand("losetup -f --show -r '" + v.image + "' 2>/dev/null", &loop.node) !=
            0 ||
        loop.node.empty()) {
        loop.node.clear();
        GTEST_SKIP() << "no loop device can be attached here";
    }
    loop.node.erase(loop.node.find_last_not_of('\n') + 1);
    const std::string machine = testsupport::ScratchDir("loop_machine") + "/loop.machine";
    std::ofstream(machine) << "device " << loop.node << "\n";
    // The device joins the machine as an image of the command line or from a machine file;
    // the save reads the device and aims at the file behind it.
    const std::string ways[] = {
        "--image '" + loop.node + "' undelete '" + loop.node + "'",
        "--machine '" + machine + "' undelete C:",
    };
    for (const std::string& way : ways) {
        for (const std::string answer : {"overwrite", "new-name", "skip"}) {
            fs::remove(v.dir + "/WORK.TXT");
            ExpectImageRefused(v, way + " --out '" + v.dir + "' --on-collision " + answer,
                               way + " " + answer);
        }
    }
}

TEST(UndeleteCli, APipeAtATargetNameDoesNotBlockTheSave) {
    const auto v = testsupport::CopyVictim("pipe");
    const std::string out = testsupport::ScratchDir("pipe_out");
    ASSERT_EQ(::mkfifo((out + "/WORK.TXT").c_str(), 0600), 0);
    // Opening the pipe for writing would wait for a reader forever; the timeout only ends
    // a save that hangs.
    std::string err;
    const int rc = testsupport::RunCommand("timeout 120 '" + CLI_PATH +
                                               "' --no-devices undelete '" + v.image + "' --out '" +
                                               out + "' --on-collision overwrite 2>&1 >/dev/null",
                                           &err);
    EXPECT_EQ(rc, 1) << err;
    EXPECT_NE(err.find(out + "/WORK.TXT: not a regular file"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_fifo(out + "/WORK.TXT"));
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/VICTIM.IMG"),
              testsupport::ReadFileBytes(v.ref + "/victim.ref"));
    EXPECT_EQ(testsupport::FolderEntries(out), (std::set<std::string>{"WORK.TXT", "VICTIM.IMG"}));
}

TEST(Cli, AnExceptionNothingCatchesIsReportedNotAborted) {
    // The preloaded operator new throws on any allocation of 64 KiB or more: none is made
    // before main, the volume's sweep makes some, far below main. (The FAT scan catches an
    // allocation failure itself and reports a partial listing; the NTFS sweep leaves it to
    // main.)
    const std::string image = testsupport::Fixture("ntfs_basic") + "/image.ntfs";
    const std::string out = testsupport::ScratchDir("thrown");
    for (const auto& c : testsupport::INJECTED_EXCEPTIONS) {
        std::string err;
        const int rc = testsupport::RunCommand(
            testsupport::ThrowingNewPrefix(FERROMAX_THROWING_NEW, c.kind, 65536) + "'" + CLI_PATH +
                "' --no-devices undelete '" + image + "' --out '" + out + "' 2>&1 >/dev/null",
            &err);
        EXPECT_EQ(rc, 1) << c.kind << ": " << err;
        EXPECT_NE(err.find(std::string("ferromax-cli: internal error: ") + c.reported),
                  std::string::npos)
            << c.kind << ": " << err;
    }
}

}  // namespace
