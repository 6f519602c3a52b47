// ferromax-cli --save-result and results: a result saved by undelete or recover is loaded by
// another run of the program, which lists what the first one found and saves the same bytes;
// a volume formatted again since and a damaged archive are refused with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixtures.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using clitest::Cli;
using clitest::CliErr;

// The entries of a listing, as comparable lines, of the given categories ("" for none).
std::set<std::string> Lines(const json& items, const std::set<std::string>& categories,
                            bool deleted_only) {
    std::set<std::string> out;
    for (const auto& e : items) {
        const std::string category = e.value("category", "");
        if (!categories.count(category)) continue;
        if (deleted_only && !e["deleted"].get<bool>()) continue;
        const std::string where = e.contains("cluster")
                                      ? std::to_string(e["cluster"].get<uint64_t>())
                                      : std::to_string(e["record"].get<uint64_t>());
        out.insert(e["path"].get<std::string>() + " " + e["type"].get<std::string>() + " " +
                   std::to_string(e["size"].get<uint64_t>()) + " " + where + " " +
                   e.value("signature", ""));
    }
    return out;
}

struct Case {
    const char* recipe;
    const char* image;
    const char* command;
};

class ResultsCli : public testing::TestWithParam<Case> {};

TEST_P(ResultsCli, AnotherRunListsAndSavesWhatTheScanFound) {
    const Case& c = GetParam();
    const std::string image = testsupport::Fixture(c.recipe) + "/" + c.image;
    const std::string dir = testsupport::ScratchDir(std::string("results_cli_") + c.recipe);
    const std::string dat = dir + "/found.dat";
    const bool recover = std::string(c.command) == "recover";

    std::string out;
    ASSERT_EQ(Cli(std::string(c.command) + " '" + image + "' --json --save-result '" + dat +
                      "' --out '" + dir + "/scan'",
                  &out),
              0);
    const json scanned = json::parse(out);
    ASSERT_EQ(Cli("results '" + dat + "' --json --out '" + dir + "/loaded'", &out), 0);
    const json loaded = json::parse(out);

    if (recover) {
        // Everything Data Recovery found outside the volume's own tree.
        const std::set<std::string> lost{"lost-folder", "lost-file"};
        const auto expected = Lines(scanned, lost, false);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Lines(loaded, lost, false), expected);
    } else {
        // The deleted items of the volume's tree.
        const auto expected = Lines(scanned, {""}, true);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Lines(loaded, {"deleted"}, false), expected);
    }

    // Every file the loaded result saved is the one the scan saved at the same place (a
    // recovery saved the volume's own items below "Root Folder").
    size_t compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(dir) / "loaded")) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), fs::path(dir) / "loaded");
        const std::string top = rel.begin()->string();
        const bool lost = top == "Lost Folder" || top == "Lost File";
        const fs::path twin =
            fs::path(dir) / "scan" / (recover && !lost ? "Root Folder" : "") / rel;
        ASSERT_TRUE(fs::exists(twin)) << rel;
        EXPECT_EQ(testsupport::ReadFileBytes(e.path().string()),
                  testsupport::ReadFileBytes(twin.string()))
            << rel;
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ResultsCli,
                         testing::Values(Case{"fat16", "volume.img", "undelete"},
                                         Case{"ntfs_basic", "image.ntfs", "undelete"},
                                         Case{"fat32_reformatted", "volume.img", "recover"},
                                         Case{"ntfs_reformat_1k", "image.ntfs", "recover"},
                                         Case{"carve_images", "raw.img", "recover"}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.recipe) + "_" + info.param.command;
                         });

// A result saved from a drive letter of a machine of images loads without naming the image
// again: the description keeps where the volume lies.
TEST(ResultsCliDrive, AResultOfADriveLetterFindsItsImage) {
    const std::string disk = testsupport::Fixture("fat_partitioned") + "/disk.img";
    const std::string dir = testsupport::ScratchDir("results_cli_drive");
    std::string scanned, loaded;
    ASSERT_EQ(Cli("--image '" + disk + "' undelete C: --json --deleted-only --save-result '" + dir +
                      "/c.dat'",
                  &scanned),
              0);
    ASSERT_EQ(Cli("results '" + dir + "/c.dat' --json", &loaded), 0);
    const auto expected = Lines(json::parse(scanned), {""}, true);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Lines(json::parse(loaded), {"deleted"}, false), expected);
    // With the image on the machine it is found by its letter, as saved.
    ASSERT_EQ(Cli("--image '" + disk + "' results '" + dir + "/c.dat' --json", &loaded), 0);
    EXPECT_EQ(Lines(json::parse(loaded), {"deleted"}, false), expected);
}

TEST(ResultsCliRefusal, AReformattedVolumeAndADamagedArchiveAreRefused) {
    const std::string dir = testsupport::ScratchDir("results_cli_refused");
    const std::string copy = dir + "/volume.img";
    fs::copy_file(testsupport::Fixture("fat16") + "/volume.img", copy,
                  fs::copy_options::overwrite_existing);
    std::string out;
    ASSERT_EQ(Cli("undelete '" + copy + "' --save-result '" + dir + "/r.dat'", &out), 0);
    ASSERT_EQ(Cli("results '" + dir + "/r.dat'", &out), 0);

    // Damaged: cut in half. Exit 1 with the reason, no crash.
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(dir + "/r.dat");
    const std::string whole(bytes.begin(), bytes.end());
    std::ofstream(dir + "/r.dat", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::string err;
    EXPECT_EQ(CliErr("results '" + dir + "/r.dat'", &err), 1);
    EXPECT_NE(err.find("cannot be loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("past the end"), std::string::npos) << err;
    std::ofstream(dir + "/r.dat", std::ios::binary) << whole;

    // Formatted again with other clusters since.
    ASSERT_EQ(testsupport::RunCommand("mkfs.fat -F 16 -s 8 '" + copy + "' >/dev/null 2>&1"), 0);
    EXPECT_EQ(CliErr("results '" + dir + "/r.dat'", &err), 1);
    EXPECT_NE(err.find("has changed"), std::string::npos) << err;
}

}  // namespace
