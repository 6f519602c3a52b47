// Damaged inputs: the engine never crashes or hangs, reads what it can and reports the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "format/byte_reader.h"
#include "ntfs/data_run.h"
#include "ntfs/ntfs_save.h"
#include "platform/block_device.h"
#include "tests/ntfs/ntfs_test_util.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using ntfstest::Put16;
using ntfstest::Put32;
using ntfstest::Put64;
using ntfstest::RecordBuilder;

TEST(DamagedRecord, AttributeLengthZeroOrPastTheRecordEndsTheWalk) {
    for (uint32_t bad_length : {0u, 0x800u, 0xFFFFFFF8u}) {
        RecordBuilder b;
        b.AddResident(0x30, RecordBuilder::FileName(5, u"name.txt"));
        const size_t data = b.AddResident(0x80, std::vector<uint8_t>(40, 1));
        auto rec = b.Finish();
        Put32(rec, data + 4, bad_length);
        ntfs::CNtfsMft mft;
        ntfs::NtfsFileItem item;
        ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed) << bad_length;
        EXPECT_EQ(item.long_name, "name.txt") << "what came before stands";
        EXPECT_FALSE(item.has_data);
        EXPECT_TRUE(item.damage & ntfs::DAMAGE_ATTRIBUTE);
    }
}

TEST(DamagedRecord, ValuesAndNamesThatLeaveTheirAttributeAreRefused) {
    RecordBuilder b;
    const size_t fn = b.AddResident(0x30, RecordBuilder::FileName(5, u"name.txt"));
    const size_t data = b.AddResident(0x80, std::vector<uint8_t>(40, 1));
    auto rec = b.Finish();
    Put32(rec, data + 0x10, 5000);  // value length past the attribute
    rec[fn + 0x18 + 0x40] = 200;    // name length past the value
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_TRUE(item.long_name.empty());
    EXPECT_FALSE(item.has_data);
    EXPECT_TRUE(item.damage & ntfs::DAMAGE_FILE_NAME);
}

// A copy of the basic fixture in memory, patched.
class PatchedVolume : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = testsupport::Fixture("ntfs_basic");
        bytes = testsupport::ReadFileBytes(folder + "/image.ntfs");
        ASSERT_FALSE(bytes.empty());
        auto clean = ntfstest::OpenImage(folder + "/image.ntfs");
        ASSERT_TRUE(clean->ok);
        listing = ntfstest::ListWholeVolume(*clean->engine);
        for (const char* p : {"docs/report.bin", "many", "cz/text.txt"}) {
            records[p] = listing.at(p).record;
            sectors[p] = clean->engine->RecordSector(static_cast<int64_t>(records[p]));
        }
        ntfs::NtfsFileItem many;
        ASSERT_EQ(clean->engine->ReadRecord(records["many"], many), ntfs::RecordOutcome::Parsed);
        ASSERT_FALSE(many.index_runs.empty());
        index_at = static_cast<uint64_t>(many.index_runs[0].lcn) * 4096;
    }
    // Opens the patched bytes.
    void Open() {
        access.AttachDevice(std::make_unique<platform::MemoryBlockDevice>(bytes, false));
        engine = std::make_unique<ntfs::CNtfsEngine>(access);
        disk::VolumeInfo info;
        ASSERT_EQ(engine->Open(info), ntfs::BootCheck::Ok);
        ASSERT_TRUE(engine->LoadMftMap());
        engine->SweepDeletedRecords(nullptr, nullptr);
        engine->LoadMftMap();
    }
    // Offset of the first attribute of type in the record at byte offset rec.
    size_t FindAttribute(size_t rec, uint32_t type) {
        size_t pos = rec + format::Le16(bytes, rec + 0x14);
        while (format::Le32(bytes, pos) != type) pos += format::Le32(bytes, pos + 4);
        return pos;
    }
    // Offset of the unnamed $DATA attribute of a listed file's record.
    size_t DataAttribute(const char* path) { return FindAttribute(sectors[path] * 512, 0x80); }
    // Writes a 64-bit field of a record on the image; the field must not reach a sector's
    // last two bytes, which hold the update sequence number on disk.
    void PatchRecord64(size_t at, uint64_t value) {
        ASSERT_LT(at % 512, 502u);
        Put64(bytes, at, value);
    }
    // The clean record of a listed file.
    ntfs::NtfsFileItem CleanRecord(const char* path) {
        auto clean = ntfstest::OpenImage(folder + "/image.ntfs", false);
        ntfs::NtfsFileItem item;
        EXPECT_EQ(clean->engine->ReadRecord(records[path], item), ntfs::RecordOutcome::Parsed);
        return item;
    }
    std::string ManifestSha(const std::string& path) {
        for (const auto& m : ntfstest::ReadManifest(folder))
            if (m.path == path) return m.sha256;
        return {};
    }
    // sha256 of the first n bytes of a file.
    static std::string HeadSha(const std::string& file, uint64_t n) {
        std::string sum;
        testsupport::RunCommand(
            "head -c " + std::to_string(n) + " '" + file + "' | sha256sum | cut -d' ' -f1", &sum);
        return sum.substr(0, 64);
    }
    // Saves a listed file whose record claims more than its runs hold: exactly held bytes
    // are written, the first real of them the file's own, and the save says what is missing.
    void ExpectSavedAtWhatTheRunsHold(const char* path, uint64_t held, uint64_t real,
                                      uint64_t claimed) {
        const std::string out = testsupport::ScratchDir("bounded");
        ntfs::NtfsSaveContext ctx;
        ctx.destination = out;
        ntfs::CNtfsSaver saver(*engine, ctx);
        ASSERT_EQ(saver.SaveNtfsFile(records[path], out, "saved"), 1);
        struct stat st {};
        ASSERT_EQ(::stat((out + "/saved").c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), held) << "what the runs hold, no more";
        EXPECT_EQ(HeadSha(out + "/saved", real), ManifestSha(path));
        bool said = false;
        for (const auto& p : ctx.problems)
            said |= p.kind == ntfs::SaveProblem::Kind::SizeBeyondRuns && p.bytes == claimed - held;
        EXPECT_TRUE(said);
        EXPECT_EQ(ctx.state.errors, 1u);
    }
    std::string folder;
    std::vector<uint8_t> bytes;
    std::map<std::string, ntfstest::Listed> listing;
    std::map<std::string, uint64_t> records, sectors;
    uint64_t index_at = 0;
    disk::CDiskAccess access;
    std::unique_ptr<ntfs::CNtfsEngine> engine;
};

TEST_F(PatchedVolume, AParentLoopGivesNoFolderPathAndEnds) {
    // deep/a names deep/a/b as its parent: the chain above leaf_deleted.bin meets itself.
    ntfs::NtfsFileItem b;
    const uint64_t b_record = listing.at("deep/a/b").record;
    {
        auto clean = ntfstest::OpenImage(folder + "/image.ntfs", false);
        ASSERT_EQ(clean->engine->ReadRecord(b_record, b), ntfs::RecordOutcome::Parsed);
        sectors["deep/a"] =
            clean->engine->RecordSector(static_cast<int64_t>(listing.at("deep/a").record));
    }
    const size_t rec = sectors["deep/a"] * 512;
    int patched = 0;
    for (size_t pos = rec + format::Le16(bytes, rec + 0x14);
         format::Le32(bytes, pos) != 0xFFFFFFFF && pos < rec + 1024;
         pos += format::Le32(bytes, pos + 4)) {
        if (format::Le32(bytes, pos) != 0x30) continue;
        const size_t value = pos + format::Le16(bytes, pos + 0x14);
        ntfstest::Put32(bytes, value, static_cast<uint32_t>(b_record));
        ntfstest::Put16(bytes, value + 4, 0);
        ntfstest::Put16(bytes, value + 6, b.sequence);
        ++patched;
    }
    ASSERT_GE(patched, 1);
    Open();
    for (const auto& d : engine->DeletedFiles()) {
        if (d.name != "leaf_deleted.bin") continue;
        EXPECT_EQ(engine->FolderPathOf(d.parent_record, d.parent_sequence), "");
        return;
    }
    ADD_FAILURE() << "leaf_deleted.bin was not found";
}

TEST_F(PatchedVolume, ARunOutsideTheVolumeReadsAsZerosAndIsReported) {
    const size_t rec = sectors["docs/report.bin"] * 512;
    const size_t data = FindAttribute(rec, 0x80);
    const size_t run = data + format::Le16(bytes, data + 0x20);
    const size_t len_bytes = bytes[run] & 0x0F;
    // One run of 13 clusters: make it start 2^30 clusters away (the run area holds 8 bytes).
    ASSERT_EQ(len_bytes, 1u);
    bytes[run] = 0x41;
    const std::vector<uint8_t> far{0, 0, 0, 0x40, 0};
    std::copy(far.begin(), far.end(), bytes.begin() + run + 2);
    Open();
    const std::string out = testsupport::ScratchDir("outside");
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    ntfs::CNtfsSaver saver(*engine, ctx);
    ASSERT_EQ(saver.SaveNtfsFile(records["docs/report.bin"], out, "report.bin"), 1);
    auto saved = testsupport::ReadFileBytes(out + "/report.bin");
    ASSERT_EQ(saved.size(), 50000u) << "still exactly the data size";
    EXPECT_EQ(std::count(saved.begin(), saved.end(), 0), 50000);
    ASSERT_EQ(ctx.problems.size(), 1u);
    EXPECT_EQ(ctx.problems[0].kind, ntfs::SaveProblem::Kind::RunOutsideVolume);
    EXPECT_GE(engine->Report().runs_outside_volume, 1u);
}

TEST_F(PatchedVolume, ACompressedFileClaimingAPetabyteSavesWhatItsRunsHold) {
    // ntfs-3g never writes sizes above the allocation: cz/text.txt (300000 bytes in
    // compression units of 16 clusters) gets data and initialized sizes of 2^50. Counting
    // units from the sizes meant 2^34 of them and a save that did not end.
    const ntfs::NtfsFileItem clean = CleanRecord("cz/text.txt");
    ASSERT_EQ(clean.compressed, 1);
    const uint64_t held = ntfs::MappedBytes(clean.data_runs, 4096);
    ASSERT_GE(held, 300000u);
    const size_t data = DataAttribute("cz/text.txt");
    PatchRecord64(data + 0x30, uint64_t{1} << 50);
    PatchRecord64(data + 0x38, uint64_t{1} << 50);
    Open();
    ExpectSavedAtWhatTheRunsHold("cz/text.txt", held, 300000, uint64_t{1} << 50);
}

TEST_F(PatchedVolume, ADataSizeAboveTheAllocationIsListedAtWhatTheRunsHoldAndReported) {
    // docs/report.bin (50000 bytes in 13 clusters) claims 2^40 bytes on this 24 MiB volume;
    // its allocated size stays. No tool writes that: the size field is patched.
    const ntfs::NtfsFileItem clean = CleanRecord("docs/report.bin");
    const uint64_t held = ntfs::MappedBytes(clean.data_runs, 4096);
    ASSERT_EQ(held, clean.allocated_size);
    PatchRecord64(DataAttribute("docs/report.bin") + 0x30, uint64_t{1} << 40);
    Open();
    const auto damaged = ntfstest::ListWholeVolume(*engine);
    EXPECT_EQ(damaged.at("docs/report.bin").size, held) << "the bounded size is listed";
    EXPECT_EQ(damaged.at("docs/exact.bin").size, listing.at("docs/exact.bin").size);
    ntfs::NtfsFileItem item;
    ASSERT_EQ(engine->ReadRecord(records["docs/report.bin"], item), ntfs::RecordOutcome::Parsed);
    EXPECT_TRUE(item.damage & ntfs::DAMAGE_SIZE);
    EXPECT_EQ(item.claimed_data_size, uint64_t{1} << 40);
    EXPECT_EQ(engine->Report().corrupt_sizes, 1u);
    const std::string expected = "MFT record " + std::to_string(records["docs/report.bin"]) +
                                 " has corrupt $DATA data size (1099511627776 > allocated size " +
                                 std::to_string(held) + "); " + std::to_string(held) +
                                 " bytes are listed and saved";
    const auto& texts = engine->Report().diagnostics;
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    ExpectSavedAtWhatTheRunsHold("docs/report.bin", held, 50000, uint64_t{1} << 40);
}

TEST_F(PatchedVolume, TheCliListsAndSavesAFileClaimingATerabyteAsDamaged) {
    const uint64_t held = ntfs::MappedBytes(CleanRecord("docs/report.bin").data_runs, 4096);
    PatchRecord64(DataAttribute("docs/report.bin") + 0x30, uint64_t{1} << 40);
    const std::string scratch = testsupport::ScratchDir("cli_terabyte");
    const std::string image = scratch + "/image.ntfs";
    {
        std::ofstream f(image, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    const std::string cli = std::string(FERROMAX_BIN_DIR) + "/ferromax-cli --no-devices undelete ";
    std::string json;
    ASSERT_EQ(testsupport::RunCommand(cli + "--json '" + image + "' 2>/dev/null", &json), 0);
    const std::string row = "\"path\": \"docs/report.bin\",\n    \"record\": " +
                            std::to_string(records["docs/report.bin"]) +
                            ",\n    \"size\": " + std::to_string(held) + ",";
    EXPECT_NE(json.find(row), std::string::npos) << json.substr(0, 2000);
    EXPECT_EQ(json.find("1099511627776"), std::string::npos) << "the claimed size is not listed";
    std::string out;
    EXPECT_NE(
        testsupport::RunCommand(cli + "--out '" + scratch + "/out' '" + image + "' 2>&1", &out), 0)
        << out;
    EXPECT_NE(out.find("1 errors"), std::string::npos) << out;
    EXPECT_NE(out.find("record " + std::to_string(records["docs/report.bin"]) +
                       " claims 1099511627776 bytes"),
              std::string::npos)
        << out;
    struct stat st {};
    ASSERT_EQ(::stat((scratch + "/out/docs/report.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), held);
}

TEST_F(PatchedVolume, AnExtentWhoseHighestVcnIsBelowItsLowestMapsNothing) {
    // docs/report.bin's only extent maps VCNs 0..12; its lowest VCN is patched to 20 (no tool
    // writes such an extent). Taken as it stood, its run list had no bound at all.
    const size_t data = DataAttribute("docs/report.bin");
    ASSERT_EQ(format::Le64(bytes, data + 0x18), 12u);
    PatchRecord64(data + 0x10, 20);
    Open();
    ntfs::NtfsFileItem item;
    ASSERT_EQ(engine->ReadRecord(records["docs/report.bin"], item), ntfs::RecordOutcome::Parsed);
    EXPECT_TRUE(item.data_runs.empty());
    EXPECT_TRUE(item.damage & ntfs::DAMAGE_RUN_LIST);
    std::string all;
    for (const auto& d : item.diagnostics) all += d + "\n";
    EXPECT_NE(all.find("(highest VCN 12 < lowest VCN 20)"), std::string::npos) << all;
}

TEST_F(PatchedVolume, IndexBuffersWithBadUsedSizesOrTornSectorsLoseOnlyTheirEntries) {
    // The first buffer claims far more than it holds; the second says it holds nothing;
    // the third has a torn sector.
    Put32(bytes, index_at + 0x1C, 0xFFFFFFF0);
    Put32(bytes, index_at + 4096 + 0x1C, 0);
    Put16(bytes, index_at + 2 * 4096 + 1022, 0xBEEF);
    Open();
    const auto damaged = ntfstest::ListWholeVolume(*engine);
    size_t many = 0;
    for (const auto& [path, l] : damaged) many += path.rfind("many/file_", 0) == 0 && !l.deleted;
    EXPECT_GT(many, 300u) << "the rest of the folder is still listed";
    EXPECT_LT(many, 599u) << "the emptied buffer's entries are gone";
    EXPECT_GT(engine->Report().damaged_index_entries, 0u);
    EXPECT_TRUE(damaged.count("docs/report.bin"));
}

TEST_F(PatchedVolume, AFolderListedUnderTwoParentsIsSavedOnce) {
    // One entry of many's first index buffer is made to name docs: docs is then reached from
    // the root and from many. A damaged tree of such levels would double the work at each.
    ntfs::NtfsFileItem docs;
    {
        auto clean = ntfstest::OpenImage(folder + "/image.ntfs", false);
        ASSERT_EQ(clean->engine->ReadRecord(listing.at("docs").record, docs),
                  ntfs::RecordOutcome::Parsed);
    }
    size_t entry = index_at + 0x18 + format::Le32(bytes, index_at + 0x18);
    // An entry whose reference does not reach a sector's last two bytes (the fixup).
    while ((entry % 512) > 502) entry += format::Le16(bytes, entry + 8);
    Put32(bytes, entry, static_cast<uint32_t>(docs.record_number));
    Put16(bytes, entry + 4, 0);
    Put16(bytes, entry + 6, docs.sequence);
    Open();
    const std::string out = testsupport::ScratchDir("twice");
    ntfs::NtfsSaveContext ctx;
    ctx.destination = out;
    ntfs::CNtfsSaver saver(*engine, ctx);
    saver.SaveNtfsFolder(5, out);
    size_t reports = 0;
    for (const auto& f : fs::recursive_directory_iterator(out))
        reports += f.path().filename() == "report.bin";
    EXPECT_EQ(reports, 1u);
    EXPECT_GE(engine->Report().cycles_refused, 1u);
}

// A volume built by hand: no tool writes an MFT whose runs loop. 1 MiB, 4096-byte
// clusters, the MFT at cluster 4.
std::vector<uint8_t> HandBuiltVolume(const std::vector<uint8_t>& mft_runs, uint64_t mft_size) {
    std::vector<uint8_t> v(1 << 20, 0);
    std::memcpy(v.data() + 3, "NTFS    ", 8);
    Put16(v, 0x0B, 512);
    v[0x0D] = 8;
    Put64(v, 0x28, 2047);
    Put64(v, 0x30, 4);
    Put64(v, 0x38, 8);
    v[0x40] = 0xF6;  // 2^10-byte records
    v[0x44] = 1;
    Put16(v, 0x1FE, 0xAA55);
    RecordBuilder mft;
    mft.AddResident(0x30, RecordBuilder::FileName(5, u"$MFT"));
    mft.AddNonResident(0x80, mft_runs, mft_size, uint64_t{1} << 41);
    auto rec = mft.Finish();
    std::copy(rec.begin(), rec.end(), v.begin() + 4 * 4096);
    return v;
}

// An engine over a hand-built volume, opened and its MFT mapped.
struct HandBuiltEngine {
    explicit HandBuiltEngine(const std::vector<uint8_t>& bytes) {
        access.AttachDevice(std::make_unique<platform::MemoryBlockDevice>(bytes, false));
        engine = std::make_unique<ntfs::CNtfsEngine>(access);
        disk::VolumeInfo info;
        boot = engine->Open(info);
        mapped = boot == ntfs::BootCheck::Ok && engine->LoadMftMap();
    }
    disk::CDiskAccess access;
    std::unique_ptr<ntfs::CNtfsEngine> engine;
    ntfs::BootCheck boot = ntfs::BootCheck::IoError;
    bool mapped = false;
};

TEST(HandBuiltVolume, AnMftWhoseRunsLoopIsMappedOnceWithoutHanging) {
    // Two runs over the same 4 clusters (the second run's delta is 0), then a run of 2^40
    // clusters: the size says 1 GiB of records.
    auto bytes = HandBuiltVolume({0x11, 0x04, 0x04, 0x11, 0x04, 0x00, 0x16, 0, 0, 0, 0, 0, 1, 0x01},
                                 1u << 30);
    HandBuiltEngine opened(bytes);
    ASSERT_EQ(opened.boot, ntfs::BootCheck::Ok);
    ASSERT_TRUE(opened.mapped);
    ntfs::CNtfsEngine& engine = *opened.engine;
    EXPECT_GE(engine.Report().mft_runs_refused, 1u);
    EXPECT_LE(engine.RecordCount(), 256u * 4) << "never more records than the volume holds";
    EXPECT_EQ(engine.RecordSector(0), 32u);
    EXPECT_EQ(engine.SectorToRecord(34), 1);
    EXPECT_EQ(engine.RecordSector(16), 0u) << "the looping run's records have no place";
    engine.SweepDeletedRecords(nullptr, nullptr);
    EXPECT_TRUE(engine.DeletedFiles().empty());
}

TEST(HandBuiltVolume, MftRunsOverlappingAnEarlierRunFromEitherSideAreRefused) {
    // Clusters 4..7, then 2..4 (ends inside them), 6..9 (starts inside them), then 8..9,
    // which only touches them and is kept.
    auto bytes = HandBuiltVolume(
        {0x11, 0x04, 0x04, 0x11, 0x03, 0xFE, 0x11, 0x04, 0x04, 0x11, 0x02, 0x02}, 13 * 4096);
    HandBuiltEngine opened(bytes);
    ASSERT_EQ(opened.boot, ntfs::BootCheck::Ok);
    ASSERT_TRUE(opened.mapped);
    ntfs::CNtfsEngine& engine = *opened.engine;
    EXPECT_EQ(engine.Report().mft_runs_refused, 2u);
    const auto& map = engine.ClusterMap();
    for (size_t c : {2u, 3u}) EXPECT_FALSE(map[c]) << c;
    for (size_t c : {4u, 5u, 6u, 7u, 8u, 9u}) EXPECT_TRUE(map[c]) << c;
    EXPECT_EQ(engine.RecordSector(0), 32u);
    EXPECT_EQ(engine.RecordSector(16), 0u) << "VCN 4 lies in the run over 2..4";
    EXPECT_EQ(engine.RecordSector(28), 0u) << "VCN 7 lies in the run over 6..9";
    EXPECT_EQ(engine.RecordSector(44), 64u) << "VCN 11 is cluster 8";
}

TEST(HandBuiltVolume, BootSectorChecksNameTheField) {
    auto bytes = HandBuiltVolume({0x11, 0x04, 0x04}, 16384);
    struct {
        size_t offset;
        uint8_t value;
        ntfs::BootCheck expected;
    } table[] = {{0x03, 'X', ntfs::BootCheck::NotNtfs},
                 {0x0C, 0x11, ntfs::BootCheck::BadBytesPerSector},
                 {0x0D, 3, ntfs::BootCheck::BadSectorsPerCluster},
                 {0x30, 0xFF, ntfs::BootCheck::BadMftCluster},
                 {0x40, 0x00, ntfs::BootCheck::BadRecordSize}};
    for (const auto& t : table) {
        auto copy = bytes;
        copy[t.offset] = t.value;
        ntfs::NtfsVolume v;
        EXPECT_EQ(ntfs::CheckNtfsBootSector(copy, v), t.expected) << t.offset;
    }
}

}  // namespace
