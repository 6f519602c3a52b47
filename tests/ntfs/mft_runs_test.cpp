// The NTFS engine on volumes whose layout tests what the sweep keeps: an MFT grown in short
// runs of odd length (records that begin in one run and end in the next), and deleted files
// whose clusters were taken by later files. Cross-checked with what ntfs-3g wrote and what
// sleuthkit says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/ntfs_save.h"
#include "platform/block_device.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// An image file that notes every read (byte offset, size), and every read-ahead hint with
// the number of reads made before it.
class NotingDevice : public platform::IBlockDevice {
  public:
    NotingDevice(std::unique_ptr<platform::IBlockDevice> inner,
                 std::vector<std::pair<uint64_t, uint64_t>>& reads)
        : m_inner(std::move(inner)), m_reads(reads) {}
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        m_reads.emplace_back(offset, size);
        return m_inner->ReadAt(offset, buffer, size);
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    uint64_t SizeBytes() const override { return m_inner->SizeBytes(); }
    bool Writable() const override { return false; }
    void WillRead(uint64_t offset, uint64_t size) override {
        hints.push_back({offset, size, m_reads.size()});
    }

    struct Hint {
        uint64_t offset, size;
        size_t reads_before;
    };
    std::vector<Hint> hints;

  private:
    std::unique_ptr<platform::IBlockDevice> m_inner;
    std::vector<std::pair<uint64_t, uint64_t>>& m_reads;
};

TEST(NtfsMftRuns, AfterTheSweepListingsReadNoRecordAndIndexBuffersInRuns) {
    const std::string folder = testsupport::Fixture("ntfs_basic");
    std::vector<std::pair<uint64_t, uint64_t>> reads;
    disk::CDiskAccess access;
    auto device = std::make_unique<NotingDevice>(
        platform::FileBlockDevice::Open(folder + "/image.ntfs"), reads);
    const NotingDevice& noted = *device;
    access.AttachDevice(std::move(device));
    disk::VolumeInfo info;
    info.PartitionStart = 0;
    info.DiskNumber = 0;
    ntfs::CNtfsEngine engine(access);
    ASSERT_EQ(engine.Open(info), ntfs::BootCheck::Ok);
    ASSERT_TRUE(engine.LoadMftMap());
    engine.SweepDeletedRecords(nullptr, nullptr);
    const uint64_t cluster_bytes = engine.ClusterBytes();
    auto reads_of_mft = [&] {
        size_t n = 0;
        for (const auto& [offset, size] : reads)
            for (uint64_t c = offset / cluster_bytes; c * cluster_bytes < offset + size; ++c)
                if (c < engine.ClusterMap().size() && engine.ClusterMap()[c]) {
                    ++n;
                    break;
                }
        return n;
    };
    // The sweep read the MFT; listing the whole volume reads none of it again.
    EXPECT_GT(reads_of_mft(), 0u);
    reads.clear();
    const auto listing = ntfstest::ListWholeVolume(engine);
    EXPECT_EQ(reads_of_mft(), 0u);
    ASSERT_TRUE(listing.count("many/file_000.txt"));
    // The folder of 600 entries: its index buffers come in one read per run, not one each.
    const uint64_t many = listing.at("many").record;
    ntfs::FolderIndex index;
    ASSERT_TRUE(engine.Index().Folder(many, index));
    const uint64_t buffers =
        ntfs::CountRunClusters(index.runs) * cluster_bytes / engine.Volume().index_buffer_size;
    ASSERT_GT(buffers, index.runs.size());
    reads.clear();
    std::vector<ntfs::FolderChild> children;
    ntfs::NtfsFileItem summary;
    ASSERT_EQ(engine.ListedRecord(many, summary), ntfs::RecordOutcome::Parsed);
    engine.CollectLiveChildren(summary, "\\many", children, nullptr);
    EXPECT_EQ(children.size(), 599u);
    EXPECT_LE(reads.size(), index.runs.size());

    // The whole-volume walk had the device fetch that folder's first index buffers before
    // it read them.
    ASSERT_FALSE(index.runs.empty());
    const uint64_t at = static_cast<uint64_t>(index.runs[0].lcn) * cluster_bytes;
    reads.clear();
    const size_t hints_before = noted.hints.size();
    ntfstest::ListWholeVolume(engine);
    size_t first_read = reads.size();
    for (size_t i = 0; i < reads.size() && first_read == reads.size(); ++i)
        if (reads[i].first <= at && at < reads[i].first + reads[i].second) first_read = i;
    ASSERT_LT(first_read, reads.size());
    bool hinted = false;
    for (size_t h = hints_before; h < noted.hints.size(); ++h) {
        const auto& hint = noted.hints[h];
        hinted |=
            hint.offset <= at && at < hint.offset + hint.size && hint.reads_before <= first_read;
    }
    EXPECT_TRUE(hinted);
}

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
    if (testsupport::HaveTool("fls")) {
        std::set<std::string> theirs_live, theirs_deleted, ours_live, ours_deleted;
        ASSERT_TRUE(ntfstest::SleuthkitPaths(folder + "/image.ntfs", theirs_live, theirs_deleted));
        for (const auto& [path, l] : listing) (l.deleted ? ours_deleted : ours_live).insert(path);
        EXPECT_EQ(ours_live, theirs_live);
        EXPECT_EQ(ours_deleted, theirs_deleted);
    }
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
    // Sleuthkit found two files overwritten (one only in its named stream) and others free
    // (resident ones included).
    EXPECT_EQ(states["reused"], 2u);
    EXPECT_EQ(states["deleted"], 2u);
    // The deleted-files list carries the same status.
    size_t reused_rows = 0;
    for (uint64_t record : volume->engine->DeletedFileRecords()) {
        disk::FoundItem row;
        ASSERT_TRUE(volume->engine->DeletedRow(record, row));
        if (row.Status == disk::ItemStatus::Reused) {
            ++reused_rows;
            EXPECT_TRUE(row.Name == "a_taken.bin" || row.Name == "b_stream_taken.txt") << row.Name;
        }
    }
    EXPECT_EQ(reused_rows, 2u);
}

}  // namespace
