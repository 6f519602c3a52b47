// The NTFS lost-data engine: the sector scan of lost MFT records, the folder rebuild with
// its virtual folders, the Lost Folder listing and saving, on a volume quick-formatted over
// an older one and on hand-patched copies of tool-made volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ntfs/fixup.h"
#include "ntfs/mft_record_layout.h"
#include "scan/ntfs_lost_data.h"
#include "scan/ntfs_rebuild.h"
#include "scan/ntfs_sector_scan.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace {

using ntfs::NtfsEntry;

struct Recovered {
    std::map<std::string, uint64_t> listed;  // "/"-path → record, from the listings
    uint64_t virtual_folders = 0;
};

// Every row below the Lost Folder node, by "/"-separated path.
void ListTree(scan::CNtfsLostData& lost, uint64_t record, const std::string& path, int depth,
              Recovered& out) {
    ASSERT_LT(depth, 16) << "the lost tree loops at " << path;
    const disk::FoundItemList rows = record == ntfs::record::ROOT_RECORD && path.empty()
                                         ? lost.LostFolderRows()
                                         : lost.ListLost(record);
    for (const disk::FoundItem& row : rows) {
        const std::string p = path.empty() ? row.Name : path + "/" + row.Name;
        out.listed[p] = row.Record;
        if (lost.IsVirtual(row.Record)) ++out.virtual_folders;
        if (row.IsFolder()) ListTree(lost, row.Record, p, depth + 1, out);
    }
}

// The clusters the new file system took (its $Bitmap), one flag per cluster.
std::vector<bool> TakenClusters(ntfs::CNtfsEngine& engine) {
    ntfs::NtfsFileItem bitmap;
    std::vector<bool> taken;
    if (engine.ReadRecord(ntfs::record::BITMAP_RECORD, bitmap) != ntfs::RecordOutcome::Parsed)
        return taken;
    std::vector<uint8_t> bytes(bitmap.data_size);
    engine.ReadStream(bitmap.data_runs, 0, bytes.size(), bytes.data());
    for (uint8_t byte : bytes)
        for (int bit = 0; bit < 8; ++bit) taken.push_back((byte >> bit) & 1);
    return taken;
}

struct ReformatCase {
    const char* recipe;
    uint32_t old_cluster_bytes;  // what the scan should tell (0: the volume's own)
};

class NtfsQuickReformat : public testing::TestWithParam<ReformatCase> {};

// Every old file comes back under its name and full path; every one comes back byte-exact
// unless the new file system's metadata took one of its clusters.
TEST_P(NtfsQuickReformat, BringsBackTheOldTree) {
    const std::string folder = testsupport::Fixture(GetParam().recipe);
    const std::string image = folder + "/image.ntfs";
    const std::string hash_before = testsupport::Sha256Of(image);
    const auto manifest = ntfstest::ReadManifest(folder);
    ASSERT_GT(manifest.size(), 2000u);

    auto vol = ntfstest::OpenImage(image, false);
    ASSERT_TRUE(vol->ok);
    ntfs::CNtfsEngine& engine = *vol->engine;
    scan::CNtfsLostData lost(engine);
    disk::ProgressSink progress;
    disk::ContinueFlag running{true};
    // The Data Recovery order: scan, reload the map, rebuild, the deleted-record sweep.
    lost.Scan({0, engine.Volume().total_sectors}, &progress, &running);
    const auto zip_hits = [&](uint32_t show) {
        return std::count_if(
            lost.FoundData().begin(), lost.FoundData().end(),
            [&](const scan::FoundDataItem& d) { return d.tag == "ZIP" && d.show == show; });
    };
    // The archive's first cluster is a signature hit until the rebuild knows it by name.
    EXPECT_EQ(zip_hits(1), 1);
    ASSERT_TRUE(engine.LoadMftMap());
    lost.Rebuild(&progress);
    EXPECT_EQ(zip_hits(1), 0);
    EXPECT_EQ(zip_hits(2), 1);
    engine.SweepDeletedRecords(nullptr, nullptr);
    const scan::NtfsScanStats& st = lost.Lists().stats;
    EXPECT_EQ(progress.Counter(scan::ntfs_scan_counter::FOUND_FOLDERS),
              static_cast<int64_t>(lost.Lists().lost_folders.size()));

    Recovered rec;
    ListTree(lost, ntfs::record::ROOT_RECORD, "", 0, rec);
    // Every parent of the old tree is an old folder found by the scan, or the root: no
    // virtual folder is needed.
    EXPECT_EQ(rec.virtual_folders, 0u);

    ntfs::NtfsSaveContext ctx;
    ctx.destination = testsupport::ScratchDir("ntfs_reformat_save");
    ctx.state.mode = disk::SaveMode::Prepared;
    lost.Save(lost.LostFolderRows(), ctx);

    const std::vector<bool> taken = TakenClusters(engine);
    ASSERT_FALSE(taken.empty());
    std::map<uint64_t, const NtfsEntry*> by_record;
    for (const NtfsEntry& e : lost.Lists().lost_files) by_record[e.record_number] = &e;
    size_t named = 0, exact = 0, overwritten = 0;
    std::vector<std::string> missing;
    for (const auto& m : manifest) {
        if (rec.listed.count(m.path)) ++named;
        const std::string saved = ctx.destination + "/" + m.path;
        if (std::filesystem::exists(saved) && testsupport::Sha256Of(saved) == m.sha256) {
            ++exact;
            continue;
        }
        missing.push_back(m.path);
        // Explained only when the new metadata took one of the file's clusters.
        ntfs::NtfsFileItem item;
        const auto e = by_record.find(rec.listed.count(m.path) ? rec.listed[m.path] : 0);
        if (e == by_record.end() || !lost.ReadLostRecord(*e->second, item)) continue;
        bool hit = false;
        for (const ntfs::DataRun& r : item.data_runs)
            for (uint64_t c = 0; !r.sparse && c < r.length && !hit; ++c)
                hit = static_cast<uint64_t>(r.lcn) + c < taken.size() &&
                      taken[static_cast<uint64_t>(r.lcn) + c];
        overwritten += hit;
    }
    EXPECT_EQ(lost.Lists().cluster_bytes, GetParam().old_cluster_bytes);
    std::printf(
        "%s: %zu files put in; %zu listed under their names and full paths, %zu "
        "saved byte-exact, %zu whose clusters the new metadata took; records seen %llu, in "
        "the live MFT %llu, corrupt %llu, nameless %llu, system %llu, duplicates %llu\n",
        GetParam().recipe, manifest.size(), named, exact, overwritten,
        (unsigned long long)st.records_seen, (unsigned long long)st.in_live_mft,
        (unsigned long long)st.corrupt, (unsigned long long)st.nameless,
        (unsigned long long)st.system, (unsigned long long)st.duplicates);
    for (const auto& p : missing) std::printf("  not back byte-exact: %s\n", p.c_str());
    // The old user records all lie beyond the new MFT (27 records), so every name and path
    // comes back; a file's bytes are lost only where the new metadata was written over them.
    EXPECT_EQ(named, manifest.size());
    EXPECT_EQ(exact + overwritten, manifest.size());
    EXPECT_EQ(testsupport::Sha256Of(image), hash_before);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtfsQuickReformat,
                         testing::Values(ReformatCase{"ntfs_reformat", 0},
                                         ReformatCase{"ntfs_reformat_1k", 4096}),
                         [](const testing::TestParamInfo<ReformatCase>& info) {
                             return std::string(info.param.recipe);
                         });

// ---------------------------------------------------------------------------------------
// The rebuild over hand-made lost lists.

NtfsEntry Lost(uint64_t record, uint64_t parent, const char* name, const char* type,
               uint64_t base = 0) {
    NtfsEntry e;
    e.record_number = record;
    e.parent_record = parent;
    e.name = name;
    e.type = type;
    e.base_record = base;
    e.sector = 1000 + 2 * record;
    return e;
}

struct RebuildCase {
    const char* what;
    std::vector<NtfsEntry> folders;
    std::vector<NtfsEntry> files;
    std::vector<std::string> items;  // the Lost Folder items' names, in order
    std::vector<uint64_t> virtuals;
    uint64_t cycles = 0;
    uint64_t folded = 0;
};

TEST(NtfsRebuild, LostFolderItemsAndVirtualFolders) {
    const RebuildCase cases[] = {
        {"two folders whose parent 1234 is gone share one virtual folder; a file with the "
         "same parent adds none",
         {Lost(100, 1234, "a", "d"), Lost(101, 1234, "b", "d")},
         {Lost(200, 1234, "f.txt", "f")},
         {"_ 000004D2"},
         {1234}},
        {"a file alone names its virtual folder in decimal",
         {},
         {Lost(200, 1234, "f.txt", "f")},
         {"_ 00001234"},
         {1234}},
        {"a nameless folder under the root is named by its record number",
         {Lost(300, 5, "", "d")},
         {},
         {"_ 0x0000012C"},
         {}},
        {"a chain through found folders gets its virtual folder at the missing top only",
         {Lost(100, 101, "c", "d"), Lost(101, 777, "d", "d")},
         {Lost(200, 100, "deep.txt", "f")},
         {"_ 00000309"},
         {777}},
        {"a found folder's number is never made virtual",
         {Lost(500, 5, "top", "d")},
         {Lost(600, 500, "in_top.txt", "f")},
         {"top"},
         {}},
        {"a parent loop places its lowest member on top",
         {Lost(120, 110, "y", "d"), Lost(110, 120, "x", "d")},
         {Lost(300, 120, "in_loop.txt", "f")},
         {"x"},
         {},
         1},
        {"an extension record is folded into its base record",
         {Lost(100, 5, "x", "d"), Lost(150, 5, "x", "d", 100)},
         {Lost(151, 100, "piece", "f", 100)},
         {"x"},
         {},
         0,
         2},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NtfsEntry> folders = c.folders;
        std::vector<NtfsEntry> files = c.files;
        const scan::NtfsRebuildResult r = scan::RebuildNtfs(folders, files, '_', nullptr);
        std::vector<std::string> names;
        for (const auto& item : r.items) {
            names.push_back(item.Name);
            EXPECT_EQ(item.ParentRecord, ntfs::record::ROOT_RECORD);
            EXPECT_TRUE(item.IsFolder());
        }
        EXPECT_EQ(names, c.items);
        std::vector<uint64_t> virtuals(r.virtual_records.begin(), r.virtual_records.end());
        EXPECT_EQ(virtuals, c.virtuals);
        EXPECT_EQ(r.cycles, c.cycles);
        EXPECT_EQ(r.folded, c.folded);
    }
}

struct RestateCase {
    const char* what;
    uint32_t from, to;
    std::vector<ntfs::DataRun> runs;  // vcn, length, lcn, sparse
    bool ok;
    std::vector<ntfs::DataRun> expected;
};

TEST(NtfsRestateRuns, RunsOfAnOlderFileSystemInTheVolumesClusters) {
    const RestateCase cases[] = {
        {"larger old clusters: every number grows",
         4096,
         1024,
         {{0, 3, 100, false}, {3, 2, 0, true}},
         true,
         {{0, 12, 400, false}, {12, 8, 0, true}}},
        {"smaller old clusters on the new bounds",
         1024,
         4096,
         {{0, 8, 40, false}},
         true,
         {{0, 2, 10, false}}},
        {"smaller old clusters off the new bounds: left as they were",
         1024,
         4096,
         {{0, 3, 41, false}},
         false,
         {{0, 3, 41, false}}},
    };
    for (const RestateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ntfs::NtfsFileItem item;
        item.data_runs = c.runs;
        EXPECT_EQ(scan::RestateRuns(item, c.from, c.to), c.ok);
        ASSERT_EQ(item.data_runs.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(item.data_runs[i].vcn, c.expected[i].vcn);
            EXPECT_EQ(item.data_runs[i].length, c.expected[i].length);
            EXPECT_EQ(item.data_runs[i].lcn, c.expected[i].lcn);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The scan over hand-patched copies of a tool-made volume. No tool places a copy of an MFT
// record outside the MFT, so the copies are written into a free area of a copy of the image.

struct PatchedCopy {
    uint64_t sector = 0;    // where the copy goes
    uint16_t sequence = 0;  // its header sequence number (0: as the live record has it)
    bool torn = false;      // its second sector's tail no longer matches the update sequence
    bool nt4 = false;       // the update-sequence array moved to 0x2A: no number in the header
};

struct ScanCase {
    const char* what;
    std::vector<PatchedCopy> copies;
    int reported = -1;     // index of the copy reported for the record, -1 none
    bool numbered = true;  // reported under the live record's number (else 99999999)
};

// A live record of the ntfs_basic volume (by name) and a free stretch of zeros near the end
// of the volume where copies of it can go.
struct BasicVolume {
    std::string folder;
    std::vector<uint8_t> bytes;
    uint64_t record = 0;
    uint64_t sector = 0;
    uint64_t parent = 0;
    std::vector<uint8_t> live;  // the record's 1024 bytes as on disk
    uint64_t free_at = 0;
};

void LoadBasic(const std::string& name, BasicVolume& out) {
    out.folder = testsupport::Fixture("ntfs_basic");
    out.bytes = testsupport::ReadFileBytes(out.folder + "/image.ntfs");
    ASSERT_FALSE(out.bytes.empty());
    auto vol = ntfstest::OpenImage(out.folder + "/image.ntfs", false);
    ASSERT_TRUE(vol->ok);
    for (uint64_t n = 16; n < vol->engine->RecordCount() && !out.record; ++n) {
        ntfs::NtfsFileItem item;
        if (vol->engine->ReadRecord(n, item) == ntfs::RecordOutcome::Parsed &&
            item.Name() == name && !item.deleted) {
            out.record = n;
            out.parent = item.parent_record;
        }
    }
    ASSERT_NE(out.record, 0u);
    out.sector = vol->engine->RecordSector(static_cast<int64_t>(out.record));
    const auto at = out.bytes.begin() + static_cast<std::ptrdiff_t>(out.sector * 512);
    out.live.assign(at, at + 1024);
    for (uint64_t s = out.bytes.size() / 512 - 2048; s > out.bytes.size() / 1024; s -= 8) {
        const auto* p = out.bytes.data() + s * 512;
        if (std::all_of(p, p + 3 * 1024, [](uint8_t b) { return b == 0; })) {
            out.free_at = s;
            break;
        }
    }
    ASSERT_NE(out.free_at, 0u);
}

void WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(NtfsSectorScan, LostCopiesOfALiveRecord) {
    BasicVolume basic;
    ASSERT_NO_FATAL_FAILURE(LoadBasic("small.txt", basic));
    const std::vector<uint8_t>& original = basic.bytes;
    const uint64_t live_record = basic.record, live_sector = basic.sector;
    const std::vector<uint8_t>& live = basic.live;
    const uint64_t free_at = basic.free_at;
    const size_t rs = 1024;
    const uint16_t live_sequence = static_cast<uint16_t>(live[0x10] | live[0x11] << 8);

    const ScanCase cases[] = {
        {"the live record is passed over; a copy elsewhere is reported", {{free_at}}, 0},
        {"a copy whose fixup fails is passed over", {{free_at, 0, true}}, -1},
        {"of two copies the newer (higher sequence) is kept, wherever it lies",
         {{free_at, static_cast<uint16_t>(live_sequence + 1)}, {free_at + 2}},
         0},
        {"a file record without its number in the header is reported as number unknown",
         {{free_at, 0, false, true}},
         0,
         false},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = testsupport::ScratchDir("ntfs_lost_copies");
        const std::string image = dir + "/image.ntfs";
        std::vector<uint8_t> bytes = original;
        for (const PatchedCopy& copy : c.copies) {
            uint8_t* at = bytes.data() + copy.sector * 512;
            std::memcpy(at, live.data(), rs);
            if (copy.sequence) {
                at[0x10] = static_cast<uint8_t>(copy.sequence);
                at[0x11] = static_cast<uint8_t>(copy.sequence >> 8);
            }
            if (copy.torn) at[1023] ^= 0xFF;
            if (copy.nt4) {
                // The array (sequence number and two sector tails) as NT 4 placed it.
                std::memmove(at + 0x2A, at + 0x30, 6);
                at[0x04] = 0x2A;
            }
        }
        WriteImage(image, bytes);
        auto vol = ntfstest::OpenImage(image, false);
        ASSERT_TRUE(vol->ok);
        scan::NtfsScanLists lists;
        scan::ScanSectorsNtfs(*vol->engine, {0, vol->engine->Volume().total_sectors}, lists,
                              nullptr, nullptr);
        std::vector<NtfsEntry> found;
        for (const NtfsEntry& e : lists.lost_files)
            if (e.name == "small.txt") found.push_back(e);
        EXPECT_GE(lists.stats.in_live_mft, 1u);
        if (c.reported < 0) {
            EXPECT_TRUE(found.empty());
            EXPECT_GE(lists.stats.corrupt, 1u);
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].sector, c.copies[static_cast<size_t>(c.reported)].sector);
        EXPECT_NE(found[0].sector, live_sector);
        EXPECT_EQ(found[0].record_number, c.numbered ? live_record : scan::UNKNOWN_RECORD);
        EXPECT_EQ(lists.stats.duplicates, c.copies.size() - 1);
    }
}

// A lost copy of a file whose folder is not among the lost folders hangs below a virtual
// folder named by the parent's number; listed there and saved byte-exact from its own runs.
TEST(NtfsLostData, OrphanIsListedAndSavedBelowItsVirtualFolder) {
    BasicVolume basic;
    ASSERT_NO_FATAL_FAILURE(LoadBasic("report.bin", basic));
    const std::string dir = testsupport::ScratchDir("ntfs_lost_orphan");
    std::vector<uint8_t> bytes = basic.bytes;
    std::memcpy(bytes.data() + basic.free_at * 512, basic.live.data(), basic.live.size());
    WriteImage(dir + "/image.ntfs", bytes);
    auto vol = ntfstest::OpenImage(dir + "/image.ntfs", false);
    ASSERT_TRUE(vol->ok);
    scan::CNtfsLostData lost(*vol->engine);
    lost.Scan({0, vol->engine->Volume().total_sectors}, nullptr, nullptr);
    lost.Rebuild(nullptr);

    char name[32];
    std::snprintf(name, sizeof name, "_ %08llu", static_cast<unsigned long long>(basic.parent));
    const disk::FoundItemList top = lost.LostFolderRows();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].Name, name);
    EXPECT_TRUE(lost.IsVirtual(top[0].Record));
    const disk::FoundItemList inside = lost.ListLost(top[0].Record);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].Name, "report.bin");
    EXPECT_EQ(inside[0].EntrySector, basic.free_at);

    ntfs::NtfsSaveContext ctx;
    ctx.destination = testsupport::ScratchDir("ntfs_lost_orphan_out");
    ctx.state.mode = disk::SaveMode::Prepared;
    lost.Save(top, ctx);
    std::string sha;
    for (const auto& m : ntfstest::ReadManifest(basic.folder))
        if (m.path == "docs/report.bin") sha = m.sha256;
    ASSERT_FALSE(sha.empty());
    EXPECT_EQ(testsupport::Sha256Of(ctx.destination + "/" + name + "/report.bin"), sha);
    EXPECT_EQ(ctx.state.saved_files, 1u);
}

}  // namespace
