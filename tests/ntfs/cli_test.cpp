// ferromax-cli undelete on an NTFS image: the whole tree listed with "record", and --out
// saving what was deleted, byte-exact.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "ntfs/ntfs_save.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

// Every command below starts from this prefix, with the binary's folder supplied at build time;
// image and destination paths are wrapped in single quotes so the shell keeps them whole.
const std::string CLI = std::string(FERROMAX_BIN_DIR) + "/ferromax-cli --no-devices ";

TEST(NtfsCli, ListsTheWholeTreeAsJsonWithRecords) {
    const std::string folder = testsupport::Fixture("ntfs_basic");
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(
                  CLI + "undelete --json '" + folder + "/image.ntfs' 2>/dev/null", &out),
              0);
    EXPECT_NE(out.find("\"record\""), std::string::npos);
    EXPECT_EQ(out.find("\"cluster\""), std::string::npos);
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        // Manifest entries in the "piece" state are not expected as paths in the listing, so they
        // are not checked.
        if (m.state == "piece") continue;
        EXPECT_NE(out.find("\"path\": \"" + m.path + "\""), std::string::npos) << m.path;
    }
    EXPECT_NE(out.find("\"path\": \"gone/sub/three.bin\""), std::string::npos);
}

// Each manifest state maps to a one-letter JSON status and a word in the text listing: live gives
// "n" and "live", reused gives "s" and "reused", and any other state gives "d" and "del".
TEST(NtfsCli, AFileWhoseClustersWereTakenIsListedAsReused) {
    const std::string folder = testsupport::Fixture("ntfs_reused");
    const std::string image = "'" + folder + "/image.ntfs'";
    std::string json, text;
    ASSERT_EQ(testsupport::RunCommand(CLI + "undelete --json " + image + " 2>/dev/null", &json), 0);
    ASSERT_EQ(testsupport::RunCommand(CLI + "undelete " + image + " 2>/dev/null", &text), 0);
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        const size_t at = json.find("\"path\": \"" + m.path + "\"");
        ASSERT_NE(at, std::string::npos) << m.path;
        // The item runs from the path key to the first closing brace after it, so the status
        // search stays inside that entry's object, as long as no nested object comes before its
        // status.
        const std::string item = json.substr(at, json.find('}', at) - at);
        const char* status = m.state == "live" ? "n" : m.state == "reused" ? "s" : "d";
        EXPECT_NE(item.find(std::string("\"status\": \"") + status + "\""), std::string::npos)
            << m.path << ": " << item;
        // The text listing names the state in its first column.
        const size_t line = text.rfind('\n', text.find(m.path)) + 1;
        const char* word = m.state == "live" ? "live" : m.state == "reused" ? "reused" : "del";
        EXPECT_EQ(text.compare(line, std::strlen(word), word), 0) << m.path << "\n" << text;
    }
}

// With --deleted-only, each deleted manifest file must come out under dest at its own relative
// path with the manifest's SHA-256, and live files such as small.txt must be absent.
TEST(NtfsCli, OutSavesDeletedFilesUnderTheirFolders) {
    const std::string folder = testsupport::Fixture("ntfs_basic");
    const std::string dest = testsupport::ScratchDir("out") + "/rescued";
    std::string out;
    ASSERT_EQ(
        testsupport::RunCommand(
            CLI + "undelete --deleted-only --out '" + dest + "' '" + folder + "/image.ntfs'", &out),
        0)
        << out;
    EXPECT_NE(out.find("0 errors"), std::string::npos) << out;
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        if (m.state != "deleted") continue;
        EXPECT_EQ(ntfstest::Sha256OfFile(dest + "/" + m.path), m.sha256) << m.path;
    }
    struct stat st {};
    // stat failing means the live file was never written.
    EXPECT_NE(::stat((dest + "/small.txt").c_str(), &st), 0) << "live files stay behind";
}

TEST(NtfsCli, ARefusedDestinationStopsBeforeTheSweep) {
    const std::string folder = testsupport::Fixture("ntfs_basic");
    std::string out;
    // Saving into "/" must fail with a nonzero exit.
    EXPECT_NE(
        testsupport::RunCommand(CLI + "undelete --out / '" + folder + "/image.ntfs' 2>&1", &out),
        0);
    // The refusal is said, and nothing was listed: the sweep never ran.
    EXPECT_NE(out.find("Cannot save in Root"), std::string::npos) << out;
    EXPECT_EQ(out.find("small_deleted.txt"), std::string::npos) << out;
}

TEST(NtfsCli, NeverReplacesTheImageItReads) {
    // The image copied under the name of a deleted file of its root, then saved into its
    // own folder with overwrite: that file's target is the image.
    const std::string folder = testsupport::Fixture("ntfs_basic");
    const std::string dir = testsupport::ScratchDir("victim");
    const std::string image = dir + "/small_deleted.txt";
    std::filesystem::copy_file(folder + "/image.ntfs", image);
    const std::string before = testsupport::Sha256Of(image);
    std::string err;
    // Exit code 1: the run goes on but reports the one refused target. The redirections point
    // stderr at the capture before stdout goes to /dev/null, so only the error text is read.
    EXPECT_EQ(
        testsupport::RunCommand(CLI + "undelete --deleted-only --on-collision overwrite --out '" +
                                    dir + "' '" + image + "' 2>&1 >/dev/null",
                                &err),
        1);
    EXPECT_NE(err.find(image + ": is a disk or image this machine reads from"), std::string::npos)
        << err;
    EXPECT_EQ(testsupport::Sha256Of(image), before);
    // The other deleted files are still saved.
    for (const auto& m : ntfstest::ReadManifest(folder)) {
        // Only deleted files in subfolders are checked, because a deleted file in the root shares
        // its target name with the image copy.
        if (m.state == "deleted" && m.path.find('/') != std::string::npos) {
            EXPECT_EQ(ntfstest::Sha256OfFile(dir + "/" + m.path), m.sha256) << m.path;
        }
    }
}

TEST(NtfsCli, NamedStreamsAreListedWithTheirStreamAndSavedBesideTheirFiles) {
    const std::string folder = testsupport::Fixture("ntfs_streams");
    const std::string image = folder + "/image.ntfs";
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(CLI + "undelete --json '" + image + "' 2>/dev/null", &out),
              0);
    // Written item by item, laid out as the JSON library lays out the whole array (names
    // with backslashes escaped alike).
    const auto list = nlohmann::json::parse(out);
    // The streamed output must match, byte for byte, the parsed array re-dumped with two-space
    // indent plus a final newline.
    EXPECT_EQ(out, list.dump(2) + "\n");
    std::map<std::string, nlohmann::json> by_path;
    // Entries are keyed by path; a repeated path would keep only the last entry.
    for (const auto& o : list) by_path[o["path"].get<std::string>()] = o;
    const auto manifest = ntfstest::ReadManifest(folder);
    for (const auto& m : manifest) {
        ASSERT_TRUE(by_path.count(m.path)) << m.path;
        const nlohmann::json& o = by_path[m.path];
        EXPECT_EQ(o["size"], m.size) << m.path;
        EXPECT_EQ(o["deleted"], m.state == "deleted") << m.path;
        // A colon in a manifest path marks a named stream as "file:stream". Its JSON entry carries
        // the part after the colon as "stream", the full path as "name", and the same "record" as
        // its file.
        const size_t colon = m.path.find(':');
        if (colon == std::string::npos) {
            EXPECT_FALSE(o.contains("stream")) << m.path;
            continue;
        }
        const std::string file = m.path.substr(0, colon);
        EXPECT_EQ(o["stream"], m.path.substr(colon + 1));
        EXPECT_EQ(o["name"], m.path);
        EXPECT_EQ(o["record"], by_path[file]["record"]) << m.path;
    }
    // The text listing names a stream as "file:stream" too; its summary counts files and
    // folders, and the streams apart (a deleted file's streams are not more deleted files).
    size_t items = 0, deleted = 0, streams = 0;
    // Streams are counted apart from items; items and deleted counts come only from entries
    // without a stream, and the three numbers must match the text summary line.
    for (const auto& [path, o] : by_path) {
        if (o.contains("stream")) {
            ++streams;
            continue;
        }
        ++items;
        deleted += o["deleted"].get<bool>() ? 1 : 0;
    }
    // The fixture must hold at least one named stream, or the stream checks above would pass
    // without testing anything.
    ASSERT_GT(streams, 0u);
    ASSERT_EQ(testsupport::RunCommand(CLI + "undelete '" + image + "' 2>/dev/null", &out), 0);
    EXPECT_NE(out.find(" several.bin:beta\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(items) + " items, " + std::to_string(deleted) + " deleted, " +
                       std::to_string(streams) + " named streams\n"),
              std::string::npos)
        << out;

    const std::string dest = testsupport::ScratchDir("streams_out") + "/rescued";
    ASSERT_EQ(testsupport::RunCommand(CLI + "undelete --out '" + dest + "' '" + image + "'", &out),
              0)
        << out;
    EXPECT_NE(out.find("0 errors"), std::string::npos) << out;
    for (const auto& m : manifest) {
        const size_t colon = m.path.find(':');
        // A stream is saved under the name ntfs::StreamFileName builds from its file and stream
        // names, while plain files keep their manifest path.
        const std::string name =
            colon == std::string::npos
                ? m.path
                : ntfs::StreamFileName(m.path.substr(0, colon), m.path.substr(colon + 1));
        EXPECT_EQ(testsupport::Sha256Of(dest + "/" + name), m.sha256) << m.path;
    }
}

}  // namespace
