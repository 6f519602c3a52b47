// The NTFS engine on volumes whose layout tests what the sweep keeps: an MFT grown in short
// runs of odd length (records that begin in one run and end in the next), and deleted files
// whose clusters were taken by later files. Cross-checked with what ntfs-3g wrote and what
// sleuthkit says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "ntfs/ntfs_save.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

TEST(NtfsMftRuns, RecordsAcrossTwoMftRunsListAndSaveByteExact) {
    const std::string folder = testsupport::Fixture("ntfs_512");
    auto volume = ntfstest::OpenImage(folder + "/image.ntfs");
    ASSERT_TRUE(volume->ok);
    ntfs::CNtfsEngine& engine = *volume->engine;
    const auto listing = ntfstest::ListWholeVolume(engine);
    const std::string out = testsupport::ScratchDir("straddle");
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    ntfs::CNtfsSaver saver(engine, ctx);
    std::map<std::string, size_t> straddling;  // by manifest state
    size_t n = 0;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        const auto it = listing.find(m.path);
        ASSERT_NE(it, listing.end()) << m.path << " is not listed";
        const ntfstest::Listed& l = it->second;
        EXPECT_EQ(l.deleted, m.state == "deleted") << m.path;
        EXPECT_EQ(l.size, m.size) << m.path;
        if (engine.RecordStraddles(l.record)) ++straddling[m.state];
        const std::string name = "f" + std::to_string(n++);
        ASSERT_EQ(saver.SaveNtfsFile(l.record, out, name), 1) << m.path;
        EXPECT_EQ(ntfstest::Sha256OfFile(out + "/" + name), m.sha256) << m.path;
    }
    EXPECT_EQ(ctx.state.errors, 0u) << ctx.state.last_error_detail;
    // The fixture holds what it is for: live and deleted files in records that straddle.
    EXPECT_GT(straddling["live"], 0u);
    EXPECT_GT(straddling["deleted"], 0u);
}

TEST(NtfsMftRuns, DeletedFilesWhoseClustersWereTakenAreReused) {
    const std::string folder = testsupport::Fixture("ntfs_reused");
    auto volume = ntfstest::OpenImage(folder + "/image.ntfs");
    ASSERT_TRUE(volume->ok);
    const auto listing = ntfstest::ListWholeVolume(*volume->engine);
    const std::map<std::string, disk::ItemStatus> expected = {
        {"live", disk::ItemStatus::InUse},
        {"deleted", disk::ItemStatus::Deleted},
        {"reused", disk::ItemStatus::Reused}};
    std::map<std::string, size_t> states;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        ++states[m.state];
        const auto it = listing.find(m.path);
        ASSERT_NE(it, listing.end()) << m.path << " is not listed";
        EXPECT_EQ(it->second.status, expected.at(m.state)) << m.path;
    }
    // Sleuthkit found one file overwritten and others free (resident ones included).
    EXPECT_EQ(states["reused"], 1u);
    EXPECT_EQ(states["deleted"], 2u);
    // The deleted-files list carries the same status.
    size_t reused_rows = 0;
    for (uint64_t record : volume->engine->DeletedFileRecords()) {
        disk::FoundItem row;
        ASSERT_TRUE(volume->engine->DeletedRow(record, row));
        if (row.Status == disk::ItemStatus::Reused) {
            ++reused_rows;
            EXPECT_EQ(row.Name, "a_taken.bin");
        }
    }
    EXPECT_EQ(reused_rows, 1u);
}

}  // namespace
