// The start-cluster wizards: the entry checks, the content checks behind the ranking, and the
// candidate search, ranking, saving and defragmented-file walk on a FAT32 volume whose deleted
// files lost the high word of their first cluster (tests/fixtures/fat32_wizard.sh).
#include "app/start_cluster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/lang/string_ids.h"
#include "app/recovery_session.h"
#include "scan/signature.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Index 0 is skipped: the tests use row 0 as "no signature matched", and a tag that is not found
// gives -1.
int RowOf(std::string_view tag) {
    const auto rows = scan::SignatureRows();
    for (size_t r = 1; r < rows.size(); ++r)
        if (rows[r].tag == tag) return int(r);
    return -1;
}

// Pads with zero bytes up to size. This is how a signature becomes a full 512-byte sector. Callers
// pass string_views with explicit lengths so embedded zero bytes survive.
std::vector<uint8_t> Bytes(std::string_view text, size_t size = 0) {
    std::vector<uint8_t> out(text.begin(), text.end());
    if (out.size() < size) out.resize(size, 0);
    return out;
}

// A fixed seed makes the "random" content the same on every run. Each byte is the low 8 bits of
// one generator output.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// Builds a deleted root item with just the fields the wizard checks read: name, kind, status and
// first cluster.
disk::FoundItem Item(std::string name, bool folder, uint64_t cluster) {
    disk::FoundItem item;
    item.Name = std::move(name);
    item.Type = folder ? disk::ItemType::Folder : disk::ItemType::File;
    item.Status = disk::ItemStatus::Deleted;
    item.FirstCluster = cluster;
    return item;
}

// Same as Item but marked lost, which the entry check refuses without a message.
disk::FoundItem LostItem(std::string name, uint64_t cluster) {
    disk::FoundItem item = Item(std::move(name), false, cluster);
    item.Lost = true;
    item.Status = disk::ItemStatus::LostFile;
    return item;
}

// The cases show the order of the checks. The file system comes first: only FAT32 passes, even
// when the selection is also wrong. Next, the selection must be exactly one row of the wizard's
// kind and not lost, and these failures give string id 0. Last, the recorded first cluster must
// fit 16 bits: 65535 opens and 65536 gives the too-high message.
TEST(StartClusterWizard, EntryChecksFollowTheOrderOfTheCommand) {
    using app::WizardKind;
    using disk::FsKind;
    struct Case {
        WizardKind kind;
        FsKind fs;
        size_t rows;
        disk::FoundItem item;
        bool open;
        int message;
    };
    const Case cases[] = {
        {WizardKind::File, FsKind::Fat16, 1, Item("a.txt", false, 5), false,
         int(app::IDS_WIZARD_FILE_FAT32_ONLY)},
        {WizardKind::Folder, FsKind::Ntfs, 1, Item("d", true, 5), false,
         int(app::IDS_WIZARD_FOLDER_FAT32_ONLY)},
        // The file-system message comes before the selection is looked at.
        {WizardKind::File, FsKind::Fat12, 3, Item("d", true, 5), false,
         int(app::IDS_WIZARD_FILE_FAT32_ONLY)},
        {WizardKind::File, FsKind::Fat32, 2, Item("a.txt", false, 5), false, 0},
        {WizardKind::File, FsKind::Fat32, 0, Item("a.txt", false, 5), false, 0},
        {WizardKind::File, FsKind::Fat32, 1, Item("d", true, 5), false, 0},
        {WizardKind::Folder, FsKind::Fat32, 1, Item("a.txt", false, 5), false, 0},
        {WizardKind::File, FsKind::Fat32, 1, LostItem("_ 700.jpg", 700), false, 0},
        {WizardKind::File, FsKind::Fat32, 1, Item("a.txt", false, 65535), true, 0},
        {WizardKind::Folder, FsKind::Fat32, 1, Item("d", true, 2), true, 0},
        {WizardKind::File, FsKind::Fat32, 1, Item("a.txt", false, 65536), false,
         int(app::IDS_WIZARD_CLUSTER_TOO_HIGH)},
        {WizardKind::Folder, FsKind::Fat32, 1, Item("d", true, 70000), false,
         int(app::IDS_WIZARD_CLUSTER_TOO_HIGH)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.Name + " rows " + std::to_string(c.rows) + " cluster " +
                     std::to_string(c.item.FirstCluster));
        // gate.string_id is 0 whenever the gate closes without a message, and also when it opens.
        const app::WizardGate gate = app::CheckWizardEntry(c.kind, c.fs, c.rows, c.item);
        EXPECT_EQ(gate.open, c.open);
        EXPECT_EQ(gate.string_id, c.message);
    }
}

// Extensions match case-insensitively (JPG, HTML). One extension can map to a row of another
// format: .xls to DOC, .docx to ZIP. It can also map to two rows, as .wmf does. .rtf is both text
// and a signature. A name without an extension, or ending in a dot, expects nothing.
TEST(StartClusterWizard, ExpectedContentComesFromTheExtension) {
    struct Case {
        const char* name;
        std::vector<int> rows;
        bool text;
    };
    const Case cases[] = {
        {"photo.JPG", {RowOf("JPG")}, false},
        {"scan.jpeg", {RowOf("JPG")}, false},
        {"budget.xls", {RowOf("DOC")}, false},
        {"letter.doc", {RowOf("DOC")}, false},
        {"report.docx", {RowOf("ZIP")}, false},
        {"picture.tiff", {RowOf("TIF")}, false},
        {"clip.wmf", {RowOf("WMF"), RowOf("WRK")}, false},
        {"notes.txt", {}, true},
        {"index.HTML", {}, true},
        {"memo.rtf", {RowOf("RTF")}, true},
        {"random.bin", {}, false},
        {"README", {}, false},
        {"trailing.", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const app::ExpectedContent expected = app::ExpectedContentOf(c.name);
        EXPECT_EQ(expected.signature_rows, c.rows);
        EXPECT_EQ(expected.text, c.text);
    }
}

TEST(StartClusterWizard, TextIsToldApartFromBinary) {
    // 199 letters plus one control byte: one control in 200 bytes.
    std::string one_control(199, 'a');
    one_control += '\x01';
    // 97 letters plus three control bytes: three controls in 100 bytes.
    std::string three_controls(97, 'a');
    three_controls += "\x02\x03\x04";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool text;
    };
    // CR, LF, tab and 0x1A count as text. A zero byte makes the data binary unless it starts with
    // the FF FE mark, so UTF-16 without the mark fails. Empty input is not text. The two
    // control-byte cases bound the allowed share of controls between 0.5% and 3%.
    const Case cases[] = {
        {"ASCII lines", Bytes("first line\r\nsecond\tline\n\x1a"), true},
        {"a code page's bytes", Bytes("\xC7\xD1\xB1\xDB \xB9\xAE\xBC\xAD\n"), true},
        {"UTF-8", Bytes("caf\xC3\xA9 na\xC3\xAFve\n"), true},
        {"UTF-16 with its mark", Bytes(std::string_view("\xFF\xFEh\0i\0\r\0\n\0", 10)), true},
        {"a zero byte", Bytes(std::string_view("text\0more", 9)), false},
        {"UTF-16 without its mark", Bytes(std::string_view("h\0i\0", 4)), false},
        {"one control in 200", Bytes(one_control), true},
        {"three controls in 100", Bytes(three_controls), false},
        {"random bytes", RandomBytes(512, 1), false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::LooksLikeText(c.bytes), c.text);
    }
}

TEST(StartClusterWizard, FirstClusterVerdicts) {
    using V = app::ContentVerdict;
    // Padded to 512 bytes because a cluster shorter than one sector is never matched against
    // signatures, as the short_jpeg case shows.
    const std::vector<uint8_t> jpeg = Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 512);
    const std::vector<uint8_t> png = Bytes("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 512);
    std::string lines;
    while (lines.size() < 512) lines += "a line of text\n";
    const std::vector<uint8_t> text = Bytes(lines.substr(0, 512));
    // Text for the file's 20 bytes, then what the cluster held before.
    std::vector<uint8_t> text_then_binary = RandomBytes(512, 2);
    // Only the first 20 bytes are text. With a size of 20 the check looks at those alone and gives
    // Expected. With a size of 200 it also reads 180 random bytes and gives Plain.
    std::copy(text.begin(), text.begin() + 20, text_then_binary.begin());
    struct Case {
        const char* name;
        const std::vector<uint8_t>* cluster;
        uint64_t size;
        V verdict;
        int row;
    };
    const std::vector<uint8_t> zeros(512, 0);
    const std::vector<uint8_t> random = RandomBytes(512, 3);
    const std::vector<uint8_t> short_jpeg = Bytes("\xFF\xD8\xFF\xE0");
    // The verdict depends on both the cluster and the name. A known signature gives Expected when
    // it is the one the extension asks for, otherwise OtherSignature with that row. An all-zero
    // cluster gives Zeroed. Text is Expected only for a text extension. Anything else is Plain
    // with row 0.
    const Case cases[] = {
        {"a.jpg", &jpeg, 5000, V::Expected, RowOf("JPG")},
        {"a.png", &jpeg, 5000, V::OtherSignature, RowOf("JPG")},
        {"a.txt", &png, 5000, V::OtherSignature, RowOf("PNG")},
        {"a.bin", &png, 5000, V::OtherSignature, RowOf("PNG")},
        {"a.jpg", &zeros, 5000, V::Zeroed, 0},
        {"a.txt", &zeros, 5000, V::Zeroed, 0},
        {"a.txt", &text, 5000, V::Expected, 0},
        {"a.txt", &text_then_binary, 20, V::Expected, 0},
        {"a.txt", &text_then_binary, 200, V::Plain, 0},
        {"a.jpg", &text, 5000, V::Plain, 0},
        {"a.txt", &random, 5000, V::Plain, 0},
        {"a.bin", &random, 5000, V::Plain, 0},
        {"a.bin", &text, 5000, V::Plain, 0},
        // Less than a sector is compared with no signature.
        {"a.jpg", &short_jpeg, 5000, V::Plain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
        const app::ContentCheck check =
            app::CheckFileCluster(*c.cluster, c.size, app::ExpectedContentOf(c.name));
        EXPECT_EQ(int(check.verdict), int(c.verdict));
        EXPECT_EQ(check.signature_row, c.row);
    }
}

TEST(StartClusterWizard, DefragClusterCount) {
    struct Case {
        uint64_t size, cluster, count;
    };
    // The count is the size divided by the cluster size, rounded up, with at least one cluster.
    // 10000 / 4096 = 2.44 gives 3, and 0 bytes still gives 1. A cluster size of 0 gives 0 rather
    // than dividing.
    const Case cases[] = {{10000, 4096, 3}, {100, 4096, 1},  {0, 4096, 1},    {4096, 4096, 1},
                          {4097, 4096, 2},  {8192, 4096, 2}, {8193, 4096, 3}, {5, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(app::DefragClusterCount(c.size, c.cluster), c.count)
            << c.size << " bytes in clusters of " << c.cluster;
    }
}

TEST(StartClusterWizard, CandidateRowIsNamedForItsClusterAndReadAsDeleted) {
    // Status is set to InUse to show that CandidateRow forces Deleted whatever the source row
    // said.
    disk::FoundItem live = Item("report.doc", false, 4464);
    live.Status = disk::ItemStatus::InUse;
    const disk::FoundItem row = app::CandidateRow(live, 70000);
    EXPECT_EQ(row.Name, "70000_report.doc");
    EXPECT_EQ(row.FirstCluster, 70000u);
    EXPECT_EQ(row.Status, disk::ItemStatus::Deleted);
    // 135536 is 70000 + 65536, another high-word step. The name takes the full decimal cluster,
    // not its low word.
    EXPECT_EQ(app::CandidateRow(Item("report.doc", false, 4464), 135536).Name, "135536_report.doc");
}

// ---- The fixture volume ----------------------------------------------------------------

// The fixture's records: kind of each deleted file, true first clusters, the FAT's raw
// entries and the last cluster, read from the image's bytes without the engine.
struct WizardVolume {
    // The fixture folder, which holds volume.img, files.list, clusters.list and the original
    // files.
    std::string dir;
    std::string image;
    // Pairs from files.list. The kind is a signature tag, "text" or "-", and the ranking test uses
    // it to decide which files must rank first.
    std::vector<std::pair<std::string, std::string>> files;  // name, kind
    // The true first cluster of each name, taken from clusters.list, before the high word was
    // lost.
    std::map<std::string, uint64_t> first_cluster;
    // The highest cluster number on the volume. Clusters are numbered from 2, so this is the
    // cluster count plus one.
    uint64_t max_cluster = 0;
    // The raw bytes of the first FAT copy only.
    std::vector<uint8_t> fat;

    // Reads the FAT32 boot sector fields at their standard offsets, assuming 512-byte sectors:
    // sectors per cluster at 13, reserved sectors at 14, FAT count at 16, total sectors at 32, and
    // sectors per FAT at 36. The data area is what remains after the reserved sectors and all
    // FATs.
    WizardVolume() : dir(testsupport::Fixture("fat32_wizard")), image(dir + "/volume.img") {
        std::ifstream list(dir + "/files.list");
        std::string name, kind;
        while (list >> name >> kind) files.emplace_back(name, kind);
        std::ifstream clusters(dir + "/clusters.list");
        uint64_t cluster = 0;
        while (clusters >> name >> cluster) first_cluster[name] = cluster;
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(image);
        // A missing or short image leaves max_cluster at 0 and fat empty, so later assertions fail
        // instead of reading past the bytes.
        if (bytes.size() < 512) return;
        // Little-endian read of width bytes starting at at.
        auto le = [&](size_t at, size_t width) {
            uint64_t v = 0;
            for (size_t i = 0; i < width; ++i) v |= uint64_t(bytes[at + i]) << (8 * i);
            return v;
        };
        const uint64_t spc = le(13, 1), reserved = le(14, 2), fats = le(16, 1);
        const uint64_t total = le(32, 4), fat_sectors = le(36, 4);
        max_cluster = (total - reserved - fats * fat_sectors) / spc + 1;
        fat.assign(bytes.begin() + long(reserved * 512),
                   bytes.begin() + long((reserved + fat_sectors) * 512));
    }
    // FAT32 entries are 4 bytes with only the low 28 bits meaningful, so the mask drops the top 4
    // bits. An entry of 0 means free. A cluster beyond the table counts as not free. The top byte
    // is widened first so shifting it by 24 stays unsigned.
    bool Free(uint64_t c) const {
        const size_t at = size_t(c) * 4;
        if (at + 4 > fat.size()) return false;
        return ((fat[at] | fat[at + 1] << 8 | fat[at + 2] << 16 | uint32_t(fat[at + 3]) << 24) &
                0x0FFFFFFF) == 0;
    }
};

// The image is scanned once for the whole suite, and every test reads the same session. Select,
// prepare, scan, build the result lists, then finish: the tests query the session only after this
// whole sequence.
class WizardFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        volume = new WizardVolume;
        platform::MachineOptions options;
        // The image is the only source and device enumeration is off, so SelectSource can only
        // pick the image.
        options.images = {volume->image};
        options.no_devices = true;
        session = new app::CRecoverySession(options);
        const app::SessionError selected = session->SelectSource({volume->image, -1});
        ASSERT_FALSE(selected) << selected.sentence;
        ASSERT_FALSE(session->PrepareUndelete({}));
        disk::ProgressSink sink;
        // A flag left true lets the scan run to the end. Compare the cleared flag used against the
        // candidate search.
        disk::ContinueFlag running{true};
        session->ScanUndelete(sink, running);
        session->MakeResultLists();
        session->FinishUndelete();
    }
    static void TearDownTestSuite() {
        delete session;
        delete volume;
        session = nullptr;
        volume = nullptr;
    }

    // The deleted item of the root that the recipe wrote as name. mtools gives a name that
    // fits 8.3 in lower case no long name, so the scan shows its lost first character as "@".
    static const disk::FoundItem* Deleted(const std::string& name, bool folder = false) {
        const disk::FoundItemList& list =
            folder ? session->DeletedFolders() : session->DeletedFiles();
        for (const disk::FoundItem& item : list) {
            // A folder path made only of backslashes, or an empty one, is the root; anything else
            // is skipped.
            if (item.FolderPath.find_first_not_of('\\') != std::string::npos) continue;
            if (item.Name == name || (item.Name == "@" + name.substr(1))) return &item;
        }
        return nullptr;
    }

    // Keeps the candidates' order, which is the ranking order, not ascending.
    static std::vector<uint64_t> Clusters(const std::vector<app::StartCandidate>& candidates) {
        std::vector<uint64_t> out;
        for (const app::StartCandidate& c : candidates) out.push_back(c.cluster);
        return out;
    }

    static WizardVolume* volume;
    static app::CRecoverySession* session;
};

WizardVolume* WizardFixture::volume = nullptr;
app::CRecoverySession* WizardFixture::session = nullptr;

// Every one of the 25 deleted files must show only the low 16 bits of its true first cluster. The
// minimum of 196613 keeps 65541, 131077 and 196613, the steps of low word 5, on the volume.
TEST_F(WizardFixture, TheVolumeHidesTheHighWordOfEveryDeletedFile) {
    ASSERT_EQ(volume->files.size(), 25u);
    EXPECT_GE(volume->max_cluster, 196613u);
    for (const auto& [name, kind] : volume->files) {
        SCOPED_TRACE(name);
        const disk::FoundItem* item = Deleted(name);
        ASSERT_TRUE(item);
        const uint64_t truth = volume->first_cluster.at(name);
        ASSERT_GT(truth, 65535u);
        EXPECT_EQ(item->FirstCluster, truth & 0xFFFF);
    }
}

TEST_F(WizardFixture, CandidatesAreTheFreeClustersWithTheLowBits) {
    // 2, 5 and 65535 add the edges of the 16-bit range to the low words the scan recorded.
    std::vector<uint64_t> recorded = {2, 5, 65535};
    for (const auto& [name, kind] : volume->files) {
        ASSERT_TRUE(Deleted(name)) << name;
        recorded.push_back(Deleted(name)->FirstCluster);
    }
    for (uint64_t low : recorded) {
        SCOPED_TRACE("recorded " + std::to_string(low));
        std::vector<uint64_t> expected;
        // The expected list is every free cluster above 2 whose low 16 bits equal the recorded
        // value, stepping by 65536. This includes the recorded cluster itself when it is free.
        for (uint64_t c = low; c <= volume->max_cluster; c += 65536)
            if (c > 2 && volume->Free(c)) expected.push_back(c);
        disk::FoundItem item = Item("x.bin", false, low);
        std::vector<uint64_t> found =
            Clusters(session->StartClusterCandidates(item, app::WizardKind::File));
        // Sorted because the search returns its candidates ranked, not in cluster order.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
    // Cluster 2 itself is never a candidate: the search starts with 65538.
    const auto from_two =
        Clusters(session->StartClusterCandidates(Item("x.bin", false, 2), app::WizardKind::File));
    EXPECT_TRUE(std::find(from_two.begin(), from_two.end(), 2u) == from_two.end());
    // A cleared flag stops the search before any candidate.
    disk::ContinueFlag stopped{false};
    EXPECT_TRUE(session
                    ->StartClusterCandidates(*Deleted("photo.jpg"), app::WizardKind::File, nullptr,
                                             &stopped)
                    .empty());
}

// For each file, the true cluster must be among the candidates. The progress sink must advance
// once per candidate. A file whose size leaves part of its last sector must end in zeros there. A
// file whose kind is a signature tag must rank first with that signature. Overall, more than half
// of the files must rank first.
TEST_F(WizardFixture, TheTrueStartIsACandidateAndMostlyRankedFirst) {
    int first = 0;
    int first_content = 0;
    std::ostringstream report;
    for (const auto& [name, kind] : volume->files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Deleted(name));
        const uint64_t truth = volume->first_cluster.at(name);
        disk::ProgressSink sink;
        const auto candidates =
            session->StartClusterCandidates(*Deleted(name), app::WizardKind::File, &sink);
        const std::vector<uint64_t> clusters = Clusters(candidates);
        const auto at = std::find(clusters.begin(), clusters.end(), truth);
        ASSERT_NE(at, clusters.end());
        EXPECT_EQ(sink.Position(), int64_t(candidates.size()));
        const size_t rank = size_t(at - clusters.begin());
        // mtools, like the systems, writes zeros after the end in the file's last sector.
        if (Deleted(name)->Size % 512 != 0) {
            EXPECT_EQ(int(candidates[rank].end), int(app::EndCheck::Zeros));
        }
        report << "  " << name << " (" << kind << "): rank " << rank + 1 << " of "
               << clusters.size() << "\n";
        if (rank == 0) ++first;
        // By the first cluster's verdict alone, ties in the search's (ascending) order.
        const app::ContentVerdict verdict = candidates[rank].check.verdict;
        // True when no candidate has a better verdict (a smaller enum value), and none with an
        // equal verdict has a smaller cluster. That is the rank the first cluster alone would
        // give.
        const bool first_by_content =
            std::none_of(candidates.begin(), candidates.end(), [&](const app::StartCandidate& c) {
                return c.check.verdict < verdict ||
                       (c.check.verdict == verdict && c.cluster < truth);
            });
        if (first_by_content) ++first_content;
        // A file of a type the signature table knows is ranked first by its signature.
        if (kind != "text" && kind != "-") {
            EXPECT_EQ(rank, 0u);
            EXPECT_EQ(int(candidates.front().check.verdict), int(app::ContentVerdict::Expected));
            EXPECT_EQ(candidates.front().check.signature_row, RowOf(kind));
        }
    }
    std::cout << "true start cluster ranked first for " << first << " of " << volume->files.size()
              << " files (by the first cluster's content alone: " << first_content << ")\n"
              << report.str();
    // With 25 files this needs at least 13 ranked first.
    EXPECT_GT(first * 2, int(volume->files.size()));
}

TEST_F(WizardFixture, SavingTheTrueCandidateGivesTheOriginalBytes) {
    const std::string out = testsupport::ScratchDir("wizard_save");
    for (const auto& [name, kind] : volume->files) {
        SCOPED_TRACE(name);
        const disk::FoundItem* item = Deleted(name);
        ASSERT_TRUE(item);
        const uint64_t truth = volume->first_cluster.at(name);
        app::SaveRequest request;
        // CandidateRow rebuilds the row with the true first cluster, so Save reads from there. The
        // output is named "<cluster>_<name>".
        request.rows = {app::CandidateRow(*item, truth)};
        request.destination = out;
        const app::SaveOutcome outcome = session->Save(request);
        EXPECT_EQ(outcome.files, 1u);
        EXPECT_EQ(outcome.errors, 0u) << outcome.last_error_detail;
        EXPECT_EQ(testsupport::ReadFileBytes(out + "/" + std::to_string(truth) + "_" + item->Name),
                  testsupport::ReadFileBytes(volume->dir + "/files/" + name));
    }
    // The count matches only if the scratch folder held nothing besides the files saved here.
    EXPECT_EQ(testsupport::FolderEntries(out).size(), volume->files.size());
}

TEST_F(WizardFixture, TheFolderWizardFindsTheDeletedFolderAndSavesItsFiles) {
    const disk::FoundItem* album = Deleted("album", true);
    ASSERT_TRUE(album);
    const uint64_t truth = volume->first_cluster.at("album");
    EXPECT_EQ(album->FirstCluster, truth & 0xFFFF);
    const auto candidates = session->StartClusterCandidates(*album, app::WizardKind::Folder);
    ASSERT_FALSE(candidates.empty());
    // The folder wizard must rank the true cluster first, with an Expected verdict, from folder
    // entries.
    EXPECT_EQ(candidates.front().cluster, truth);
    EXPECT_EQ(int(candidates.front().check.verdict), int(app::ContentVerdict::Expected));
    // Only clusters that begin with folder entries: fewer than the file wizard's.
    EXPECT_LT(
        candidates.size(),
        session->StartClusterCandidates(Item("x", false, truth & 0xFFFF), app::WizardKind::File)
            .size());

    const std::string out = testsupport::ScratchDir("wizard_folder");
    app::SaveRequest request;
    request.rows = {app::CandidateRow(*album, truth)};
    request.destination = out;
    const app::SaveOutcome outcome = session->Save(request);
    EXPECT_EQ(outcome.errors, 0u) << outcome.last_error_detail;
    // A folder row is saved as a folder under the same "<cluster>_<name>" scheme, and its files
    // inside keep their own names.
    const std::string saved = out + "/" + std::to_string(truth) + "_" + album->Name;
    const std::set<std::string> names = {"blob of bytes.bin", "letter for later.txt"};
    EXPECT_EQ(testsupport::FolderEntries(saved), names);
    for (const std::string& name : names) {
        EXPECT_EQ(testsupport::ReadFileBytes(saved + "/" + name),
                  testsupport::ReadFileBytes(volume->dir + "/files/album/" + name))
            << name;
    }
}

TEST_F(WizardFixture, ANameFromTheDiskStaysInTheDestination) {
    const uint64_t truth = volume->first_cluster.at("notes.txt");
    ASSERT_TRUE(Deleted("notes.txt"));
    disk::FoundItem item = *Deleted("notes.txt");
    // A name carrying "../" must not leave the destination. Each slash becomes '_', giving
    // "<cluster>_.._.._escaped.txt" inside dest.
    item.Name = "../../escaped.txt";
    const std::string out = testsupport::ScratchDir("wizard_name") + "/dest";
    fs::create_directories(out);
    app::SaveRequest request;
    request.rows = {app::CandidateRow(item, truth)};
    request.destination = out;
    EXPECT_EQ(session->Save(request).files, 1u);
    EXPECT_EQ(testsupport::FolderEntries(out),
              (std::set<std::string>{std::to_string(truth) + "_.._.._escaped.txt"}));
    // The parent holds only dest, so nothing was written beside it.
    EXPECT_EQ(testsupport::FolderEntries(fs::path(out).parent_path().string()),
              (std::set<std::string>{"dest"}));
}

TEST_F(WizardFixture, TheDefragmentedWalkSkipsClustersInUse) {
    // LIVE.BIN is the one live file: the walk from just before it jumps over its clusters
    // (and over the root folder's cluster that mtools put after it).
    const disk::FoundItemList& root = session->RootEntries();
    const auto live = std::find_if(root.begin(), root.end(), [](const disk::FoundItem& item) {
        return item.Name == "LIVE.BIN" && !item.IsDeleted();
    });
    ASSERT_NE(live, root.end());
    const uint64_t first = live->FirstCluster;
    // Counts one cluster per 512 bytes of the live file's size.
    const uint64_t last = first + live->Size / 512 - 1;
    // These preconditions set up the walk: the two clusters before the live file are free, and its
    // first and last clusters are in use.
    ASSERT_TRUE(volume->Free(first - 2) && volume->Free(first - 1) && !volume->Free(first) &&
                !volume->Free(last));
    // Returns the first free cluster after c. It never returns c itself.
    auto next_free = [](uint64_t c) {
        do ++c;
        while (!volume->Free(c));
        return c;
    };
    const uint64_t after = next_free(last);
    disk::FoundItem item = Item("moved.bin", false, first - 2);
    // 4 × 512 − 100 = 1948 bytes needs 4 clusters: the two free ones before the live file, then
    // the first two free clusters after it.
    item.Size = 4 * 512 - 100;
    EXPECT_EQ(session->DefragmentedClusters(item),
              (std::vector<uint64_t>{first - 2, first - 1, after, next_free(after)}));
    item.Size = 100;
    EXPECT_EQ(session->DefragmentedClusters(item), (std::vector<uint64_t>{first - 2}));
    // Near the end of the volume the list stops with the last free cluster.
    item.FirstCluster = volume->max_cluster - 1;
    item.Size = 10 * 512;
    EXPECT_EQ(session->DefragmentedClusters(item),
              (std::vector<uint64_t>{volume->max_cluster - 1, volume->max_cluster}));
}

}  // namespace
