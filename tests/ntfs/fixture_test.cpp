// The NTFS engine on volumes made by mkntfs and written through ntfs-3g: every live and
// deleted record is listed under the right parent, cross-checked with sleuthkit's fls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "ntfs/ntfs_save.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

using ntfstest::Listed;

class NtfsBasicVolume : public ::testing::Test {
  protected:
    // Runs before each test on a fresh fixture object, so every test gets its own engine and
    // listing; a test that cancels a sweep or reloads the MFT map leaves the others untouched.
    void SetUp() override {
        folder = testsupport::Fixture("ntfs_basic");
        image = folder + "/image.ntfs";
        volume = ntfstest::OpenImage(image);
        ASSERT_TRUE(volume->ok) << "cannot open " << image;
        listing = ntfstest::ListWholeVolume(*volume->engine);
    }
    std::string folder, image;
    std::unique_ptr<ntfstest::OpenedVolume> volume;
    // Keyed by the path relative to the volume root with forward slashes and no leading separator,
    // e.g. "docs/report.bin", the same form the manifest uses.
    std::map<std::string, Listed> listing;
};

TEST_F(NtfsBasicVolume, EveryManifestFileIsListedUnderItsParentWithItsState) {
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        // "piece" rows give a byte range inside the sparse file (they carry an offset) rather than
        // a file of their own, so they have no listing entry to check.
        if (m.state == "piece") continue;
        auto it = listing.find(m.path);
        ASSERT_NE(it, listing.end()) << m.path << " is not listed";
        EXPECT_EQ(it->second.deleted, m.state == "deleted") << m.path;
        EXPECT_FALSE(it->second.folder) << m.path;
        EXPECT_EQ(it->second.size, m.size) << m.path;
    }
    // Deleted folders stand under their parents, the parent of a deleted file too.
    ASSERT_TRUE(listing.count("gone"));
    EXPECT_TRUE(listing["gone"].deleted && listing["gone"].folder);
    ASSERT_TRUE(listing.count("gone/sub"));
    EXPECT_TRUE(listing["gone/sub"].deleted);
    ASSERT_TRUE(listing.count("parent"));
    EXPECT_TRUE(listing["parent"].deleted && listing["parent"].folder);
    // The folder of 600 entries (index buffers) lists all of its live entries.
    size_t many = 0;
    for (const auto& [path, l] : listing)
        if (path.rfind("many/file_", 0) == 0 && !l.deleted) ++many;
    // Only live rows whose path starts with "many/file_" are counted; the expected 599 is the live
    // count the fixture holds under that prefix.
    EXPECT_EQ(many, 599u);
    // System files stay out of the root.
    for (const auto& [path, l] : listing) EXPECT_NE(path[0], '$') << path;
}

TEST_F(NtfsBasicVolume, ListingMatchesSleuthkit) {
    // The test is skipped rather than failed, so the suite still passes on machines without
    // sleuthkit.
    if (!testsupport::HaveTool("fls")) GTEST_SKIP() << "sleuthkit is not installed";
    std::set<std::string> theirs_live, theirs_deleted;
    ASSERT_TRUE(ntfstest::SleuthkitPaths(image, theirs_live, theirs_deleted));
    std::set<std::string> ours_live, ours_deleted;
    // The listing is split by its deleted flag so each half compares as a whole set with fls's; a
    // path on only one side fails the test.
    for (const auto& [path, l] : listing) (l.deleted ? ours_deleted : ours_live).insert(path);
    EXPECT_EQ(ours_live, theirs_live);
    EXPECT_EQ(ours_deleted, theirs_deleted);
    // Without this, two empty deleted sets would compare equal and the check above would pass on
    // nothing.
    EXPECT_FALSE(ours_deleted.empty());
}

TEST_F(NtfsBasicVolume, SweepFillsTheDeletedListsAndRootEntriesGetTheirOrphans) {
    auto& e = *volume->engine;
    std::set<std::string> files, folders;
    for (const auto& d : e.DeletedFiles()) files.insert(d.name);
    for (const auto& d : e.DeletedFolders()) folders.insert(d.name);
    EXPECT_TRUE(files.count("small_deleted.txt"));
    EXPECT_TRUE(files.count("child.bin"));
    EXPECT_TRUE(folders.count("gone"));
    EXPECT_TRUE(folders.count("sub"));
    // A deleted file directly in the root is among the root entries exactly once.
    size_t seen = 0;
    for (const auto& r : e.RootEntries()) seen += r.name == "small_deleted.txt";
    EXPECT_EQ(seen, 1u);
    // The current listing holds the root's user entries, live and deleted.
    std::set<std::string> rows;
    // Rows become "name:status" strings, with "n" for live and "d" for deleted as the checks below
    // use, so lookups do not depend on row order.
    for (const auto& row : e.Listing()) rows.insert(row.Name + ":" + disk::StatusText(row.Status));
    EXPECT_TRUE(rows.count("small.txt:n"));
    EXPECT_TRUE(rows.count("small_deleted.txt:d"));
    EXPECT_TRUE(rows.count("gone:d"));
    EXPECT_FALSE(rows.count("$MFT:n"));
}

TEST_F(NtfsBasicVolume, DeletedEntriesAreNamedUserRecordsWithTheirFolderPaths) {
    auto& e = *volume->engine;
    std::map<std::string, std::string> paths;
    // The lists are copied into locals so one loop can walk both through pointers.
    const std::vector<ntfs::NtfsEntry> files = e.DeletedFiles(), folders = e.DeletedFolders();
    for (const auto* list : {&files, &folders}) {
        for (const auto& d : *list) {
            // Never-used spare records and system records are no deleted files.
            EXPECT_FALSE(d.name.empty()) << "record " << d.record_number;
            // NTFS reserves the records below 16 for metadata files, so none of them may show up
            // as a deleted user entry.
            EXPECT_GE(d.record_number, 16u) << d.name;
            // Folder paths use backslashes and start with one; a parent that is the root gives the
            // empty string.
            paths[d.name] = e.FolderPathOf(d.parent_record, d.parent_sequence);
        }
    }
    // Live and deleted parents alike, from the root down.
    EXPECT_EQ(paths["small_deleted.txt"], "");
    EXPECT_EQ(paths["old_report.bin"], "\\docs");
    EXPECT_EQ(paths["three.bin"], "\\gone\\sub");
    EXPECT_EQ(paths["sub"], "\\gone");
    // Resolving this path climbs ten folder levels above the deleted file.
    EXPECT_EQ(paths["leaf_deleted.bin"], "\\deep\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j");
}

TEST_F(NtfsBasicVolume, ListFolderAndHasSubfoldersAnswerPerFolder) {
    auto& e = *volume->engine;
    const uint64_t docs = listing.at("docs").record;
    ntfs::CNtfsEngine::ListFolderParams p;
    p.record = docs;
    p.path = "\\docs";
    // ListFolder returns 1 on success and leaves its rows in Display(), which is read next.
    ASSERT_EQ(e.ListFolder(p), 1);
    std::set<std::string> rows;
    for (const auto& row : e.Display()) rows.insert(row.Name + ":" + disk::StatusText(row.Status));
    EXPECT_EQ(rows, (std::set<std::string>{"report.bin:n", "exact.bin:n", "empty.txt:n",
                                           "old_report.bin:d", "empty_deleted.txt:d"}));
    EXPECT_EQ(e.HasSubfolders(docs), 0);
    // "gone" is itself deleted and its only sub-folder is deleted too, yet it still answers 1.
    EXPECT_EQ(e.HasSubfolders(listing.at("gone").record), 1) << "a deleted sub-folder counts";
    // Record 5 is the NTFS root folder.
    EXPECT_EQ(e.HasSubfolders(5), 1);
    // The progress walk counts the whole tree below a folder.
    disk::ProgressSink sink;
    p.record = listing.at("gone").record;
    p.progress = &sink;
    ASSERT_EQ(e.ListFolder(p), 1);
    // With a progress sink set, ListFolder walks the whole tree below "gone": three deleted files
    // and the one deleted folder "sub".
    EXPECT_EQ(sink.Counter(ntfs::walk_counter::DELETED_FILES), 3);
    EXPECT_EQ(sink.Counter(ntfs::walk_counter::DELETED_FOLDERS), 1);
}

TEST_F(NtfsBasicVolume, SweepReportsProgressAndStopsOnCancel) {
    auto& e = *volume->engine;
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    // With the flag still true the sweep visits every record, so the position must end at the
    // total, which equals RecordCount().
    e.SweepDeletedRecords(&sink, &running);
    EXPECT_EQ(sink.Total(), static_cast<int64_t>(e.RecordCount()));
    EXPECT_EQ(sink.Position(), sink.Total());
    EXPECT_EQ(sink.Counter(ntfs::sweep_counter::DELETED_FOLDERS),
              static_cast<int64_t>(e.DeletedFolders().size()));
    EXPECT_EQ(sink.Counter(ntfs::sweep_counter::DELETED_FILES),
              static_cast<int64_t>(e.DeletedFiles().size()));
    running = false;
    // The same engine is swept again with the flag cleared; the check shows the deleted lists are
    // emptied rather than kept from the first sweep.
    e.SweepDeletedRecords(&sink, &running);
    EXPECT_TRUE(e.DeletedFiles().empty()) << "a cancelled sweep keeps what it had: nothing";
}

TEST_F(NtfsBasicVolume, AClearedRunningFlagStopsTheListings) {
    ntfs::CNtfsEngine& engine = *volume->engine;
    disk::ContinueFlag stopped{false};
    EXPECT_EQ(engine.HasSubfolders(5), 1);
    // The same query on the same root answers 0 as soon as a cleared flag is passed.
    EXPECT_EQ(engine.HasSubfolders(5, &stopped), 0);
    ntfs::NtfsFileItem root;
    ASSERT_EQ(engine.ReadRecord(5, root), ntfs::RecordOutcome::Parsed);
    std::vector<ntfs::FolderChild> deleted;
    engine.CollectDeletedChildren(root, "", {}, deleted, &stopped);
    EXPECT_TRUE(deleted.empty());
    // Called without the flag, the same collection does fill the vector, which shows that the
    // empty result above came from the flag alone.
    engine.CollectDeletedChildren(root, "", {}, deleted);
    EXPECT_FALSE(deleted.empty()) << "small_deleted.txt";
    // LoadMftMap still reports success when stopped, but leaves the root listing empty; loading
    // again without a flag fills it.
    ASSERT_TRUE(engine.LoadMftMap(&stopped));
    EXPECT_TRUE(engine.Listing().empty());
    ASSERT_TRUE(engine.LoadMftMap());
    EXPECT_FALSE(engine.Listing().empty());
}

TEST_F(NtfsBasicVolume, EveryFileSavesByteExactCompressedAndDeletedIncluded) {
    const std::string out = testsupport::ScratchDir("save");
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    ntfs::CNtfsSaver saver(*volume->engine, ctx);
    std::map<std::string, std::string> saved;  // manifest path -> host file
    size_t n = 0;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        if (m.state == "piece") continue;
        const auto& l = listing.at(m.path);
        // Generated names keep files with equal names in different folders from overwriting each
        // other in the one output folder.
        const std::string name = "f" + std::to_string(n++);
        ASSERT_EQ(saver.SaveNtfsFile(l.record, out, name), 1) << m.path;
        saved[m.path] = out + "/" + name;
        struct stat st {};
        ASSERT_EQ(::stat(saved[m.path].c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), m.size) << m.path;
        // The sparse file's hash is not compared whole; its pieces are checked one by one after
        // this loop.
        if (m.state != "sparse") {
            EXPECT_EQ(ntfstest::Sha256OfFile(saved[m.path]), m.sha256) << m.path;
        }
        ntfs::NtfsFileItem item;
        ASSERT_EQ(volume->engine->ReadRecord(l.record, item), ntfs::RecordOutcome::Parsed);
        // The folder "cz" was compressed: its files exercise the unit decoder.
        if (m.path.rfind("cz/", 0) == 0) {
            EXPECT_EQ(item.compressed, 1) << m.path;
        }
        // Files this small are expected to be stored resident in their MFT record, which puts the
        // resident read path under test.
        if (m.size > 0 && m.size < 700) {
            EXPECT_EQ(item.resident, 1) << m.path;
        }
    }
    EXPECT_EQ(ctx.state.errors, 0u) << ctx.state.last_error_detail;
    // The 5 GiB sparse file: its pieces in place, the rest holes (it occupies next to nothing).
    const std::string big = saved.at("big/sparse5g.bin");
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        if (m.state != "piece") continue;
        std::string sum;
        // tail's +N counts from 1, so offset + 1 starts at the piece's first byte; head then cuts
        // exactly the piece's size.
        testsupport::RunCommand("tail -c +" + std::to_string(m.offset + 1) + " '" + big +
                                    "' | head -c " + std::to_string(m.size) +
                                    " | sha256sum | cut -d' ' -f1",
                                &sum);
        EXPECT_EQ(sum.substr(0, 64), m.sha256) << "piece at " << m.offset;
    }
    struct stat st {};
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    // st_blocks counts 512-byte units; under 64 MiB allocated for a 5 GiB file shows the holes
    // stayed holes.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 64u << 20) << "holes were written out";
}

TEST_F(NtfsBasicVolume, SavingTheRootSelectionWritesTheWholeTreeWithDeletedFolders) {
    const std::string out = testsupport::ScratchDir("tree");
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    // With deleted_only set, only deleted files are written, so live manifest files must be absent
    // from the output.
    ctx.deleted_only = true;
    ntfs::CNtfsSaver saver(*volume->engine, ctx);
    // The root's listing rows serve as the selection, so saving them reaches the whole tree,
    // deleted folders included.
    std::vector<disk::FoundItem> rows = volume->engine->Listing();
    saver.SaveNtfsSelection(rows);
    EXPECT_EQ(ctx.state.errors, 0u) << ctx.state.last_error_detail;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        const std::string host = out + "/" + m.path;
        struct stat st {};
        // Only "live" rows are checked for absence; "sparse" and "piece" rows are neither required
        // nor forbidden here.
        if (m.state != "deleted") {
            if (m.state == "live") {
                EXPECT_NE(::stat(host.c_str(), &st), 0) << m.path << ": only deleted files";
            }
            continue;
        }
        ASSERT_EQ(::stat(host.c_str(), &st), 0) << m.path;
        EXPECT_EQ(ntfstest::Sha256OfFile(host), m.sha256) << m.path;
    }
}

}  // namespace
