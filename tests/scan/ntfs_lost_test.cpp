// The NTFS lost-data engine: the sector scan of lost MFT records, the folder rebuild with
// its virtual folders, the Lost Folder listing and saving, on a volume quick-formatted over
// an older one and on hand-patched copies of tool-made volumes.
#include <gtest/gtest.h>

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

TEST(NtfsLostData, QuickReformatBringsBackTheOldTreeByteExact) {
    const std::string folder = testsupport::Fixture("ntfs_reformat");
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
    ASSERT_TRUE(engine.LoadMftMap());
    lost.Rebuild(&progress);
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

    size_t named = 0, exact = 0;
    std::vector<std::string> missing;
    for (const auto& m : manifest) {
        if (rec.listed.count(m.path)) ++named;
        const std::string saved = ctx.destination + "/" + m.path;
        if (std::filesystem::exists(saved) && testsupport::Sha256Of(saved) == m.sha256)
            ++exact;
        else if (missing.size() < 20)
            missing.push_back(m.path);
    }
    std::printf(
        "reformat: %zu files put in; %zu listed under their names and full paths, %zu "
        "saved byte-exact; records seen %llu, in the live MFT %llu, corrupt %llu, "
        "nameless %llu, system %llu, duplicates %llu\n",
        manifest.size(), named, exact, (unsigned long long)st.records_seen,
        (unsigned long long)st.in_live_mft, (unsigned long long)st.corrupt,
        (unsigned long long)st.nameless, (unsigned long long)st.system,
        (unsigned long long)st.duplicates);
    for (const auto& p : missing) std::printf("  not back byte-exact: %s\n", p.c_str());
    // The old records all lie beyond the new MFT (27 records); their clusters are outside
    // the little the new metadata took. Everything comes back.
    EXPECT_EQ(named, manifest.size());
    EXPECT_EQ(exact, manifest.size());
    EXPECT_EQ(testsupport::Sha256Of(image), hash_before);
}

}  // namespace
