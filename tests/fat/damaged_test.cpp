// Damaged volumes: real images from the fixtures with one field broken by a hex patch.
// Each case states the broken field; the engine must give a clear error or a partial
// result, never a crash or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "fat/fat_save.h"
#include "format/byte_reader.h"
#include "tests/fat/fat_support.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using fattest::PatchedCopy;

TEST(DamagedBootSector, IsRefusedWithTheFieldNamed) {
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"sectors per cluster 0", 0x0D, {0x00}, "sectors per cluster is 0"},
        {"sectors per cluster 3", 0x0D, {0x03}, "sectors per cluster is 3"},
        {"FAT size 0xFFFF sectors", 0x16, {0xFF, 0xFF}, "ends beyond the volume"},
        {"bytes per sector 100", 0x0B, {100, 0}, "bytes per sector is 100"},
        {"number of FATs 0", 0x10, {0x00}, "number of FATs is 0"},
        {"signature cleared", 0x1FE, {0x00, 0x00}, "signature"},
    };
    for (const auto& c : cases) {
        fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img", {{c.offset, c.bytes}}));
        EXPECT_EQ(scan.opened, 0) << c.what;
        EXPECT_NE(scan.fat.LastError().find(c.message), std::string::npos)
            << c.what << ": " << scan.fat.LastError();
    }
}

// Offset of the FAT16 fixture's FAT entry for cluster n (first FAT), and the cluster of
// the folder docs, read from the image itself.
struct Fat16Layout {
    uint64_t fat_offset = 0;
    uint64_t docs_cluster = 0, sub_cluster = 0, sub_entry_offset = 0;
};
Fat16Layout Layout() {
    fattest::ScannedImage scan(testsupport::Fixture("fat16") + "/volume.img");
    Fat16Layout l;
    l.fat_offset = scan.volume.FirstFatSector * 512;
    l.docs_cluster = scan.Find("docs")->FirstCluster;
    const auto* sub = scan.Find("docs/sub");
    l.sub_cluster = sub->FirstCluster;
    l.sub_entry_offset = sub->EntrySector * 512 + static_cast<uint64_t>(sub->EntryOffset);
    return l;
}

TEST(DamagedFolders, AFolderClusterPointingAtItselfEnds) {
    const Fat16Layout l = Layout();
    // FAT entry of docs' first cluster = that cluster: a chain of one cluster looping.
    const uint16_t c = static_cast<uint16_t>(l.docs_cluster);
    fattest::ScannedImage scan(PatchedCopy(
        "fat16", "volume.img", {{l.fat_offset + 2 * c, {uint8_t(c), uint8_t(c >> 8)}}}));
    ASSERT_EQ(scan.opened, 1);
    EXPECT_NE(scan.Find("docs/REPORT.DOC"), nullptr);
    EXPECT_NE(scan.Find("docs/sub/DEEP.BIN"), nullptr);
}

TEST(DamagedFolders, ASubfolderPointingAtItsParentIsNotFollowed) {
    const Fat16Layout l = Layout();
    // The entry of docs/sub names docs' cluster: docs would contain itself without end.
    const uint16_t c = static_cast<uint16_t>(l.docs_cluster);
    fattest::ScannedImage scan(PatchedCopy(
        "fat16", "volume.img", {{l.sub_entry_offset + 26, {uint8_t(c), uint8_t(c >> 8)}}}));
    ASSERT_EQ(scan.opened, 1);
    EXPECT_NE(scan.Find("docs/sub"), nullptr);
    EXPECT_EQ(scan.Find("docs/sub/REPORT.DOC"), nullptr);
    EXPECT_GE(scan.results.folders_not_followed, 1u);
    // Saving the loop terminates as well.
    disk::SaveState state;
    fat::CFatSave save(*scan.undelete, state);
    save.SaveSelection(scan.results.root_entries, testsupport::ScratchDir("out"));
    EXPECT_GT(state.saved_files, 0u);
}

TEST(DamagedFolders, AFolderReachedByTwoEntriesIsSavedOnce) {
    const Fat16Layout l = Layout();
    // docs/REPORT.DOC becomes a second folder entry naming docs/sub's cluster: two paths to
    // one folder. A chain of such levels would double the work at each one.
    fattest::ScannedImage clean(testsupport::Fixture("fat16") + "/volume.img");
    const auto* report = clean.Find("docs/REPORT.DOC");
    ASSERT_NE(report, nullptr);
    const uint64_t entry = report->EntrySector * 512 + static_cast<uint64_t>(report->EntryOffset);
    const uint16_t c = static_cast<uint16_t>(l.sub_cluster);
    fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img",
                                           {{entry + 11, {0x10}},
                                            {entry + 26, {uint8_t(c), uint8_t(c >> 8)}},
                                            {entry + 28, {0, 0, 0, 0}}}));
    ASSERT_EQ(scan.opened, 1);
    const auto* docs = scan.Find("docs");
    ASSERT_NE(docs, nullptr);
    disk::SaveState state;
    fat::CFatSave save(*scan.undelete, state);
    const std::string out = testsupport::ScratchDir("out");
    ASSERT_EQ(save.SaveFolder(*docs, out), 1);
    size_t deep = 0;
    for (const auto& f : fs::recursive_directory_iterator(out))
        deep += f.path().filename() == "DEEP.BIN";
    EXPECT_EQ(deep, 1u);
}

TEST(DamagedFat, ASavedFileWhoseChainFailsSaysWhereAndWhen) {
    // FRAGMENT.BIN's first FAT entry points back at its own cluster, or ends its chain at
    // once: the file is saved short and the message names the cluster and the count.
    fattest::ScannedImage ok(testsupport::Fixture("fat16") + "/volume.img");
    ASSERT_EQ(ok.opened, 1);
    const auto* frag = ok.Find("FRAGMENT.BIN");
    ASSERT_NE(frag, nullptr);
    const uint64_t first = frag->FirstCluster;
    const uint64_t wanted =
        (frag->Size + ok.volume.BytesPerCluster() - 1) / ok.volume.BytesPerCluster();
    const uint64_t entry = ok.volume.FirstFatSector * 512 + 2 * first;
    const std::string c = std::to_string(first);
    struct Case {
        std::vector<uint8_t> value;
        std::string detail;
    } cases[] = {
        {fattest::LeBytes(first, 2),
         "its FAT chain comes back to cluster " + c + " after 1 clusters"},
        {{0xFF, 0xFF},
         "its FAT chain ends at cluster " + c + " after 1 of " + std::to_string(wanted) +
             " clusters"},
    };
    for (const auto& k : cases) {
        fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img", {{entry, k.value}}));
        ASSERT_EQ(scan.opened, 1);
        disk::SaveState state;
        fat::CFatSave save(*scan.undelete, state);
        const std::string out = testsupport::ScratchDir("out");
        EXPECT_EQ(save.SaveFile(*scan.Find("FRAGMENT.BIN"), out, "f.bin"), 1);
        EXPECT_EQ(fs::file_size(out + "/f.bin"), ok.volume.BytesPerCluster());
        EXPECT_NE(state.last_error_detail.find(k.detail), std::string::npos)
            << state.last_error_detail;
    }
}

TEST(DamagedFolders, ATruncatedImageGivesAPartialResult) {
    // The image ends in the middle of the data area: the root and early folders read, the
    // rest of the volume is missing.
    const std::string dir = testsupport::Fixture("fat16");
    fattest::ScannedImage full(dir + "/volume.img");
    ASSERT_EQ(full.opened, 1);
    const uint64_t cut = full.volume.ClusterToSector(full.Find("docs/sub")->FirstCluster) * 512;
    fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img", {}, cut));
    ASSERT_EQ(scan.opened, 1);
    EXPECT_NE(scan.Find("HELLO.TXT"), nullptr);
    EXPECT_NE(scan.Find("docs/REPORT.DOC"), nullptr);
    EXPECT_EQ(scan.Find("docs/sub/DEEP.BIN"), nullptr);
    EXPECT_FALSE(scan.results.unreadable_sectors.empty());
    // Saving a file beyond the end reports the unreadable sectors and keeps its length.
    disk::SaveState state;
    fat::CFatSave save(*scan.undelete, state);
    const std::string out = testsupport::ScratchDir("out");
    EXPECT_EQ(save.SaveFile(*scan.Find("KEEP.BIN"), out, "KEEP.BIN"), 1);
    EXPECT_EQ(fs::file_size(out + "/KEEP.BIN"), 4096u);
    EXPECT_GE(state.errors, 1u);

    // An image shorter than its boot sector says is refused cleanly.
    fattest::ScannedImage tiny(PatchedCopy("fat16", "volume.img", {}, 100));
    EXPECT_EQ(tiny.opened, 0);
}

TEST(DamagedFat, ABlankFirstFatFallsBackToTheSecond) {
    fattest::ScannedImage ok(testsupport::Fixture("fat16") + "/volume.img");
    ASSERT_EQ(ok.opened, 1);
    const uint64_t fat1 = ok.volume.FirstFatSector * 512;
    fattest::ScannedImage scan(PatchedCopy("fat16", "volume.img", {{fat1, {0, 0, 0, 0}}}));
    ASSERT_EQ(scan.opened, 1);
    EXPECT_EQ(scan.volume.FatOk, 0);
    // Without a FAT every entry is deleted.
    for (const auto& item : scan.results.all)
        EXPECT_EQ(item.Status, disk::ItemStatus::Deleted) << item.Name;
    // The second FAT is intact: switching to it brings the chains back.
    EXPECT_EQ(scan.fat.SelectFatTable(2), 2);
    EXPECT_EQ(scan.volume.FatOk, 1);
    fat::FatScanResults again;
    fat::CFatUndelete engine(scan.fat, again);
    engine.ScanRoot(nullptr, nullptr, true);
    const std::string src = testsupport::Fixture("fat16") + "/src/live/fragment.bin";
    std::optional<disk::FoundItem> frag;
    for (const auto& it : again.all)
        if (it.Name == "FRAGMENT.BIN") frag = it;
    ASSERT_TRUE(frag.has_value());
    EXPECT_EQ(frag->Status, disk::ItemStatus::InUse);
    disk::SaveState state;
    fat::CFatSave save(engine, state);
    const std::string out = testsupport::ScratchDir("out");
    ASSERT_EQ(save.SaveFile(*frag, out, "f.bin"), 1);
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/f.bin"), testsupport::ReadFileBytes(src));
    // A blank second FAT is refused and the first stays in use.
    fattest::ScannedImage second(
        PatchedCopy("fat16", "volume.img", {{fat1 + ok.volume.FatSectors * 512, {0, 0, 0, 0}}}));
    ASSERT_EQ(second.fat.FatTable(), 1);
    EXPECT_EQ(second.fat.SelectFatTable(2), 1);
    EXPECT_EQ(second.volume.FatOk, 1);
    fattest::ScannedImage both(
        PatchedCopy("fat16", "volume.img",
                    {{fat1, {0, 0, 0, 0}}, {fat1 + ok.volume.FatSectors * 512, {0, 0, 0, 0}}}));
    EXPECT_EQ(both.fat.SelectFatTable(2), 0);
    EXPECT_EQ(both.volume.FatOk, 0);
}

TEST(Geometry, PartitionsAndMovedRoots) {
    // FAT12 with one FAT and 4-sector clusters inside a partition at sector 2048, and a
    // FAT16 partition after it; a FAT32 volume whose root is at cluster 40.
    const std::string part = testsupport::Fixture("fat_partitioned");
    fattest::ScannedImage p1(part + "/disk.img", 2048);
    ASSERT_EQ(p1.opened, 1) << p1.fat.LastError();
    EXPECT_EQ(p1.volume.Kind, disk::FsKind::Fat12);
    EXPECT_EQ(p1.volume.NumberOfFats, 1u);
    EXPECT_EQ(p1.volume.PartitionStart, 2048u);
    EXPECT_EQ(p1.volume.FirstFatSector, 2048u + p1.volume.ReservedSectors);
    // MaxCluster counts clusters: about 8192 sectors / 4.
    EXPECT_LT(p1.volume.MaxCluster, 2100u);
    EXPECT_GT(p1.volume.MaxCluster, 1900u);
    ASSERT_NE(p1.Find("docs/sub/DEEP.BIN"), nullptr);
    disk::SaveState state;
    fat::CFatSave save(*p1.undelete, state);
    const std::string out = testsupport::ScratchDir("p1");
    save.SaveSelection(p1.results.root_entries, out);
    EXPECT_EQ(state.errors, 0u);
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/FRAGMENT.BIN"),
              testsupport::ReadFileBytes(part + "/src1/live/fragment.bin"));
    EXPECT_EQ(testsupport::ReadFileBytes(out + "/@lddir/@nner/@.TXT"),
              testsupport::ReadFileBytes(part + "/src1/deleted/olddir/inner/b.txt"));

    fattest::ScannedImage p2(part + "/disk.img", 10240);
    ASSERT_EQ(p2.opened, 1);
    EXPECT_EQ(p2.volume.Kind, disk::FsKind::Fat16);
    EXPECT_NE(p2.Find("@lddir/@nner/@.TXT"), nullptr);

    const std::string moved = testsupport::Fixture("fat32_root_cluster");
    fattest::ScannedImage r(moved + "/volume.img");
    ASSERT_EQ(r.opened, 1);
    EXPECT_EQ(r.volume.RootCluster, 40u);
    EXPECT_EQ(r.volume.RootStart, r.volume.FirstDataSector + 38);
    ASSERT_NE(r.Find("docs/REPORT.DOC"), nullptr);
    EXPECT_NE(r.Find("@lddir/@nner/@.TXT"), nullptr);
    disk::SaveState s2;
    fat::CFatSave save2(*r.undelete, s2);
    const std::string out2 = testsupport::ScratchDir("r");
    save2.SaveSelection(r.results.root_entries, out2);
    EXPECT_EQ(testsupport::ReadFileBytes(out2 + "/docs/REPORT.DOC"),
              testsupport::ReadFileBytes(moved + "/src/live/docs/report.doc"));
}

TEST(Scan, ReportsCountersAndStopsWhenCancelled) {
    const std::string image = testsupport::Fixture("fat16") + "/volume.img";
    fattest::ScannedImage scan(image);
    ASSERT_EQ(scan.opened, 1);
    disk::ProgressSink sink;
    disk::ContinueFlag running{true};
    fat::FatScanResults results;
    fat::CFatUndelete engine(scan.fat, results);
    engine.ScanRoot(&sink, &running, true);
    EXPECT_EQ(sink.Counter(fat::COUNTER_FOLDERS_IN_USE), 3);
    EXPECT_EQ(sink.Counter(fat::COUNTER_FILES_IN_USE), 7);
    EXPECT_EQ(sink.Counter(fat::COUNTER_DELETED_FOLDERS), 2);
    EXPECT_EQ(sink.Counter(fat::COUNTER_DELETED_FILES), 4);
    EXPECT_FALSE(results.cancelled);

    running = false;
    fat::FatScanResults stopped;
    fat::CFatUndelete engine2(scan.fat, stopped);
    engine2.ScanRoot(nullptr, &running, true);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.all.empty());
}

TEST(Scan, ADeletedFileWhoseClustersWereReusedIsMarked) {
    // The FAT16 fixture's deleted @ONE.TXT spans two clusters; marking the first one in use
    // (as a new file would) makes its space partly reused, both of them wholly reused.
    fattest::ScannedImage ok(testsupport::Fixture("fat16") + "/volume.img");
    ASSERT_EQ(ok.opened, 1);
    const uint64_t first = ok.Find("docs/@ONE.TXT")->FirstCluster;
    const uint64_t fat1 = ok.volume.FirstFatSector * 512;
    fattest::ScannedImage partly(
        PatchedCopy("fat16", "volume.img", {{fat1 + 2 * first, {0xFF, 0xFF}}}));
    EXPECT_EQ(partly.Find("docs/@ONE.TXT")->Status, disk::ItemStatus::Reused);
    fattest::ScannedImage wholly(
        PatchedCopy("fat16", "volume.img", {{fat1 + 2 * first, {0xFF, 0xFF, 0xFF, 0xFF}}}));
    EXPECT_EQ(wholly.Find("docs/@ONE.TXT")->Status, disk::ItemStatus::Reused);
    EXPECT_EQ(ok.Find("docs/@ONE.TXT")->Status, disk::ItemStatus::Deleted);
    EXPECT_EQ(ok.fat.GetChainStatus(first, 2053), "d");
    EXPECT_EQ(wholly.fat.GetChainStatus(first, 2053), "n");
    EXPECT_EQ(partly.fat.GetChainStatus(first, 2053), "s");
}

}  // namespace
