// The program's partition-table reader over hand-built tables. The tables are hand-built
// because the cases are what partitioning tools refuse to write: chains that loop or leave
// the disk, tables at offsets beyond 2 TiB, boot sectors without their jump.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>

#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "platform/block_device.h"

namespace {

using Sector = std::array<uint8_t, 512>;

// A disk of any size that is all zeros except for the sectors set. Reads of other sectors
// succeed with zeros, so a walker that does not stop would run on.
class SparseDisk : public platform::IBlockDevice {
  public:
    explicit SparseDisk(uint64_t sectors) : m_sectors(sectors) {}
    Sector& At(uint64_t sector) {
        auto& s = m_data[sector];
        return s;
    }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (offset > SizeBytes() || SizeBytes() - offset < size) return false;
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t done = 0; done < size; ++done) {
            uint64_t at = offset + done;
            auto it = m_data.find(at / 512);
            out[done] = it == m_data.end() ? 0 : it->second[at % 512];
        }
        ++reads;
        return true;
    }
    bool WriteAt(uint64_t, const void*, size_t) override { return false; }
    uint64_t SizeBytes() const override { return m_sectors * 512; }
    bool Writable() const override { return false; }
    int reads = 0;

  private:
    uint64_t m_sectors;
    std::map<uint64_t, Sector> m_data;
};

void Put32(Sector& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Sign(Sector& s) {
    s[510] = 0x55;
    s[511] = 0xAA;
}
void Entry(Sector& s, int index, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0) {
    const size_t at = 446 + 16 * index;
    s[at] = boot;
    s[at + 4] = type;
    Put32(s, at + 8, start);
    Put32(s, at + 12, count);
    Sign(s);
}
// An 11-character label field, blank padded.
void Label(Sector& s, size_t at, const char* label) {
    const size_t n = std::strlen(label);
    for (size_t i = 0; i < 11; ++i) s[at + i] = i < n ? label[i] : ' ';
}
// A boot sector: jump EB xx 90, sectors per cluster, and the signature. layout selects where
// the label goes: 32 (FAT32, 0x47), 16 (FAT12/16, 0x2B), 0 (none).
void Boot(Sector& s, uint8_t spc, int layout = 0, const char* label = "", bool jump = true) {
    if (jump) {
        s[0] = 0xEB;
        s[1] = 0x3C;
        s[2] = 0x90;
    }
    s[13] = spc;
    if (layout == 32) {
        s[0x42] = 0x29;
        Label(s, 0x47, label);
    } else if (layout == 16) {
        s[0x16] = 9;  // 16-bit FAT size: the FAT12/16 layout
        s[0x26] = 0x29;
        Label(s, 0x2B, label);
    }
    Sign(s);
}

struct Listed {
    uint64_t first;
    uint64_t count;
    std::string type;
    std::string label;
    uint32_t spc;
    bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << "{" << l.first << "," << l.count << "," << l.type << ",'" << l.label << "',"
              << l.spc << "}";
}

std::vector<Listed> ReadTable(std::unique_ptr<SparseDisk> disk) {
    disk::MachineLists lists;
    disk::VolumeInfo volume;
    volume.IsLogical = 0;
    volume.DiskNumber = 0;
    disk::CDiskAccess access(&lists, &volume);
    access.AttachDevice(std::move(disk));
    access.ReadPartitionTable();
    std::vector<Listed> out;
    for (const auto& p : lists.Partitions) {
        EXPECT_EQ(p.EndSector, p.FirstSector + p.SectorCount);
        out.push_back({p.FirstSector, p.SectorCount, p.TypeName, p.Label, p.SectorsPerCluster});
    }
    return out;
}

struct TableCase {
    const char* name;
    std::function<std::unique_ptr<SparseDisk>()> build;
    std::vector<Listed> want;
};

class PartitionTable : public testing::TestWithParam<TableCase> {};

TEST_P(PartitionTable, ListsWhatTheTablesName) {
    EXPECT_EQ(ReadTable(GetParam().build()), GetParam().want);
}

const TableCase TABLE_CASES[] = {
    {"PrimariesThenTheChainInTableOrder",
     [] {
         // FAT32 at 63; extended at 1,000,000 whose first EBR holds NTFS at relative 63 and a
         // link at relative 2,000,000 (the EBR at 3,000,000, holding a FAT16 at relative 63).
         auto d = std::make_unique<SparseDisk>(4'000'000);
         Entry(d->At(0), 0, 0x0C, 63, 999'000);
         Entry(d->At(0), 1, 0x0F, 1'000'000, 2'500'000);
         Boot(d->At(63), 8, 32, "DATA");
         Entry(d->At(1'000'000), 0, 0x07, 63, 500'000);
         Entry(d->At(1'000'000), 1, 0x05, 2'000'000, 100'000);
         Boot(d->At(1'000'063), 8);
         std::memcpy(d->At(1'000'063).data() + 3, "NTFS    ", 8);
         Entry(d->At(3'000'000), 0, 0x06, 63, 90'000);
         Boot(d->At(3'000'063), 4, 16, "LOGICAL");
         return d;
     },
     {{63, 999'000, "32-Bit FAT Disk", "DATA", 8},
      {1'000'063, 500'000, "NTFS", "", 8},
      {3'000'063, 90'000, "16-Bit FAT Disk", "LOGICAL", 4}}},
    {"UnknownTypeListedWhenSigned",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x83, 2048, 4096);
         Sign(d->At(2048));
         Entry(d->At(0), 1, 0x06, 7000, 100);  // first sector unsigned: left out
         return d;
     },
     {{2048, 4096, "Unknown", "", 0}}},
    {"NoNameLabelAndTypeNames",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x01, 100, 10);
         Entry(d->At(0), 1, 0x04, 200, 10);
         Entry(d->At(0), 2, 0x0E, 300, 10);
         Entry(d->At(0), 3, 0x0B, 400, 10);
         Boot(d->At(100), 1, 16, "ELEVENCHARS");
         Boot(d->At(200), 2, 0);  // no extended boot signature: no label
         Boot(d->At(300), 4, 16, "NO NAME    ");
         Boot(d->At(400), 8, 32, "NO NAME    ");
         return d;
     },
     {{100, 10, "12-Bit FAT Disk", "ELEVENCHARS", 1},
      {200, 10, "16-Bit FAT Disk", "", 2},
      {300, 10, "16-Bit FAT Disk", "NO NAME", 4},
      {400, 10, "32-Bit FAT Disk", "NO NAME", 8}}},
    {"LogicalDriveNeedsItsJump",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x05, 1000, 5000);
         Entry(d->At(1000), 0, 0x06, 63, 100);
         Entry(d->At(1000), 1, 0x05, 500, 1000);
         Boot(d->At(1063), 1, 0, "", false);  // signed, but no EB xx 90
         Entry(d->At(1500), 0, 0x06, 63, 100);
         Boot(d->At(1563), 2);
         return d;
     },
     {{1563, 100, "16-Bit FAT Disk", "", 2}}},
    {"ChainLinkingBackToItselfEnds",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x0F, 1000, 5000);
         Entry(d->At(1000), 0, 0x06, 63, 100);
         Entry(d->At(1000), 1, 0x05, 500, 1000);
         Boot(d->At(1063), 1);
         Entry(d->At(1500), 0, 0x06, 63, 100);
         Entry(d->At(1500), 1, 0x05, 500, 1000);  // itself
         Boot(d->At(1563), 2);
         return d;
     },
     {{1063, 100, "16-Bit FAT Disk", "", 1}, {1563, 100, "16-Bit FAT Disk", "", 2}}},
    {"ChainOfTwoLinkingToEachOtherEnds",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x05, 1000, 5000);
         Entry(d->At(1000), 0, 0x06, 63, 100);
         Entry(d->At(1000), 1, 0x05, 500, 1000);
         Boot(d->At(1063), 1);
         Entry(d->At(1500), 0, 0x06, 63, 100);
         Entry(d->At(1500), 1, 0x05, 700, 1000);
         Boot(d->At(1563), 2);
         Entry(d->At(1700), 0, 0x06, 63, 100);
         Entry(d->At(1700), 1, 0x05, 500, 1000);  // back to the second
         Boot(d->At(1763), 4);
         return d;
     },
     {{1063, 100, "16-Bit FAT Disk", "", 1},
      {1563, 100, "16-Bit FAT Disk", "", 2},
      {1763, 100, "16-Bit FAT Disk", "", 4}}},
    {"ChainRunningPastTheDiskEnds",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x05, 1000, 5000);
         Entry(d->At(1000), 0, 0x06, 63, 100);
         Entry(d->At(1000), 1, 0x05, 0xFFFFFF00u, 1000);
         Boot(d->At(1063), 1);
         return d;
     },
     {{1063, 100, "16-Bit FAT Disk", "", 1}}},
    {"SectorsBeyondTwoTebibytes",
     [] {
         // An extended partition starting at 2^32 − 1000 whose logical drive lies past 2^32:
         // the sums are 64-bit.
         auto d = std::make_unique<SparseDisk>(uint64_t{1} << 33);
         const uint32_t base = 0xFFFFFC18u;
         Entry(d->At(0), 0, 0x0F, base, 200'000);
         Entry(d->At(base), 0, 0x0C, 63, 1000);
         Entry(d->At(base), 1, 0x05, 2000, 100'000);
         Boot(d->At(uint64_t{base} + 63), 8, 32, "LOW");
         Entry(d->At(uint64_t{base} + 2000), 0, 0x07, 63, 1000);
         Boot(d->At(uint64_t{base} + 2063), 8);
         return d;
     },
     {{0xFFFFFC18ull + 63, 1000, "32-Bit FAT Disk", "LOW", 8},
      {0xFFFFFC18ull + 2063, 1000, "NTFS", "", 8}}},
    {"NoSignatureNoList",
     [] {
         auto d = std::make_unique<SparseDisk>(10'000);
         Entry(d->At(0), 0, 0x06, 100, 10);
         d->At(0)[511] = 0;
         Boot(d->At(100), 1);
         return d;
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartitionTable, testing::ValuesIn(TABLE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartitionTable, EndlessChainStopsAtTheCap) {
    // Each EBR links to a fresh one further on: no loop, but no end either.
    auto d = std::make_unique<SparseDisk>(100'000);
    Entry(d->At(0), 0, 0x05, 1000, 90'000);
    for (uint32_t i = 0; i < 5000; ++i) {
        Entry(d->At(1000 + 10 * i), 0, 0x06, 1, 1);
        Boot(d->At(1000 + 10 * i + 1), 1);
        Entry(d->At(1000 + 10 * i), 1, 0x05, 10 * (i + 1), 1);
    }
    auto listed = ReadTable(std::move(d));
    EXPECT_LE(listed.size(), 1024u);
    EXPECT_GE(listed.size(), 128u) << "every real chain fits below the cap";
}

struct IsTableCase {
    const char* name;
    std::function<void(Sector&)> build;
    int want;
};

TEST(PartitionTable, IsPartitionTable) {
    const IsTableCase cases[] = {
        {"single partition: entry 2 has start 0", [](Sector& s) { Entry(s, 0, 0x06, 63, 100); }, 0},
        {"four partitions",
         [](Sector& s) {
             for (int i = 0; i < 4; ++i) Entry(s, i, i == 3 ? 0x0F : 0x07, 63 + 1000 * i, 100);
         },
         1},
        {"empty entry with a start ends the test",
         [](Sector& s) {
             Entry(s, 0, 0x0B, 63, 100);
             Entry(s, 1, 0x00, 5, 0);
             Entry(s, 2, 0xFF, 0, 0);
         },
         1},
        {"type above 0x0F", [](Sector& s) { Entry(s, 0, 0x83, 63, 100); }, 0},
        {"type 0x0A", [](Sector& s) { Entry(s, 0, 0x0A, 63, 100); }, 0},
        {"no signature",
         [](Sector& s) {
             for (int i = 0; i < 4; ++i) Entry(s, i, 0x07, 63 + 1000 * i, 100);
             s[510] = 0;
         },
         0},
    };
    for (const auto& c : cases) {
        Sector s{};
        c.build(s);
        EXPECT_EQ(disk::CDiskAccess::IsPartitionTable(s.data()), c.want) << c.name;
    }
}

TEST(PartitionTable, TypeNames) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x01, "12-Bit FAT Disk"},
        {0x04, "16-Bit FAT Disk"},
        {0x05, "Extended DOS Partition"},
        {0x06, "16-Bit FAT Disk"},
        {0x07, "NTFS"},
        {0x0B, "32-Bit FAT Disk"},
        {0x0C, "32-Bit FAT Disk"},
        {0x0E, "16-Bit FAT Disk"},
        {0x0F, "Extended 32-bit Partition"},
        {0x83, "Unknown"},
        {0x02, "Unknown"},
    };
    for (auto [type, name] : cases) EXPECT_STREQ(disk::PartitionTypeName(type), name) << int(type);
}

TEST(PartitionTable, CopyLeavesTheSkippedFieldBehind) {
    disk::PartitionRecord a;
    a.TypeName = "NTFS";
    a.FirstSector = 63;
    a.Skipped = 7;
    a.SectorsPerCluster = 8;
    disk::PartitionRecord b(a);
    EXPECT_EQ(b.TypeName, "NTFS");
    EXPECT_EQ(b.FirstSector, 63u);
    EXPECT_EQ(b.SectorsPerCluster, 8u);
    EXPECT_EQ(b.Skipped, 0u);
    disk::PartitionRecord c;
    c.Skipped = 3;
    c = a;
    EXPECT_EQ(c.Skipped, 3u);
}

TEST(PlatformFamily, FromGetVersion) {
    const std::pair<uint32_t, disk::PlatformFamily> cases[] = {
        {0x0A280105, disk::PlatformFamily::Nt},     // XP: 5.1 build 2600
        {0x05650004, disk::PlatformFamily::Nt},     // NT 4
        {0xC0000A04, disk::PlatformFamily::Win9x},  // 98: top bit, build bits set
        {0xC3B60004, disk::PlatformFamily::Win9x},  // 95
        {0x80000003, disk::PlatformFamily::Nt},     // top bit, major 3, no build bits
        {0x80000004, disk::PlatformFamily::Win9x},  // top bit, major 4
    };
    for (auto [version, family] : cases) {
        EXPECT_EQ(disk::PlatformFamilyFromVersion(version), family) << std::hex << version;
    }
}

}  // namespace
