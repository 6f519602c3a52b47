// The session's partition search and file-system search on disks made by sfdisk, mkfs.fat,
// mkntfs and mtools and then damaged by hand: every volume is found at its start, and a
// FAT32 volume without boot sector and FATs, once adopted, lists and saves its tree.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/recovery_session.h"
#include "tests/support/fixtures.h"

namespace {

// Builds a session that sees no devices, so only the given path can be selected, and selects it as
// a whole source. A refused selection is only an EXPECT failure, so the session is still returned
// and the calling test carries on with it.
std::unique_ptr<app::CRecoverySession> WholeSource(const std::string& path) {
    platform::MachineOptions options;
    options.no_devices = true;
    auto session = std::make_unique<app::CRecoverySession>(options);
    app::SourceRequest request;
    request.source = path;
    request.whole = true;
    const app::SessionError e = session->SelectSource(request);
    EXPECT_FALSE(e) << e.sentence;
    return session;
}

// Splits each line on tabs into one row. A file that cannot be opened gives no rows, and an empty
// line gives a row with no fields. Callers index the fields without checking how many there are.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

TEST(PartitionSearch, FindsEveryVolumeOfADiskWithoutTables) {
    const std::string folder = testsupport::Fixture("lost_partitions");
    const std::string image = folder + "/disk.img";
    // The hash taken here is compared at the end of the test, so the search must leave the image
    // unchanged.
    const std::string before = testsupport::Sha256Of(image);
    auto session = WholeSource(image);
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    size_t told = 0;
    const auto rows =
        session->SearchPartitions(sink, running, [&](const scan::VolumeCandidate&) { ++told; });
    // Each row returned must also have been reported once through the callback, and the progress
    // must reach its total.
    EXPECT_EQ(told, rows.size());
    EXPECT_EQ(sink.Position(), sink.Total());
    // Keyed by start sector; an emplace that inserts nothing means two rows share one start.
    std::map<uint64_t, scan::VolumeCandidate> by_start;
    for (const auto& r : rows) {
        EXPECT_TRUE(by_start.emplace(r.start_sector, r).second) << "two rows at " << r.start_sector;
    }
    const auto volumes = ReadTsv(folder + "/volumes.tsv");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(rows.size(), volumes.size());
    for (const auto& v : volumes) {
        // Columns of volumes.tsv: start sector, file-system name, and "backup" when the row is
        // expected to come from a backup copy.
        const uint64_t start = std::stoull(v[0]);
        SCOPED_TRACE(v[0] + " " + v[1]);
        ASSERT_TRUE(by_start.count(start));
        const scan::VolumeCandidate& row = by_start[start];
        EXPECT_EQ(scan::CandidateFsName(row.fs), v[1]);
        EXPECT_EQ(row.from_backup, v[2] == "backup");
        // Every row of this search carries origin 'b'; the file-system search below yields 'd'.
        EXPECT_EQ(row.origin, 'b');
    }
    // The tables are gone: without probing nothing is listed.
    EXPECT_TRUE(session->SearchPartitions(sink, running, {}, false).empty());
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

TEST(PartitionSearch, TableRowsComeFirstAndProbesAddNoDuplicates) {
    const std::string image = testsupport::Fixture("fat_partitioned") + "/disk.img";
    auto session = WholeSource(image);
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    // Passing false lists only the partition table. Passing true also probes, and the probed list
    // must keep the table's rows, in order, without adding any row at a start already listed.
    const auto table = session->SearchPartitions(sink, running, {}, false);
    const auto probed = session->SearchPartitions(sink, running, {}, true);
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(probed.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(probed[i].start_sector, table[i].start_sector);
        EXPECT_EQ(probed[i].fs, table[i].fs);
    }
    EXPECT_EQ(table[0].start_sector, 2048u);
    EXPECT_EQ(table[0].fs, scan::CandidateFs::Fat12);
    EXPECT_EQ(table[1].fs, scan::CandidateFs::Fat16);
}

// The recipe names the fixture folder and also becomes the test's name; fs is the type the search
// must report.
struct LostFat {
    const char* recipe;
    scan::CandidateFs fs;
};

class FileSystemSearch : public ::testing::TestWithParam<LostFat> {};

TEST_P(FileSystemSearch, AdoptedFatWithoutBootSectorAndFatsListsItsTree) {
    const LostFat& p = GetParam();
    const std::string folder = testsupport::Fixture(p.recipe);
    const std::string image = folder + "/volume.img";
    const std::string before = testsupport::Sha256Of(image);
    std::map<std::string, uint64_t> geometry;
    // The geometry file holds key and value pairs; the keys used are data_start,
    // sectors_per_cluster and root_cluster.
    for (const auto& g : ReadTsv(folder + "/geometry")) geometry[g[0]] = std::stoull(g[1]);

    auto session = WholeSource(image);
    // Session calls return an error that tests false on success.
    ASSERT_FALSE(session->StartFileSystemSearch(0, 0));
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    EXPECT_TRUE(session->RunFileSystemSearch(sink, running));
    const auto rows = session->FileSystemCandidates();
    ASSERT_EQ(rows.size(), 1u);
    const scan::VolumeCandidate& row = rows[0];
    EXPECT_EQ(row.origin, 'd');
    EXPECT_EQ(row.fs, p.fs);
    // The candidate starts at the data area's first sector, not at the damaged volume's first
    // sector.
    EXPECT_EQ(row.start_sector, geometry["data_start"]);
    EXPECT_EQ(row.sectors_per_cluster, geometry["sectors_per_cluster"]);

    // The type must be confirmed; then a FAT32 root is found among the first clusters.
    EXPECT_TRUE(session->AdoptCandidate(row));
    // Adopting with the type given in the request succeeds. FatOk stays 0 because the FATs are
    // gone.
    const app::SessionError adopted = session->AdoptCandidate(row, {p.fs, {}, {}});
    ASSERT_FALSE(adopted) << adopted.sentence;
    EXPECT_EQ(session->Volume().RootCluster, geometry["root_cluster"]);
    EXPECT_EQ(session->Volume().FirstDataSector, geometry["data_start"]);
    EXPECT_EQ(session->Volume().FatOk, 0);

    ASSERT_FALSE(session->PrepareUndelete({}));
    session->ScanUndelete(sink, running);
    std::set<std::string> listed;
    for (const app::ListedEntry& e : session->ListWholeVolume(false)) listed.insert(e.path);
    const auto files = ReadTsv(folder + "/manifest.tsv");
    ASSERT_FALSE(files.empty());
    // The manifest holds a path in column 0 and that file's SHA-256 in column 2.
    for (const auto& f : files) EXPECT_TRUE(listed.count(f[0])) << f[0];
    std::ifstream folders(folder + "/folders.txt");
    std::string path;
    while (std::getline(folders, path)) EXPECT_TRUE(listed.count(path)) << path;

    // Contiguous files come back byte for byte.
    const std::string out = testsupport::ScratchDir(std::string(p.recipe) + "_save") + "/out";
    ASSERT_FALSE(session->PrepareDestination(out));
    app::SaveRequest whole;
    whole.whole_volume = true;
    whole.destination = out;
    // A whole-volume save with deleted_only left unset writes live files too.
    const app::SaveOutcome saved = session->Save(whole);
    EXPECT_EQ(saved.errors, 0u);
    for (const auto& f : files) {
        EXPECT_EQ(testsupport::Sha256Of(out + "/" + f[0]), f[2]) << f[0];
    }
    EXPECT_EQ(testsupport::Sha256Of(image), before);
}

INSTANTIATE_TEST_SUITE_P(LostVolumes, FileSystemSearch,
                         ::testing::Values(LostFat{"fat32_no_boot", scan::CandidateFs::Fat32},
                                           LostFat{"fat16_no_boot", scan::CandidateFs::Fat16}),
                         [](const auto& info) { return std::string(info.param.recipe); });

}  // namespace
