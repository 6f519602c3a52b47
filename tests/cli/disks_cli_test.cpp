// ferromax-cli disks, run as a program over disks made by sfdisk, mkfs.fat and mkntfs: it
// must list exactly the partitions sfdisk wrote, with their names, labels and cluster sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Fx(const std::string& name) {
    return testsupport::Fixture("machine_disks") + "/" + name;
}

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

CliRun Cli(const std::string& args) {
    const std::string err_file = testsupport::ScratchDir("stderr") + "/err.txt";
    CliRun r;
    r.code = testsupport::RunCommand(
        "timeout 120 '" FERROMAX_BIN_DIR "/ferromax-cli' " + args + " 2>'" + err_file + "'",
        &r.out);
    std::ifstream in(err_file);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

std::string Q(const std::string& path) {
    return "'" + path + "'";
}

TEST(CliDisks, JsonListsExactlyWhatSfdiskWrote) {
    const CliRun r = Cli("--no-devices --image " + Q(Fx("mbr.img")) + " --image " +
                         Q(Fx("bare.img")) + " --image " + Q(Fx("floppy.img")) + " disks --json");
    ASSERT_EQ(r.code, 0) << r.err;
    const json got = json::parse(r.out);
    std::ifstream ref_in(Fx("mbr.json"));
    const json ref = json::parse(ref_in)["partitiontable"];

    ASSERT_EQ(got["disks"].size(), 1u) << "the bare volume and the floppy are no disks";
    const json& d = got["disks"][0];
    EXPECT_EQ(d["number"], 0);
    EXPECT_EQ(d["model"], "Image   mbr");
    EXPECT_EQ(d["total_sectors"].get<uint64_t>(), fs::file_size(Fx("mbr.img")) / 512);
    EXPECT_EQ(d["size_mb"], 52);

    // The names of the types sfdisk wrote, and what the recipe put in each volume.
    const std::map<std::string, std::string> names = {{"1", "12-Bit FAT Disk"},
                                                      {"6", "16-Bit FAT Disk"},
                                                      {"7", "NTFS"},
                                                      {"c", "32-Bit FAT Disk"}};
    const std::map<uint64_t, std::pair<std::string, uint32_t>> volumes = {
        {2048, {"PRIMARY", 2}},
        {16384, {"LOGICALONE", 4}},
        {22528, {"", 8}},
        {36864, {"THIRTYTWO", 1}}};
    std::map<uint64_t, json> listed;
    for (const auto& p : d["partitions"]) {
        EXPECT_TRUE(listed.emplace(p["first_sector"].get<uint64_t>(), p).second) << "listed once";
    }
    size_t data_partitions = 0;
    for (const auto& p : ref["partitions"]) {
        const std::string type = p["type"];
        if (type == "5" || type == "f") continue;  // the extended container is no volume
        ++data_partitions;
        const uint64_t start = p["start"];
        SCOPED_TRACE(p["node"].get<std::string>());
        ASSERT_TRUE(listed.count(start));
        const json& mine = listed[start];
        EXPECT_EQ(mine["sector_count"], p["size"]);
        EXPECT_EQ(mine["end_sector"].get<uint64_t>(), start + p["size"].get<uint64_t>());
        EXPECT_EQ(mine["type"], names.at(type));
        EXPECT_EQ(mine["boot"], p.value("bootable", false) ? 0x80 : 0);
        EXPECT_EQ(mine["label"], volumes.at(start).first);
        EXPECT_EQ(mine["sectors_per_cluster"], volumes.at(start).second);
    }
    EXPECT_EQ(listed.size(), data_partitions);
    // Table order: primary 1, the chain of the extended entry 2, then primary 3.
    std::vector<uint64_t> order;
    for (const auto& p : d["partitions"]) order.push_back(p["first_sector"]);
    EXPECT_EQ(order, (std::vector<uint64_t>{2048, 16384, 22528, 36864}));

    struct Drive {
        std::string letter;
        json disk;
        std::string kind, fs, label;
        bool operator==(const Drive&) const = default;
    };
    std::vector<Drive> drives;
    for (const auto& v : got["drives"]) {
        drives.push_back({v["letter"], v["disk"], v["kind"], v["file_system"], v["label"]});
    }
    const std::vector<Drive> want = {
        {"A", nullptr, "floppy", "FAT12", "FLOPPY"}, {"C", 0, "fixed", "FAT16", "PRIMARY"},
        {"D", 0, "fixed", "FAT12", "LOGICALONE"},    {"E", 0, "fixed", "NTFS", ""},
        {"F", 0, "fixed", "FAT32", "THIRTYTWO"},     {"G", nullptr, "fixed", "FAT16", "BAREVOL"},
    };
    ASSERT_EQ(drives.size(), want.size()) << r.out;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(drives[i], want[i]) << i << ": " << got["drives"][i].dump();
    }
    EXPECT_EQ(got["drives"][5]["size_mb"], 6) << "the bare volume's 6 MiB";
}

TEST(CliDisks, DamagedChainsListEachPartitionOnceAndEnd) {
    // loop.img: the second EBR links to itself; runaway.img: the first EBR's link points far
    // past the end of the disk (both hand-patched by the recipe).
    const std::pair<const char*, std::vector<uint64_t>> cases[] = {
        {"loop.img", {2048, 16384, 22528, 36864}},
        {"runaway.img", {2048, 16384, 36864}},
    };
    for (const auto& [image, starts] : cases) {
        const CliRun r = Cli("--no-devices --image " + Q(Fx(image)) + " disks --json");
        ASSERT_EQ(r.code, 0) << image << ": " << r.err;
        std::vector<uint64_t> got;
        const json listing = json::parse(r.out);
        for (const auto& p : listing["disks"][0]["partitions"]) {
            got.push_back(p["first_sector"]);
        }
        EXPECT_EQ(got, starts) << image;
    }
}

TEST(CliDisks, BadImagesFailWithAMessage) {
    const std::string dir = testsupport::ScratchDir("bad");
    std::ofstream(dir + "/empty.img").flush();
    std::ofstream(dir + "/short.img") << "too short";
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/missing.img", "No such file"},
        {dir + "/empty.img", "is empty"},
        {dir + "/short.img", "shorter than one sector"},
        {dir, "is a folder"},
    };
    for (const auto& [path, message] : cases) {
        for (const char* format : {"", " --json"}) {
            const CliRun r = Cli("--no-devices --image " + Q(Fx("mbr.img")) + " --image " +
                                 Q(path) + " disks" + format);
            EXPECT_EQ(r.code, 1) << path;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << "nothing half-printed: " << r.out;
        }
    }
    EXPECT_EQ(Cli("--no-devices disks --no-such-flag").code, 2);
}

TEST(CliDisks, TextListing) {
    const CliRun r = Cli("--no-devices --image " + Q(Fx("mbr.img")) + " --image " +
                         Q(Fx("bare.img")) + " disks");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* expected : {"Disk 0", "Image   mbr", "16-Bit FAT Disk", "LOGICALONE",
                                 "C:  disk 0", "G:  no disk", "NTFS"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    }
    const CliRun empty = Cli("--no-devices disks");
    EXPECT_EQ(empty.code, 0);
    EXPECT_NE(empty.out.find("No physical disks"), std::string::npos) << empty.out;
}

}  // namespace
