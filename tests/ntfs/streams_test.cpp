// Named data streams on a volume whose files got them through an ntfs-3g mount with
// streams_interface=windows: each stream is listed after its file, saved beside it
// byte-exact under a name that stays in the destination, and sleuthkit's fls sees the same.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ntfs/ntfs_save.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// The manifest's streams ("file:stream") and files, split at the first ':' (file names of
// the fixture hold none).
struct Split {
    std::string file;
    std::string stream;  // empty for a file
};
Split SplitPath(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos) return {path, ""};
    return {path.substr(0, colon), path.substr(colon + 1)};
}

class NtfsStreamsVolume : public ::testing::Test {
  protected:
    // If the image fails to open, the fatal assertion ends SetUp before the manifest is read, and
    // gtest then skips the test body.
    void SetUp() override {
        folder = testsupport::Fixture("ntfs_streams");
        image = folder + "/image.ntfs";
        volume = ntfstest::OpenImage(image);
        ASSERT_TRUE(volume->ok) << "cannot open " << image;
        manifest = ntfstest::ReadManifest(folder);
    }
    // Every stream of the manifest, "file:stream" -> (size, deleted).
    std::map<std::string, std::pair<uint64_t, bool>> ManifestStreams() const {
        std::map<std::string, std::pair<uint64_t, bool>> out;
        for (const auto& m : manifest)
            if (!SplitPath(m.path).stream.empty()) out[m.path] = {m.size, m.state == "deleted"};
        return out;
    }
    // Every stream of the whole-volume walk, "file:stream" -> (size, deleted).
    std::map<std::string, std::pair<uint64_t, bool>> WalkedStreams() {
        std::map<std::string, std::pair<uint64_t, bool>> out;
        volume->engine->WalkWholeVolume(
            [&](const ntfs::FolderChild& child, int) {
                for (const auto& s : child.item.streams)
                    out[child.row.Name + ":" + s.name] = {s.size, child.item.deleted != 0};
                return true;
            },
            nullptr, nullptr);
        return out;
    }
    // The root's rows of the walk (what a whole-volume save selects).
    std::vector<disk::FoundItem> TopRows() {
        std::vector<disk::FoundItem> top;
        volume->engine->WalkWholeVolume(
            [&](const ntfs::FolderChild& child, int depth) {
                // Depth 0 marks children of the root, which makes these the top-level rows a
                // whole-volume save starts from.
                if (depth == 0) top.push_back(child.row);
                return true;
            },
            nullptr, nullptr);
        return top;
    }
    std::string folder, image;
    std::unique_ptr<ntfstest::OpenedVolume> volume;
    std::vector<ntfstest::ManifestLine> manifest;
};

TEST_F(NtfsStreamsVolume, EveryStreamIsParsedWithItsSizeInBaseAndExtensionRecords) {
    // Map equality checks three things at once: the same set of "file:stream" keys, the same size
    // for each, and the same deleted flag for each.
    EXPECT_EQ(WalkedStreams(), ManifestStreams());
    // many.txt has more streams than its record holds: ntfs-3g moved them to extension
    // records, which the attribute list names.
    ntfs::NtfsFileItem many;
    // If several rows match, the record read last is the one kept. If none match, many stays
    // default-constructed and the expectations below fail.
    for (const auto& row : volume->engine->Listing()) {
        if (row.Name == "many.txt" && row.Stream.empty()) {
            ASSERT_EQ(volume->engine->ReadRecord(row.Record, many), ntfs::RecordOutcome::Parsed);
        }
    }
    EXPECT_FALSE(many.attribute_list.empty());
    EXPECT_EQ(many.streams.size(), 41u);
    EXPECT_EQ(many.damage, 0u);
}

TEST_F(NtfsStreamsVolume, TheFolderListingFollowsEachFileWithItsStreamRows) {
    ntfs::CNtfsEngine::ListFolderParams root;
    // Default params list the root folder. The count of 1 is asserted before Display() is read.
    ASSERT_EQ(volume->engine->ListFolder(root), 1);
    const auto& rows = volume->engine->Display();
    std::map<std::string, std::pair<uint64_t, bool>> listed;
    std::string file;
    // The check relies on row order. file holds the name of the last file row seen, so each stream
    // row must follow its own file's row.
    for (const auto& row : rows) {
        if (row.Stream.empty()) {
            file = row.Name;
            continue;
        }
        EXPECT_EQ(row.Name, file) << row.Stream << ": a stream's row follows its file's";
        EXPECT_FALSE(row.IsFolder());
        listed[row.Name + ":" + row.Stream] = {row.Size, row.IsDeleted()};
    }
    EXPECT_EQ(listed, ManifestStreams()) << "the deleted file's streams are listed too";
}

TEST_F(NtfsStreamsVolume, ListedStreamsMatchSleuthkit) {
    if (!testsupport::HaveTool("fls")) GTEST_SKIP() << "sleuthkit is not installed";
    std::map<std::string, bool> listed, theirs;
    ASSERT_TRUE(ntfstest::FlsPaths(image, listed));
    // A stream is "file:stream" there too.
    for (const auto& [path, deleted] : listed)
        if (path.find(':') != std::string::npos) theirs[path] = deleted;
    std::map<std::string, bool> ours;
    // Sizes are dropped because the fls map holds only path and deleted state, so only the deleted
    // flags are compared.
    for (const auto& [path, what] : WalkedStreams()) ours[path] = what.second;
    EXPECT_EQ(ours, theirs);
}

TEST_F(NtfsStreamsVolume, SavingFilesWritesTheirStreamsBesideThemByteExact) {
    const std::string scratch = testsupport::ScratchDir("streams_save");
    const std::string out = scratch + "/out";
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    // NewName is the answer given on a name collision. The first save meets no collision, but the
    // second save below writes into the same folder and depends on this answer.
    ctx.state.decide = disk::FixedCollisionAnswer(disk::CollisionChoice::NewName);
    ntfs::CNtfsSaver saver(*volume->engine, ctx);
    saver.SaveNtfsSelection(TopRows());
    EXPECT_EQ(ctx.state.errors, 0u) << ctx.state.last_error_detail;
    EXPECT_TRUE(ctx.problems.empty());
    std::set<std::string> expected;
    for (const auto& m : manifest) {
        const Split s = SplitPath(m.path);
        // Plain files keep their own name. A stream's expected name goes through StreamFileName,
        // which turns unsafe stream names into safe ones, so the hash check also covers the
        // renamed streams.
        const std::string name = s.stream.empty() ? s.file : ntfs::StreamFileName(s.file, s.stream);
        expected.insert(name);
        EXPECT_EQ(testsupport::Sha256Of(out + "/" + name), m.sha256) << m.path;
    }
    // Each file and each stream counts as one saved file, matching one manifest line each.
    EXPECT_EQ(ctx.state.saved_files, manifest.size());
    // Stream names with "..", '\\' and '/' stay names inside the destination.
    EXPECT_EQ(testsupport::FolderEntries(out), expected);
    // Only "out" appears in the scratch folder, which shows no stream name wrote outside the
    // destination.
    EXPECT_EQ(testsupport::FolderEntries(scratch), std::set<std::string>{"out"});
    EXPECT_TRUE(expected.count("hostile.txt:a_.._.._b"));

    // Saved again under new names: each stream follows its renamed file.
    ntfs::NtfsSaveContext again = ctx;
    again.state.saved_files = 0;
    ntfs::CNtfsSaver second(*volume->engine, again);
    std::vector<disk::FoundItem> one;
    for (const auto& row : TopRows())
        if (row.Name == "one.txt") one.push_back(row);
    second.SaveNtfsSelection(one);
    // Two files are saved: one.txt under its new name and its "note" stream. The stream takes the
    // file's new name, one~1.txt.
    EXPECT_EQ(again.state.saved_files, 2u);
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/one~1.txt:note"),
              testsupport::ReadFileBytes(out + "/one.txt:note"));
}

TEST_F(NtfsStreamsVolume, AStreamRowSavesItsStreamAloneOrWithItsFileOnce) {
    ntfs::CNtfsEngine::ListFolderParams root;
    ASSERT_EQ(volume->engine->ListFolder(root), 1);
    std::vector<disk::FoundItem> several, beta;
    for (const auto& row : volume->engine->Display()) {
        if (row.Name != "several.bin") continue;
        several.push_back(row);
        if (row.Stream == "beta") beta.push_back(row);
    }
    ASSERT_EQ(beta.size(), 1u);
    struct Case {
        const char* name;
        std::vector<disk::FoundItem> rows;
        std::set<std::string> written;
    };
    const Case cases[] = {
        {"stream_alone", beta, {"several.bin:beta"}},
        {"file_with_its_stream_rows",
         several,
         {"several.bin", "several.bin:alpha", "several.bin:beta", "several.bin:Zone.Identifier",
          "several.bin:empty"}},
    };
    // Each case gets its own scratch folder, so the entries of one case don't mix with the
    // other's. This ctx sets no collision answer.
    for (const Case& c : cases) {
        const std::string out = testsupport::ScratchDir(std::string("streams_rows_") + c.name);
        ntfs::NtfsSaveContext ctx;
        ctx.destination = out;
        ntfs::CNtfsSaver saver(*volume->engine, ctx);
        saver.SaveNtfsSelection(c.rows);
        EXPECT_EQ(testsupport::FolderEntries(out), c.written) << c.name;
        // The second case selects the file row together with its four stream rows. Each is still
        // written once, giving 5 entries and a count of 5.
        EXPECT_EQ(ctx.state.saved_files, c.written.size()) << c.name;
    }
}

TEST(StreamFileName, JoinsSafeNamesAndFitsAHostName) {
    struct Case {
        std::string file, stream, expected;
    };
    const std::string long_file(300, 'f');
    const std::string long_stream(300, 's');
    // Slashes and backslashes become '_', a whole ".." becomes "__", and a control byte becomes
    // '_'. Names are cut to 243 bytes. For a long file with "stream", 243 minus 7 bytes for
    // ":stream" leaves 236 'f'. For a long stream after "a.txt:", 243 minus 6 leaves 237 's'. When
    // both are long, 122 + 1 + 120 = 243.
    const Case cases[] = {
        {"a.txt", "s", "a.txt:s"},
        {"a.txt", "../x", "a.txt:.._x"},
        {"a.txt", "a\\b", "a.txt:a_b"},
        {"a.txt", "..", "a.txt:__"},
        {"a.txt", "\x01", "a.txt:_"},
        {long_file, "stream", std::string(243 - 7, 'f') + ":stream"},
        {"a.txt", long_stream, "a.txt:" + std::string(243 - 6, 's')},
        {long_file, long_stream, std::string(122, 'f') + ":" + std::string(120, 's')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ntfs::StreamFileName(c.file, c.stream), c.expected)
            << c.file.substr(0, 8) << " " << c.stream.substr(0, 8);
    // A cut never splits a character: 'é' is two bytes.
    std::string accents;
    // 200 repetitions give 400 bytes for each part, so both parts must be cut.
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    const std::string name = ntfs::StreamFileName(accents, accents);
    EXPECT_LE(name.size(), 243u);
    const size_t colon = name.find(':');
    ASSERT_NE(colon, std::string::npos);
    // An even colon offset shows the file part ends on a whole two-byte character. The next check
    // shows the same for the stream part.
    EXPECT_EQ(colon % 2, 0u);
    EXPECT_EQ((name.size() - colon - 1) % 2, 0u);
}

}  // namespace
