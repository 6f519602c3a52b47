// Table tests of the record reader: fixup variants, record checks, names, run lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ntfs/attribute_layout.h"
#include "ntfs/data_run.h"
#include "ntfs/fixup.h"
#include "ntfs/ntfs_mft.h"
#include "ntfs/ntfs_name.h"
#include "ntfs/record_index.h"
#include "tests/ntfs/ntfs_test_util.h"

namespace {

using ntfstest::Put16;
using ntfstest::Put32;
using ntfstest::RecordBuilder;

// Byte i is seed + 7i modulo 256, so a moved byte or an unrestored sector tail shows up as a
// mismatch.
std::vector<uint8_t> DataValue(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// A file record: $FILE_NAME "a.txt" in the root and a resident $DATA of n bytes.
std::vector<uint8_t> FileRecord(uint16_t usa, size_t n = 600) {
    // With usa 0x30 the header ends at 0x38 and the $FILE_NAME attribute is 0x68 long, so the
    // $DATA value starts at 0xB8 (184). Its 600 bytes end at 784, across the first sector's tail
    // at 510. With usa 0x2A everything sits 8 bytes earlier.
    RecordBuilder b(usa);
    // The parent reference packs record 5 in the low 48 bits and sequence 5 in the top 16.
    b.AddResident(0x30, RecordBuilder::FileName(5 | (uint64_t{5} << 48), u"a.txt"));
    b.AddResident(0x80, DataValue(n, 3));
    return b.Finish();
}

// ---- Fixup variants ----

struct FixupCase {
    const char* name;
    uint16_t usa;
    // Edits the finished record before ApplyFixup; null leaves it as built.
    void (*damage)(std::vector<uint8_t>&);
    ntfs::FixupResult expected;
    // What SectorDamaged(1) must report for the second sector.
    bool sector1_damaged;
};

class Fixup : public ::testing::TestWithParam<FixupCase> {};

TEST_P(Fixup, RestoresSectorTailsOrSaysWhy) {
    const auto& c = GetParam();
    auto rec = FileRecord(c.usa);
    if (c.damage) c.damage(rec);
    auto result = ntfs::ApplyFixup(rec);
    EXPECT_EQ(result.result, c.expected);
    EXPECT_EQ(result.SectorDamaged(1), c.sector1_damaged);
    if (c.expected == ntfs::FixupResult::Applied) {
        // The resident value crosses offset 510: it must come back whole.
        ntfs::CNtfsMft mft;
        ntfs::NtfsFileItem item;
        // ParseRecord gets a fresh on-disk record rather than rec. Its value can equal
        // DataValue(600, 3) only if the bytes at 510-511 were put back from the array.
        auto again = FileRecord(c.usa);
        ASSERT_EQ(mft.ParseRecord(item, 64, again), ntfs::RecordOutcome::Parsed);
        EXPECT_EQ(item.resident_data, DataValue(600, 3));
        EXPECT_LT(item.resident_data_offset, 510u);
    }
}

// Finish writes 0x0102 into both tails. TornSecondSector writes another number at 1022, the second
// sector's tail. CountNotSectorsPlusOne sets 9 where 1024 / 512 + 1 = 3 is needed. OddArrayOffset
// moves the array to 0x31. ArrayPastTheFirstSector puts its 6 bytes at 0x1FC, ending at 0x202,
// past the tail at 510.
INSTANTIATE_TEST_SUITE_P(
    Variants, Fixup,
    ::testing::Values(
        FixupCase{"ArrayAt0x30", 0x30, nullptr, ntfs::FixupResult::Applied, false},
        FixupCase{"ArrayAt0x2A", 0x2A, nullptr, ntfs::FixupResult::Applied, false},
        FixupCase{"TornSecondSector", 0x30, [](std::vector<uint8_t>& r) { Put16(r, 1022, 0x9999); },
                  ntfs::FixupResult::Damaged, true},
        FixupCase{"CountNotSectorsPlusOne", 0x30, [](std::vector<uint8_t>& r) { Put16(r, 6, 9); },
                  ntfs::FixupResult::BadArray, false},
        FixupCase{"OddArrayOffset", 0x30, [](std::vector<uint8_t>& r) { Put16(r, 4, 0x31); },
                  ntfs::FixupResult::BadArray, false},
        FixupCase{"ArrayPastTheFirstSector", 0x30,
                  [](std::vector<uint8_t>& r) { Put16(r, 4, 0x1FC); }, ntfs::FixupResult::BadArray,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Record checks ----

struct CheckCase {
    const char* name;
    // Edits the built record before ParseRecord sees it.
    void (*edit)(std::vector<uint8_t>&);
    ntfs::RecordOutcome outcome;
};

class RecordChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RecordChecks, ClassifyTheRecord) {
    auto rec = FileRecord(0x30);
    GetParam().edit(rec);
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    EXPECT_EQ(mft.ParseRecord(item, 64, rec), GetParam().outcome);
}

// FileRecord(0x30) ends its attributes at 0x310 (0x38 + 0x68 + 0x270) and sets bytes in use to
// 0x318. NoEndMarker cuts that to 0x300, before the marker, and FirstAttributeOutside points past
// 1024. TornSectorStillParsed applies the damage that makes ApplyFixup return Damaged, yet the
// record is still Parsed.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordChecks,
    ::testing::Values(
        CheckCase{"NeverUsedSlot",
                  [](std::vector<uint8_t>& r) { std::fill(r.begin(), r.end(), 0); },
                  ntfs::RecordOutcome::NotRecord},
        CheckCase{"BaadMagic", [](std::vector<uint8_t>& r) { std::memcpy(r.data(), "BAAD", 4); },
                  ntfs::RecordOutcome::NotRecord},
        CheckCase{"Allocated4096", [](std::vector<uint8_t>& r) { Put32(r, 0x1C, 4096); },
                  ntfs::RecordOutcome::Corrupt},
        CheckCase{"FlagsAbove0x100", [](std::vector<uint8_t>& r) { Put16(r, 0x16, 0x0201); },
                  ntfs::RecordOutcome::Corrupt},
        CheckCase{"InUsePastTheRecord", [](std::vector<uint8_t>& r) { Put32(r, 0x18, 1032); },
                  ntfs::RecordOutcome::Corrupt},
        CheckCase{"FirstAttributeOutside", [](std::vector<uint8_t>& r) { Put16(r, 0x14, 0x500); },
                  ntfs::RecordOutcome::Corrupt},
        CheckCase{"NoEndMarker", [](std::vector<uint8_t>& r) { Put32(r, 0x18, 0x300); },
                  ntfs::RecordOutcome::Corrupt},
        CheckCase{"TornSectorStillParsed", [](std::vector<uint8_t>& r) { Put16(r, 1022, 1); },
                  ntfs::RecordOutcome::Parsed}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Diagnostics: what is wrong is said with the structure, the field, the value and the
// limit ----

// A record holding one non-resident $DATA of 90000 bytes in 25 clusters (VCNs 0..24).
std::vector<uint8_t> NonResidentRecord(uint64_t highest_vcn = 24) {
    // Run bytes 0x21 0x19 0x00 0x10 are a 1-byte length 0x19 = 25 and a 2-byte start 0x1000 =
    // 4096. The allocation is (highest_vcn + 1) * 4096, which is 102400 by default and fits 90000;
    // highest_vcn 0 gives 4096 and the size diagnostic.
    RecordBuilder b;
    b.AddResident(0x30, RecordBuilder::FileName(5, u"v.bin"));
    b.AddNonResident(0x80, {0x21, 0x19, 0x00, 0x10}, 90000, highest_vcn);
    return b.Finish();
}

struct DiagnosticCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    size_t offset;  // then the width bytes there are set to value (little-endian)
    size_t width;
    uint64_t value;
    ntfs::RecordOutcome outcome;
    const char* text;  // one of the record's diagnostics contains it
};

class Diagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(Diagnostics, NameTheFieldTheValueAndTheLimit) {
    const auto& c = GetParam();
    auto rec = c.make();
    // Writes value little-endian over width bytes. Width 0 leaves the record as made, for cases
    // whose record already holds what is tested.
    for (size_t i = 0; i < c.width; ++i)
        rec[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    EXPECT_EQ(mft.ParseRecord(item, 64, rec), c.outcome);
    std::string all;
    // The diagnostics are joined so that the expected text may appear in any of them.
    for (const auto& d : item.diagnostics) all += d + "\n";
    EXPECT_NE(all.find(c.text), std::string::npos) << all;
}

std::vector<uint8_t> PlainRecord() {
    return FileRecord(0x30);
}
std::vector<uint8_t> SmallAllocation() {
    return NonResidentRecord(0);
}
std::vector<uint8_t> FourVcns() {
    return NonResidentRecord(3);
}
// An $INDEX_ROOT of 8 bytes: its buffer size field (at 8) is not there; read as 0 before,
// which passed for "unknown".
std::vector<uint8_t> CutIndexRoot() {
    RecordBuilder b(0x30, 0x0003);
    // The header ends at 0x38 and a $FILE_NAME attribute for "dir" is 0x60 long, which puts the
    // $INDEX_ROOT at the 0x98 named in the expected text.
    b.AddResident(0x30, RecordBuilder::FileName(5, u"dir"));
    b.AddResident(0x90, std::vector<uint8_t>(8, 0), u"$I30");
    return b.Finish();
}
// Where NonResidentRecord puts the lowest VCN of its $DATA: after the header (0x38) and the
// $FILE_NAME of "v.bin" (0x68 bytes).
constexpr size_t DATA_LOWEST_VCN = 0x38 + 0x68 + 0x10;

// DataSizeAboveTheAllocation and IndexRootCutBeforeItsBufferSize edit nothing.
// HighestVcnBelowLowest writes 5 into the lowest-VCN field of FourVcns, whose highest VCN is 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Diagnostics,
    ::testing::Values(
        DiagnosticCase{"Allocated4096", PlainRecord, 0x1C, 4, 4096, ntfs::RecordOutcome::Corrupt,
                       "MFT record 64 has corrupt bytes allocated (4096 <> record size 1024)"},
        DiagnosticCase{"FlagsAbove0x100", PlainRecord, 0x16, 2, 0x0201,
                       ntfs::RecordOutcome::Corrupt,
                       "MFT record 64 has corrupt flags (0x0201 > 0x0100)"},
        DiagnosticCase{"InUsePastTheRecord", PlainRecord, 0x18, 4, 1032,
                       ntfs::RecordOutcome::Corrupt,
                       "MFT record 64 has corrupt bytes in use (1032 > record size 1024)"},
        DiagnosticCase{"DataSizeAboveTheAllocation", SmallAllocation, 0, 0, 0,
                       ntfs::RecordOutcome::Parsed,
                       "MFT record 64 has corrupt $DATA data size (90000 > allocated size 4096); "
                       "4096 bytes are listed and saved"},
        DiagnosticCase{"HighestVcnBelowLowest", FourVcns, DATA_LOWEST_VCN, 8, 5,
                       ntfs::RecordOutcome::Parsed, "(highest VCN 3 < lowest VCN 5)"},
        DiagnosticCase{"IndexRootCutBeforeItsBufferSize", CutIndexRoot, 0, 0, 0,
                       ntfs::RecordOutcome::Parsed,
                       "MFT record 64 has a cut $INDEX_ROOT at offset 0x98 (value length 8 < 16)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Record, ASizeAboveTheAllocationIsBoundedAndMarkedDamaged) {
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem sound;
    // The same record with highest VCN 24 and then 0 gives allocations of 102400 and 4096. Only
    // the second bounds data_size to 4096, keeps 90000 as the claimed size and sets DAMAGE_SIZE.
    auto good = NonResidentRecord();
    ASSERT_EQ(mft.ParseRecord(sound, 64, good), ntfs::RecordOutcome::Parsed);
    EXPECT_EQ(sound.data_size, 90000u);
    EXPECT_EQ(sound.damage & ntfs::DAMAGE_SIZE, 0u);
    EXPECT_TRUE(sound.diagnostics.empty());
    ntfs::NtfsFileItem bad;
    auto rec = NonResidentRecord(0);
    ASSERT_EQ(mft.ParseRecord(bad, 64, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_TRUE(bad.damage & ntfs::DAMAGE_SIZE);
    EXPECT_EQ(bad.claimed_data_size, 90000u);
    EXPECT_EQ(bad.data_size, 4096u);
}

// Serves a non-resident attribute list from cluster 100 and notes what it was asked for.
class ListSource : public ntfs::RecordSource {
  public:
    std::vector<uint8_t> list;
    std::vector<uint64_t> asked;  // cluster counts of the reads
    bool ReadRecordBytes(uint64_t, std::vector<uint8_t>&) override { return false; }
    bool ReadClusterBytes(uint64_t lcn, uint64_t count, std::vector<uint8_t>& buffer) override {
        asked.push_back(count);
        buffer.assign(count * 4096, 0);
        // Only cluster 100 holds the list; every other read returns zeros, always the requested
        // count of 4096-byte clusters.
        if (lcn == 100) std::copy(list.begin(), list.end(), buffer.begin());
        return true;
    }
    uint32_t ClusterBytes() const override { return 4096; }
    uint64_t VolumeClusters() const override { return 1u << 20; }
};

TEST(Record, ANonResidentAttributeListIsReadOnlyAsFarAsItsSize) {
    // No tool writes a 32-byte list into a run of 2048 clusters; the limit of the list is in
    // bytes, and so must be what is read for it: one cluster, not 8 MiB.
    ListSource source;
    // One 32-byte list entry: type 0x80, entry length 32, name offset 0x1A, and at 0x10 a
    // reference to record 64 with sequence 7.
    source.list.assign(32, 0);
    Put32(source.list, 0x00, 0x80);
    Put16(source.list, 0x04, 32);
    source.list[0x07] = 0x1A;
    ntfstest::Put64(source.list, 0x10, 64 | (uint64_t{7} << 48));
    RecordBuilder b;
    b.AddResident(0x30, RecordBuilder::FileName(5, u"listed.bin"));
    // Run bytes 0x22 0x00 0x08 0x64 0x00 give a 2-byte length 0x0800 = 2048 clusters at the 2-byte
    // start 0x0064 = 100, with data size 32 and highest VCN 2047.
    b.AddNonResident(0x20, {0x22, 0x00, 0x08, 0x64, 0x00}, 32, 2047);
    auto rec = b.Finish();
    ntfs::CNtfsMft mft(1024, &source);
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 64, rec), ntfs::RecordOutcome::Parsed);
    ASSERT_EQ(item.attribute_list.size(), 1u);
    EXPECT_EQ(item.attribute_list[0].type, 0x80u);
    EXPECT_EQ(item.attribute_list[0].record, 64u);
    // The 32 bytes fit in one 4096-byte cluster, so a single read of one cluster is expected.
    EXPECT_EQ(source.asked, std::vector<uint64_t>{1});
}

TEST(Record, FlagsGiveTypeAndDeletedMark) {
    struct {
        uint16_t flags;
        const char* type;
        int deleted;
    } table[] = {{0x0000, "f", 1}, {0x0001, "f", 0}, {0x0002, "d", 1}, {0x0003, "d", 0}};
    // Flag 0x0001 means in use and 0x0002 means folder. With bit 0 clear the record is marked
    // deleted, and 0x0002 gives type "d".
    for (const auto& t : table) {
        RecordBuilder b(0x30, t.flags);
        b.AddResident(0x30, RecordBuilder::FileName(5, u"x"));
        auto rec = b.Finish();
        ntfs::CNtfsMft mft;
        ntfs::NtfsFileItem item;
        ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
        EXPECT_EQ(item.type, t.type) << t.flags;
        EXPECT_EQ(item.deleted, t.deleted) << t.flags;
    }
}

TEST(Record, LongAndShortNamesWhateverTheirOrder) {
    // Namespace 1 is used for the long name and 2 for the short one; both orders must give the
    // same pair.
    for (bool dos_first : {false, true}) {
        RecordBuilder b;
        auto win32 = RecordBuilder::FileName(5, u"Long File Name.text", 1);
        auto dos = RecordBuilder::FileName(5, u"LONGFI~1.TEX", 2);
        b.AddResident(0x30, dos_first ? dos : win32);
        b.AddResident(0x30, dos_first ? win32 : dos);
        auto rec = b.Finish();
        ntfs::CNtfsMft mft;
        ntfs::NtfsFileItem item;
        ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
        EXPECT_EQ(item.long_name, "Long File Name.text");
        EXPECT_EQ(item.short_name, "LONGFI~1.TEX");
    }
    // With only a short name, long_name stays empty and Name() falls back to the short one.
    RecordBuilder only_dos;
    only_dos.AddResident(0x30, RecordBuilder::FileName(5, u"SHORT.TXT", 2));
    auto rec = only_dos.Finish();
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_EQ(item.long_name, "");
    EXPECT_EQ(item.Name(), "SHORT.TXT");
}

TEST(Record, NamesUpTo255CharactersAndEmptyFilesAreKept) {
    // NTFS allows 255 characters; a 200-character name must not hide a file.
    RecordBuilder b;
    // The $FILE_NAME value is 0x42 + 400 = 466 bytes, which still fits in the resident record.
    b.AddResident(0x30, RecordBuilder::FileName(5, std::u16string(200, u'n')));
    // An empty resident $DATA still sets has_data.
    b.AddResident(0x80, {});
    auto rec = b.Finish();
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_EQ(item.long_name.size(), 200u);
    EXPECT_TRUE(item.has_data);
    EXPECT_EQ(item.data_size, 0u) << "an empty file is a file";
}

TEST(Record, NonResidentDataRunsAndNamedStreams) {
    RecordBuilder b;
    b.AddResident(0x30, RecordBuilder::FileName(5, u"v.bin"));
    // The run example: 16 clusters at 4096, then 5 clusters 16 back (4080); a sparse run
    // between them does not move the start.
    b.AddNonResident(0x80, {0x21, 0x10, 0x00, 0x10, 0x01, 0x04, 0x11, 0x05, 0xF0}, 90000, 24);
    // In the runs above, 0x21 0x10 0x00 0x10 is 16 clusters at 4096. 0x01 0x04 has no start field,
    // so it is a 4-cluster sparse run. 0x11 0x05 0xF0 is 5 clusters 16 back, at 4080. The VCNs are
    // 0-15, 16-19 (sparse) and 20-24. The named stream here is one cluster at 0x30.
    b.AddNonResident(0x80, {0x11, 0x01, 0x30}, 10, 0, 0, u"stream");
    auto rec = b.Finish();
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
    // Starts and lengths leave out the sparse run, while data_runs keeps all three runs with their
    // VCNs.
    EXPECT_EQ(item.DataRunStarts(), "4096 4080");
    EXPECT_EQ(item.DataRunLengths(), "16 5");
    EXPECT_EQ(item.DataRunCount(), 2u);
    EXPECT_EQ(item.data_size, 90000u) << "the unnamed stream's size only";
    ASSERT_EQ(item.data_runs.size(), 3u);
    EXPECT_EQ(item.data_runs[2].vcn, 20u) << "the sparse run keeps its place in the stream";
    EXPECT_EQ(item.StreamNames(), std::vector<std::string>{"stream"});
    // 16 + 5 = 21 clusters with 2; with 1 and 3 the count is 0.
    EXPECT_EQ(ntfs::CNtfsMft::CountRunClusters(item, 2), 21u);
    EXPECT_EQ(ntfs::CNtfsMft::CountRunClusters(item, 1), 0u);
    EXPECT_EQ(ntfs::CNtfsMft::CountRunClusters(item, 3), 0u);
    // One cluster number per allocated cluster: 4096-4111, then 4080-4084; the sparse run adds
    // none.
    const auto clusters = ntfs::ExpandRunClusters(item.data_runs);
    ASSERT_EQ(clusters.size(), 21u);
    EXPECT_EQ(clusters[0], 4096u);
    EXPECT_EQ(clusters[15], 4111u);
    EXPECT_EQ(clusters[16], 4080u);
}

TEST(Record, IndexRootWithABadFirstEntryOffsetHasNoChildren) {
    // The value is a 16-byte root header (indexed type 0x30, buffer size 4096) followed by a node
    // header. The node header's first-entry offset, 0x08, is relative to the node header itself
    // and lands inside it; its total size is 0x28.
    std::vector<uint8_t> value(0x10 + 0x10 + 0x18, 0);
    Put32(value, 0x00, 0x30);
    Put32(value, 0x08, 4096);
    Put32(value, 0x10, 0x08);  // first entry inside the node header
    Put32(value, 0x14, 0x28);
    RecordBuilder b(0x30, 0x0003);
    b.AddResident(0x30, RecordBuilder::FileName(5, u"dir"));
    b.AddResident(0x90, value, u"$I30");
    auto rec = b.Finish();
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 70, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_TRUE(item.has_index_root);
    EXPECT_TRUE(item.children.empty());
}

// ---- DecodeRun ----

struct RunCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    uint64_t length;
    int64_t lcn;  // running start after the run (starting from 1000)
    bool sparse;
};

class DecodeRunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(DecodeRunTable, DecodesOrRefuses) {
    const auto& c = GetParam();
    size_t pos = 0;
    // lcn starts at 1000 so that a delta shows as a change and a refusal as no change.
    uint64_t length = 77;
    int64_t lcn = 1000;
    bool sparse = false;
    EXPECT_EQ(ntfs::DecodeRun(c.bytes, pos, length, lcn, sparse), c.result);
    if (c.result == 0) {
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(lcn, c.lcn);
        EXPECT_EQ(sparse, c.sparse);
        EXPECT_EQ(pos, c.bytes.size());
    } else {
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(lcn, 1000) << "a refused run changes nothing";
    }
}

// ThreeByteNegative's 3-byte start 0x00 0x00 0xFF sign-extends to -65536. EightByteLengthAndOffset
// decodes length 0x100000001 and start 0x1000000000 from 0x10 in the fifth start byte.
// LengthFieldZero, LengthFieldNine and OffsetFieldNine use field sizes 0 or 9. ZeroLength has a
// length value of 0. CutShort has 2 of the 3 bytes its header asks for. StartOverflows adds
// 0x7FFFFFFFFFFFFFFF to 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRunTable,
    ::testing::Values(
        RunCase{"SixteenAt4096", {0x21, 0x10, 0x00, 0x10}, 0, 16, 1000 + 4096, false},
        RunCase{"NegativeDelta", {0x11, 0x05, 0xF0}, 0, 5, 1000 - 16, false},
        RunCase{"ThreeByteNegative", {0x31, 0x01, 0x00, 0x00, 0xFF}, 0, 1, 1000 - 65536, false},
        RunCase{"Sparse", {0x01, 0x08}, 0, 8, 1000, true},
        RunCase{"EightByteLengthAndOffset",
                {0x88, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0},
                0,
                0x100000001ull,
                1000 + 0x1000000000ll,
                false},
        RunCase{"LengthFieldZero", {0x20, 0x00, 0x10}, -1, 0, 0, false},
        RunCase{"LengthFieldNine", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, 0, 0, false},
        RunCase{"OffsetFieldNine", {0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, 0, 0, false},
        RunCase{"ZeroLength", {0x11, 0x00, 0x05}, -1, 0, 0, false},
        RunCase{"CutShort", {0x21, 0x10, 0x00}, -1, 0, 0, false},
        RunCase{"StartOverflows",
                {0x81, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
                -1,
                0,
                0,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunList, StopsAtTheEndMarkerAndReportsWhatCutItShort) {
    std::vector<ntfs::DataRun> runs;
    // Two runs, then the 0x00 end marker; the 0x21 after it is never read.
    const std::vector<uint8_t> ok{0x21, 0x10, 0x00, 0x10, 0x11, 0x05, 0xF0, 0x00, 0x21};
    EXPECT_EQ(ntfs::DecodeRunList(ok, 0, 0, 0, runs), ntfs::RunListStatus::Ok);
    EXPECT_EQ(runs.size(), 2u);
    runs.clear();
    // The header 0x09 asks for a 9-byte length field, so the second run is refused and the first
    // is kept.
    const std::vector<uint8_t> bad{0x21, 0x10, 0x00, 0x10, 0x09, 0x00};
    EXPECT_EQ(ntfs::DecodeRunList(bad, 0, 0, 0, runs), ntfs::RunListStatus::BadRun);
    EXPECT_EQ(runs.size(), 1u) << "the runs before a bad one stand";
    runs.clear();
    // The bytes run out before any end marker.
    const std::vector<uint8_t> unterminated{0x21, 0x10, 0x00, 0x10};
    EXPECT_EQ(ntfs::DecodeRunList(unterminated, 0, 0, 0, runs), ntfs::RunListStatus::Truncated);
    runs.clear();
    // The same bytes as the first call; only the fourth argument changes, from 0 to 17.
    EXPECT_EQ(ntfs::DecodeRunList(ok, 0, 0, 17, runs), ntfs::RunListStatus::TooLong);
}

}  // namespace

// ---- Named streams ----

// Serves hand-built extension records by number (the tools do not split one stream over
// records at these sizes, nor write hundreds of streams to one file cheaply).
class ExtensionSource : public ntfs::RecordSource {
  public:
    std::map<uint64_t, std::vector<uint8_t>> records;
    // Unknown record numbers fail the read.
    bool ReadRecordBytes(uint64_t n, std::vector<uint8_t>& buffer) override {
        auto it = records.find(n);
        if (it == records.end()) return false;
        buffer = it->second;
        return true;
    }
    bool ReadClusterBytes(uint64_t, uint64_t, std::vector<uint8_t>&) override { return false; }
    uint32_t ClusterBytes() const override { return 4096; }
    uint64_t VolumeClusters() const override { return 1u << 20; }
};

// One $ATTRIBUTE_LIST entry: a $DATA attribute named name (lowest VCN) held by record.
void AddListEntry(std::vector<uint8_t>& list, const std::u16string& name, uint64_t vcn,
                  uint64_t record) {
    // Each entry holds type 0x80, its length at 0x04 rounded up to 8 (0x1A plus 2 bytes per name
    // character, which is 32 for "big" or "s"), the name length at 0x06, name offset 0x1A, the
    // lowest VCN at 0x08 and the record reference with sequence 1 at 0x10.
    const size_t at = list.size();
    list.resize(at + ((0x1A + 2 * name.size() + 7) & ~size_t{7}), 0);
    Put32(list, at, 0x80);
    Put16(list, at + 0x04, static_cast<uint16_t>(list.size() - at));
    list[at + 0x06] = static_cast<uint8_t>(name.size());
    list[at + 0x07] = 0x1A;
    ntfstest::Put64(list, at + 0x08, vcn);
    ntfstest::Put64(list, at + 0x10, record | (uint64_t{1} << 48));
    for (size_t i = 0; i < name.size(); ++i) Put16(list, at + 0x1A + 2 * i, name[i]);
}

// An extension record of base record 64.
RecordBuilder ExtensionOf64() {
    RecordBuilder b;
    // The base-record reference at 0x20 names record 64 with sequence 7, the record ParseListed
    // parses.
    ntfstest::Put64(b.Bytes(), 0x20, 64 | (uint64_t{7} << 48));
    return b;
}

// Parses base record 64, whose attribute list is list, with its extension records from source.
ntfs::RecordOutcome ParseListed(ExtensionSource& source, const std::vector<uint8_t>& list,
                                ntfs::NtfsFileItem& item) {
    RecordBuilder b;
    b.AddResident(0x30, RecordBuilder::FileName(5, u"listed.bin"));
    // The list goes in as a resident attribute of type 0x20, and CNtfsMft is given source so it
    // can read the records the list names.
    b.AddResident(0x20, list);
    auto rec = b.Finish();
    ntfs::CNtfsMft mft(1024, &source);
    return mft.ParseRecord(item, 64, rec);
}

TEST(Record, NamedStreamsKeepTheirBytesRunsSizesAndFlags) {
    RecordBuilder b;
    b.AddResident(0x30, RecordBuilder::FileName(5, u"s.bin"));
    b.AddResident(0x80, DataValue(10, 1));
    b.AddResident(0x80, DataValue(30, 2), u"note");
    // Compressed (unit 2^4 clusters) and claiming more than its one cluster: bounded.
    b.AddNonResident(0x80, {0x11, 0x01, 0x20}, 90000, 0, 0x0001, u"big", 4);
    // "big" has flags 0x0001 and unit 4, reported as 2^4 = 16 clusters. Its runs 0x11 0x01 0x20
    // are one cluster at 0x20, so its allocation is 4096 against the 90000 claimed.
    b.AddResident(0x80, {}, u"empty");
    auto rec = b.Finish();
    ntfs::CNtfsMft mft;
    ntfs::NtfsFileItem item;
    ASSERT_EQ(mft.ParseRecord(item, 64, rec), ntfs::RecordOutcome::Parsed);
    EXPECT_EQ(item.data_size, 10u) << "the unnamed stream stays the file's data";
    ASSERT_EQ(item.streams.size(), 3u);
    // Named streams keep record order and leave out the unnamed one; an empty stream is still
    // listed.
    EXPECT_EQ(item.StreamNames(), (std::vector<std::string>{"note", "big", "empty"}));
    const ntfs::NtfsStream& note = item.streams[0];
    EXPECT_TRUE(note.resident);
    EXPECT_EQ(note.size, 30u);
    EXPECT_EQ(note.resident_data, DataValue(30, 2));
    const ntfs::NtfsStream& big = item.streams[1];
    EXPECT_FALSE(big.resident);
    EXPECT_EQ(big.claimed_size, 90000u);
    EXPECT_EQ(big.size, 4096u) << "bounded by its allocation";
    EXPECT_EQ(big.compressed, 1);
    EXPECT_EQ(big.compression_unit, 16u);
    ASSERT_EQ(big.runs.size(), 1u);
    EXPECT_EQ(big.runs[0].lcn, 0x20);
    EXPECT_TRUE(item.damage & ntfs::DAMAGE_SIZE);
    ASSERT_FALSE(item.diagnostics.empty());
    EXPECT_NE(item.diagnostics[0].find("$DATA stream \"big\" data size (90000"), std::string::npos)
        << item.diagnostics[0];
    EXPECT_TRUE(item.streams[2].resident);
    EXPECT_EQ(item.streams[2].size, 0u);
}

TEST(Record, AStreamSplitOverExtensionRecordsIsMergedByVcn) {
    ExtensionSource source;
    // Record 72 holds VCNs 0-1 (and the sizes), record 71 VCNs 2-3: read in record order,
    // the later part comes first.
    RecordBuilder first = ExtensionOf64();
    // 0x11 0x02 0x10 is 2 clusters at 0x10. AddNonResident derived an allocation of 8192 from
    // highest VCN 1; 16384 is four clusters, room for the 16284 bytes.
    const size_t at = first.AddNonResident(0x80, {0x11, 0x02, 0x10}, 16284, 1, 0, u"big");
    ntfstest::Put64(first.Bytes(), at + 0x28, 16384);  // the whole stream's allocation
    source.records[72] = first.Finish();
    RecordBuilder second = ExtensionOf64();
    // The second part holds 2 clusters at 0x30 for VCNs 2-3, with data size 0; the merged stream
    // still reports 16284, the first part's size.
    const size_t at2 = second.AddNonResident(0x80, {0x11, 0x02, 0x30}, 0, 3, 0, u"big");
    ntfstest::Put64(second.Bytes(), at2 + 0x10, 2);  // lowest VCN
    source.records[71] = second.Finish();
    std::vector<uint8_t> list;
    // The list names the parts in VCN order, while the source holds them under 72 and then 71.
    AddListEntry(list, u"big", 0, 72);
    AddListEntry(list, u"big", 2, 71);
    ntfs::NtfsFileItem item;
    ASSERT_EQ(ParseListed(source, list, item), ntfs::RecordOutcome::Parsed);
    EXPECT_EQ(item.damage, 0u) << (item.diagnostics.empty() ? "" : item.diagnostics[0]);
    ASSERT_EQ(item.streams.size(), 1u);
    const ntfs::NtfsStream& big = item.streams[0];
    EXPECT_EQ(big.size, 16284u);
    ASSERT_EQ(big.runs.size(), 2u);
    EXPECT_EQ(big.runs[0].vcn, 0u);
    EXPECT_EQ(big.runs[0].lcn, 0x10);
    EXPECT_EQ(big.runs[1].vcn, 2u);
    EXPECT_EQ(big.runs[1].lcn, 0x30);
}

TEST(Record, StreamsPerFileAreBounded) {
    // Ten extension records of 28 streams each: 280 names, more than are kept.
    ExtensionSource source;
    std::vector<uint8_t> list;
    for (uint64_t r = 0; r < 10; ++r) {
        RecordBuilder ext = ExtensionOf64();
        // Names run from s000 to s279. Each empty resident attribute with a 4-character name is
        // 0x20 bytes, so 28 of them end at 0x38 + 896 = 952, which leaves room for the end marker.
        for (int i = 0; i < 28; ++i) {
            const int n = static_cast<int>(r) * 28 + i;
            std::u16string name = u"s";
            for (int d : {n / 100, n / 10 % 10, n % 10}) name += static_cast<char16_t>(u'0' + d);
            ext.AddResident(0x80, {}, name);
        }
        source.records[100 + r] = ext.Finish();
        // Every list entry is named "s" with VCN 0, one entry per extension record.
        AddListEntry(list, u"s", 0, 100 + r);
    }
    ntfs::NtfsFileItem item;
    ASSERT_EQ(ParseListed(source, list, item), ntfs::RecordOutcome::Parsed);
    // Of 280 names, 256 are kept, with DAMAGE_ATTRIBUTE set and a diagnostic that names the limit.
    EXPECT_EQ(item.streams.size(), 256u);
    EXPECT_TRUE(item.damage & ntfs::DAMAGE_ATTRIBUTE);
    bool said = false;
    for (const auto& d : item.diagnostics)
        said |= d.find("more named $DATA streams than 256") != std::string::npos;
    EXPECT_TRUE(said);
}

namespace {

// Folders' index bitmaps are kept while they fit the budget all together; a folder past it
// keeps none and says so, so that the listing reads its record instead of taking every
// buffer as in use. Crafted folders with large bitmaps cannot grow the index without bound.
TEST(RecordIndex, IndexBitmapsBeyondTheBudgetAreFlaggedNotKept) {
    ntfs::CRecordIndex index;
    index.Reset(40);
    // Four folders with 1000-byte bitmaps against a budget of 3000: three bitmaps fit, the folder
    // past the budget keeps none and sets bitmap_elsewhere, and every folder keeps its runs.
    const uint64_t budget = 3000;
    for (uint64_t record = 30; record < 34; ++record) {
        ntfs::NtfsFileItem folder;
        folder.record_number = record;
        folder.type = "d";
        folder.long_name = "dir" + std::to_string(record);
        folder.index_runs = {{0, 4, 100, false}};
        folder.index_bitmap.assign(1000, 0xFF);
        index.Add(folder, budget);
    }
    size_t kept = 0;
    for (uint64_t record = 30; record < 34; ++record) {
        ntfs::FolderIndex out;
        ASSERT_TRUE(index.Folder(record, out));
        EXPECT_EQ(out.runs.size(), 1u);
        if (out.bitmap_elsewhere) {
            EXPECT_TRUE(out.bitmap.empty()) << record;
        } else {
            EXPECT_EQ(out.bitmap.size(), 1000u) << record;
            ++kept;
        }
    }
    EXPECT_EQ(kept, 3u);
}

// Only a deleted file can be marked as reused; a live one and an unswept record cannot.
TEST(RecordIndex, OnlyDeletedParsedRecordsAreMarkedReused) {
    ntfs::CRecordIndex index;
    index.Reset(40);
    // Record 30 is deleted and 31 is live; 32 is never added.
    for (const auto& [record, deleted] : std::map<uint64_t, int>{{30, 1}, {31, 0}}) {
        ntfs::NtfsFileItem file;
        file.record_number = record;
        file.type = "f";
        file.deleted = deleted;
        file.long_name = "f";
        index.Add(file, 0);
        // MarkReused is called for both records; only the deleted one takes it.
        index.MarkReused(record);
    }
    index.MarkReused(32);
    EXPECT_TRUE(index.Reused(30));
    EXPECT_FALSE(index.Reused(31));
    EXPECT_FALSE(index.Reused(32));
}

}  // namespace

// Times are shown in local time as the C library gives it, whatever the zone: changes of
// clocks on the hour and on the half hour, zones half an hour off, leap seconds, far years.
// Each zone is checked on a thread of its own, whose remembered offsets start empty.
TEST(Times, LocalTimeMatchesTheCLibraryAcrossChangesOfClocks) {
    // The "right/" zones count leap seconds: their times are not UTC plus the zone's offset.
    const char* zones[] = {"UTC0",           "America/New_York",   "Australia/Lord_Howe",
                           "Asia/Kathmandu", "Europe/Dublin",      "Pacific/Apia",
                           "right/UTC",      "right/Europe/Berlin"};
    // TZ is saved, along with whether it was set, so it can be restored or unset at the end.
    const std::string old_tz = std::getenv("TZ") ? std::getenv("TZ") : "";
    const bool had_tz = std::getenv("TZ") != nullptr;
    // A value counts 100-ns units; EPOCH is the count between the file-time origin and the Unix
    // epoch, so a Unix second t maps to t * UNITS + EPOCH.
    constexpr uint64_t UNITS = 10000000, EPOCH = 116444736000000000ull;
    for (const char* zone : zones) {
        // tzset re-reads TZ so that localtime_r on the new thread uses the zone just set.
        setenv("TZ", zone, 1);
        tzset();
        std::thread([&] {
            std::vector<int64_t> moments;
            // Every 7 minutes and 13 seconds over two years that hold changes of clocks,
            // then years far apart.
            for (int64_t t = 1293840000; t < 1293840000 + 2 * 366 * 86400; t += 433)
                moments.push_back(t);
            // The first far moment, -11644473599, maps to 10000000, one second after value 0; the
            // last still stays far below the int64 limit.
            for (int64_t t : {-11644473599ll, -2208988800ll, 0ll, 951782400ll, 4102444800ll,
                              32503680000ll, 253402300799ll})
                moments.push_back(t);
            for (const int64_t t : moments) {
                const auto value = static_cast<uint64_t>(t * int64_t(UNITS) + int64_t(EPOCH));
                const disk::ItemTime got = ntfs::NtfsItemTime(value);
                const time_t unix_time = static_cast<time_t>(t);
                struct tm want {};
                // tm_year counts from 1900 and tm_mon from 0, hence the + 1900 and + 1 in the
                // comparison.
                ASSERT_TRUE(localtime_r(&unix_time, &want)) << zone << " " << t;
                ASSERT_EQ(std::vector<int>(
                              {got.year, got.month, got.day, got.hour, got.minute, got.second}),
                          std::vector<int>({want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
                                            want.tm_hour, want.tm_min, want.tm_sec}))
                    << zone << " " << t;
            }
        }).join();
    }
    // TZ is put back as it was, or unset if it was never set, and tzset makes the C library read
    // it again.
    if (had_tz) {
        setenv("TZ", old_tz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}
