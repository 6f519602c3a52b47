// ferromax-cli partitions --search and search-fs, run as a program over disks whose tables or
// boot sectors were zeroed: the rows name each volume's start, type and origin, the image is
// left as it was, and a malformed range is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/fixtures.h"

using nlohmann::json;

namespace {

using clitest::Cli;

TEST(CliSearch, PartitionsSearchListsTheLostVolumes) {
    const std::string folder = testsupport::Fixture("lost_partitions");
    const std::string image = folder + "/disk.img";
    const std::string before = testsupport::Sha256Of(image);
    std::string out;
    ASSERT_EQ(Cli("partitions '" + image + "' --search --json", &out), 0);
    const json rows = json::parse(out)["partitions"];
    std::ifstream volumes(folder + "/volumes.tsv");
    std::string start, fs, kind;
    size_t i = 0;
    while (volumes >> start >> fs >> kind) {
        ASSERT_LT(i, rows.size());
        EXPECT_EQ(rows[i]["start_sector"].get<uint64_t>(), std::stoull(start));
        EXPECT_EQ(rows[i]["file_system"], fs);
        EXPECT_EQ(rows[i]["from_backup"].get<bool>(), kind == "backup");
        ++i;
    }
    EXPECT_EQ(rows.size(), i);
    // Without --search only the (zeroed) tables are read.
    ASSERT_EQ(Cli("partitions '" + image + "' --json", &out), 0);
    EXPECT_TRUE(json::parse(out)["partitions"].empty());
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(CliSearch, SearchFsInfersTheVolumeAndHonoursTheRange) {
    const std::string folder = testsupport::Fixture("fat32_no_boot");
    const std::string image = folder + "/volume.img";
    std::ifstream geometry(folder + "/geometry");
    std::string key;
    uint64_t data_start = 0, spc = 0, value = 0;
    while (geometry >> key >> value) {
        if (key == "data_start") data_start = value;
        if (key == "sectors_per_cluster") spc = value;
    }
    std::string out;
    ASSERT_EQ(Cli("search-fs '" + image + "' --json", &out), 0);
    const json rows = json::parse(out)["candidates"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["origin"], "d");
    EXPECT_EQ(rows[0]["file_system"], "FAT32");
    EXPECT_EQ(rows[0]["start_sector"].get<uint64_t>(), data_start);
    EXPECT_EQ(rows[0]["sectors_per_cluster"].get<uint64_t>(), spc);
    // A range before the folders holds none of them.
    ASSERT_EQ(
        Cli("search-fs '" + image + "' --json --range 0-" + std::to_string(data_start - 1), &out),
        0);
    EXPECT_TRUE(json::parse(out)["candidates"].empty());
    for (const char* bad : {"5", "9-3", "x-9", "-4"}) {
        EXPECT_EQ(Cli("search-fs '" + image + "' --range " + bad, &out), 1) << bad;
    }
}

}  // namespace
