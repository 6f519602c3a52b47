// The recovery session on the FAT and NTFS fixture disks: a SOURCE becomes the selection (a
// path, a partition, a drive letter), the scan lists what the volume holds, and the save
// writes the found bytes; refused sources and destinations say why.
#include "app/recovery_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/item_search.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

struct Opened {
    std::unique_ptr<app::CRecoverySession> session;
    app::SessionError error;
};

// A session over a machine of the images alone, with source selected.
Opened Select(const std::vector<std::string>& images, const std::string& source,
              int partition = -1) {
    platform::MachineOptions options;
    options.images = images;
    options.no_devices = true;
    Opened opened;
    opened.session = std::make_unique<app::CRecoverySession>(options);
    opened.error = opened.session->SelectSource({source, partition});
    return opened;
}

// Prepares and scans the selection; the session's whole-volume listing by path.
std::map<std::string, app::ListedEntry> ScanAndList(app::CRecoverySession& session) {
    std::map<std::string, app::ListedEntry> by_path;
    const app::SessionError prepared = session.PrepareUndelete({});
    EXPECT_FALSE(prepared) << prepared.sentence;
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    session.ScanUndelete(sink, running);
    EXPECT_FALSE(session.ScanCancelled());
    for (app::ListedEntry& e : session.ListWholeVolume(false)) by_path[e.path] = e;
    return by_path;
}

std::string FatDisk() {
    return testsupport::Fixture("fat_partitioned") + "/disk.img";
}

TEST(RecoverySession, SourcesBecomeTheSelectedVolume) {
    const std::string fat16 = testsupport::Fixture("fat16") + "/volume.img";
    const std::string ntfs = testsupport::Fixture("ntfs_basic") + "/image.ntfs";
    const std::string floppy = testsupport::Fixture("fat12_floppy") + "/volume.img";
    struct Case {
        std::vector<std::string> machine;
        std::string source;
        int partition;
        disk::FsKind kind;
        bool logical;
        bool on_partition;  // the volume starts past sector 0
    };
    const Case cases[] = {
        {{}, fat16, -1, disk::FsKind::Fat16, false, false},
        {{}, ntfs, -1, disk::FsKind::Ntfs, false, false},
        {{}, FatDisk(), -1, disk::FsKind::Fat12, false, true},
        {{}, FatDisk(), 2, disk::FsKind::Fat16, false, true},
        {{FatDisk()}, "c:", -1, disk::FsKind::Fat12, true, true},
        {{FatDisk()}, "D:", -1, disk::FsKind::Fat16, true, true},
        {{FatDisk(), floppy}, "A:", -1, disk::FsKind::Fat12, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " partition " + std::to_string(c.partition));
        Opened opened = Select(c.machine, c.source, c.partition);
        ASSERT_FALSE(opened.error) << opened.error.sentence;
        const disk::VolumeInfo& v = opened.session->Volume();
        EXPECT_EQ(v.Kind, c.kind);
        EXPECT_EQ(v.IsLogical != 0, c.logical);
        EXPECT_EQ(v.PartitionStart > 0, c.on_partition);
        EXPECT_EQ(opened.session->IsNtfs(), c.kind == disk::FsKind::Ntfs);
    }
}

TEST(RecoverySession, RefusedSourcesSayWhy) {
    const std::string dir = testsupport::ScratchDir("refused");
    ASSERT_EQ(testsupport::RunCommand("truncate -s 1M '" + dir + "/zeros.img'"), 0);
    const std::string fat16 = testsupport::Fixture("fat16") + "/volume.img";
    struct Case {
        std::vector<std::string> machine;
        std::string source;
        int partition;
        std::string why;
    };
    const Case cases[] = {
        {{}, dir + "/zeros.img", -1, "not a FAT or NTFS volume"},
        {{}, fat16, 2, "holds no partition table"},
        {{}, FatDisk(), 5, "there is no partition 5"},
        {{}, dir + "/missing.img", -1, "missing.img"},
        {{FatDisk()}, "Z:", -1, "there is no drive Z:"},
        {{FatDisk()}, "C:", 1, "--partition applies to a disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Opened opened = Select(c.machine, c.source, c.partition);
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error.string_id, app::STR_BAD_FORMAT);
        EXPECT_NE(opened.error.sentence.find(c.why), std::string::npos) << opened.error.sentence;
        // Nothing is selected, so there is nothing to scan.
        EXPECT_TRUE(opened.session->PrepareUndelete({}));
    }
}

// One deleted file of each fixture: where the listing shows it, and its original bytes.
struct DeletedFile {
    std::string recipe;
    std::string image;
    std::string path;       // in the listing and below the destination
    std::string name;       // its row's name
    std::string live_path;  // a live folder of the same volume
    std::string live_file;  // a live file there, in the root
    std::string source;     // the original file, for FAT; empty: the NTFS manifest
};

void PrintTo(const DeletedFile& d, std::ostream* out) {
    *out << d.recipe;
}

const DeletedFile DELETED[] = {
    {"fat16", "volume.img", "docs/Deleted Long Name.bin", "Deleted Long Name.bin", "docs/sub",
     "HELLO.TXT", "src/deleted/Deleted Long Name.bin"},
    {"ntfs_basic", "image.ntfs", "many/file_123.txt", "file_123.txt", "many", "small.txt", ""},
};

std::vector<uint8_t> Expected(const DeletedFile& d, const std::string& folder) {
    if (!d.source.empty()) return testsupport::ReadFileBytes(folder + "/" + d.source);
    return {};
}

void ExpectSaved(const DeletedFile& d, const std::string& folder, const std::string& saved) {
    if (!d.source.empty()) {
        EXPECT_EQ(testsupport::ReadFileBytes(saved), Expected(d, folder)) << saved;
        return;
    }
    const auto manifest = ntfstest::ReadManifest(folder);
    const auto line =
        std::find_if(manifest.begin(), manifest.end(),
                     [&](const ntfstest::ManifestLine& m) { return m.path == d.path; });
    ASSERT_NE(line, manifest.end()) << d.path;
    EXPECT_EQ(ntfstest::Sha256OfFile(saved), line->sha256) << saved;
}

// A fixture's volume, selected by its path and scanned.
class ScannedVolume : public ::testing::TestWithParam<DeletedFile> {
  protected:
    void SetUp() override {
        folder = testsupport::Fixture(GetParam().recipe);
        opened = Select({}, folder + "/" + GetParam().image);
        ASSERT_FALSE(opened.error) << opened.error.sentence;
        all = ScanAndList(*opened.session);
    }
    std::string folder;
    Opened opened;
    std::map<std::string, app::ListedEntry> all;
};

TEST_P(ScannedVolume, SearchFindsTheScannedItemsByPattern) {
    app::CRecoverySession& session = *opened.session;
    // What the whole-volume listing holds under the pattern (named streams are not items).
    std::multiset<std::string> expected;
    for (const app::ListedEntry& e : session.ListWholeVolume(false))
        if (e.stream.empty() && app::NamePatternMatches("*.txt", e.name)) expected.insert(e.name);
    ASSERT_TRUE(expected.count(GetParam().live_file));
    app::SearchQuery query;
    query.pattern = "*.txt";
    disk::ContinueFlag running{true};
    std::multiset<std::string> found;
    session.SearchFoundItems(query, running,
                             [&](const disk::FoundItem& item) { found.insert(item.Name); });
    EXPECT_EQ(found, expected);
    // A cleared flag ends the search at once.
    running = false;
    size_t after_stop = 0;
    session.SearchFoundItems(query, running, [&](const disk::FoundItem&) { ++after_stop; });
    EXPECT_LE(after_stop, 1u);
}

TEST_P(ScannedVolume, ListsWholeVolumeAndResultLists) {
    const DeletedFile& d = GetParam();
    app::CRecoverySession& session = *opened.session;
    ASSERT_TRUE(all.count(d.path));
    EXPECT_TRUE(all.at(d.path).deleted);
    EXPECT_EQ(all.at(d.path).type, 'f');
    EXPECT_EQ(all.at(d.path).name, d.name);
    ASSERT_TRUE(all.count(d.live_path));
    EXPECT_FALSE(all.at(d.live_path).deleted);
    EXPECT_EQ(all.at(d.live_path).type, 'd');
    ASSERT_TRUE(all.count(d.live_file));
    EXPECT_FALSE(all.at(d.live_file).deleted);
    for (const app::ListedEntry& e : session.ListWholeVolume(true))
        EXPECT_TRUE(e.deleted) << e.path;

    // The window's lists: the deleted file among the deleted files, its folder in the root,
    // and the folder's listing holding it.
    session.MakeResultLists();
    session.FinishUndelete();
    EXPECT_TRUE(session.HasResults());
    const auto& files = session.DeletedFiles();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const disk::FoundItem& f) { return f.Name == d.name; }));
    const auto& root = session.RootEntries();
    const auto parent = std::find_if(root.begin(), root.end(), [&](const disk::FoundItem& f) {
        return f.Name == d.live_path.substr(0, d.live_path.find('/'));
    });
    ASSERT_NE(parent, root.end());
    const disk::FoundItemList inside = session.ListFolder(*parent);
    EXPECT_TRUE(std::any_of(inside.begin(), inside.end(), [&](const disk::FoundItem& f) {
        return f.Name == d.name && f.IsDeleted();
    }));
}

TEST_P(ScannedVolume, SavesWholeVolumeAndSelectedRows) {
    const DeletedFile& d = GetParam();
    app::CRecoverySession& session = *opened.session;

    // The whole volume, deleted items only, in their folders.
    const std::string tree = testsupport::ScratchDir(d.recipe + "_tree") + "/out";
    ASSERT_FALSE(session.PrepareDestination(tree));
    app::SaveRequest whole;
    whole.whole_volume = true;
    whole.deleted_only = true;
    whole.destination = tree;
    const app::SaveOutcome saved = session.Save(whole);
    EXPECT_EQ(saved.errors, 0u);
    EXPECT_GT(saved.files, 0u);
    ExpectSaved(d, folder, tree + "/" + d.path);
    EXPECT_FALSE(std::filesystem::exists(tree + "/" + d.live_file)) << "live files stay behind";

    // The window's selection: the one deleted file's row, straight into the folder.
    session.MakeResultLists();
    disk::FoundItemList rows;
    for (const disk::FoundItem& f : session.DeletedFiles())
        if (f.Name == d.name) rows.push_back(f);
    ASSERT_EQ(rows.size(), 1u);
    const std::string flat = testsupport::ScratchDir(d.recipe + "_rows");
    app::SaveRequest selection;
    selection.rows = rows;
    selection.destination = flat;
    EXPECT_EQ(session.Save(selection).files, 1u);
    ExpectSaved(d, folder, flat + "/" + d.name);

    // No destination writes nothing; the root of the host is refused.
    selection.destination.clear();
    EXPECT_EQ(session.Save(selection).files, 0u);
    const app::SessionError refused = session.PrepareDestination("/");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused.string_id, disk::STR_SAVE_OK);
    EXPECT_EQ(refused.sentence.rfind("/: ", 0), 0u) << refused.sentence;
}

INSTANTIATE_TEST_SUITE_P(FatAndNtfs, ScannedVolume, ::testing::ValuesIn(DELETED),
                         [](const auto& info) { return info.param.recipe; });

TEST(RecoverySession, FatTableSwitchAndHexBytes) {
    const std::string folder = testsupport::Fixture("fat16");
    Opened opened = Select({}, folder + "/volume.img");
    ASSERT_FALSE(opened.error) << opened.error.sentence;
    app::CRecoverySession& session = *opened.session;
    ScanAndList(session);
    EXPECT_TRUE(session.FatUsable());
    EXPECT_EQ(session.FatTable(), 1);
    EXPECT_EQ(session.SelectFatTable(2), 2);
    EXPECT_EQ(session.SelectFatTable(0), 0);
    EXPECT_EQ(session.Volume().FatOk, 0);
    EXPECT_EQ(session.SelectFatTable(1), 1);

    // The hex page shows the first cluster of the deleted file: its first bytes.
    session.MakeResultLists();
    const DeletedFile& d = DELETED[0];
    const auto& files = session.DeletedFiles();
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const disk::FoundItem& f) { return f.Name == d.name; });
    ASSERT_NE(file, files.end());
    const std::vector<uint8_t> bytes = session.ReadHexBytes(*file);
    const std::vector<uint8_t> original = Expected(d, folder);
    ASSERT_GE(bytes.size(), 512u);
    ASSERT_GE(original.size(), 512u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, original.begin()));
}

TEST(RecoverySession, NtfsStreamsFollowTheirFileInTheListingAndTheDeletedList) {
    const std::string folder = testsupport::Fixture("ntfs_streams");
    Opened opened = Select({}, folder + "/image.ntfs");
    ASSERT_FALSE(opened.error) << opened.error.sentence;
    app::CRecoverySession& session = *opened.session;
    const auto all = ScanAndList(session);
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        ASSERT_TRUE(all.count(m.path)) << m.path;
        const app::ListedEntry& e = all.at(m.path);
        EXPECT_EQ(e.size, m.size) << m.path;
        EXPECT_EQ(e.deleted, m.state == "deleted") << m.path;
        const size_t colon = m.path.find(':');
        if (colon == std::string::npos) {
            EXPECT_TRUE(e.stream.empty()) << m.path;
            continue;
        }
        const app::ListedEntry& file = all.at(m.path.substr(0, colon));
        EXPECT_EQ(e.stream, m.path.substr(colon + 1));
        EXPECT_EQ(e.name, m.path);
        EXPECT_EQ(e.cluster_or_record, file.cluster_or_record) << m.path;
        EXPECT_EQ(e.status, file.status) << m.path;
    }
    // Each entry of a stream comes right after its file's or another stream of that file.
    const std::vector<app::ListedEntry> listing = session.ListWholeVolume(false);
    for (size_t i = 0; i < listing.size(); ++i) {
        if (listing[i].stream.empty()) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(listing[i - 1].cluster_or_record, listing[i].cluster_or_record)
            << listing[i].path;
    }

    // The window's deleted files: gone.txt's row, then one row per stream, named as it.
    session.MakeResultLists();
    std::vector<std::string> rows;
    for (const disk::FoundItem& f : session.DeletedFiles())
        rows.push_back(f.Name + (f.Stream.empty() ? "" : ":" + f.Stream));
    EXPECT_EQ(rows, (std::vector<std::string>{"gone.txt", "gone.txt:ghost", "gone.txt:wisp"}));

    // The hex page of a stream's row shows the stream's bytes: all 30 of the resident one.
    const disk::FoundItem& wisp = session.DeletedFiles().back();
    std::vector<uint8_t> bytes = session.ReadHexBytes(wisp);
    ASSERT_GE(bytes.size(), wisp.Size);
    bytes.resize(wisp.Size);
    const std::string shown = testsupport::ScratchDir("stream_hex") + "/wisp";
    std::ofstream(shown, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    bool in_manifest = false;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        if (m.path == "gone.txt:wisp") {
            in_manifest = true;
            EXPECT_EQ(testsupport::Sha256Of(shown), m.sha256);
        }
    }
    EXPECT_TRUE(in_manifest);
}

}  // namespace
