// Formulas and decoders of the FAT engine over small hand-built buffers. The buffers are
// built by hand because each case needs one exact byte pattern (a lead byte at position 2,
// a checksum that does or does not match) that no formatting tool produces on request.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "fat/boot_sector.h"
#include "fat/classify.h"
#include "fat/dir_decode.h"
#include "fat/fat_text.h"
#include "fat/fat_volume.h"

namespace {

// Copies exactly 11 bytes, so text must hold at least 11 characters; the short name has no dot and
// is space-padded.
std::array<uint8_t, 11> Name11(const char* text) {
    std::array<uint8_t, 11> n{};
    std::memcpy(n.data(), text, 11);
    return n;
}

// The literals are split after "\xE5" because a hex escape takes every hex digit that follows it,
// and "E" or "A" would otherwise join the escape.
TEST(FatText, DeletedShortNames) {
    struct Case {
        std::array<uint8_t, 11> name;
        std::string replacement;
        int code_page;
        std::string expected;
    } cases[] = {
        {Name11("\xE5"
                "EPORT  DOC"),
         "@", 437, "@EPORT.DOC"},
        {Name11("\xE5"
                "EPORT  DOC"),
         "_", 437, "_EPORT.DOC"},
        {Name11("\xE5"
                "       TXT"),
         "@", 437, "@.TXT"},
        {Name11("\xE5"
                "B      TXT"),
         "@", 437, "@B.TXT"},
        // A lead byte at position 2 under a double-byte code page: the first two bytes were
        // one character, both are replaced (949: 0xB0 0xA1 is one Hangul syllable).
        {Name11("\xE5\xA1\xB0\xA1"
                "AB  TXT"),
         "@", 949,
         "@@\xEA\xB0\x80"
         "AB.TXT"},
        // The same bytes under 437 are single characters.
        {Name11("\xE5\xA1\xB0\xA1"
                "AB  TXT"),
         "@", 437,
         "@\xC3\xAD\xE2\x96\x91\xC3\xAD"
         "AB.TXT"},
    };
    // Each case varies only the replacement text and the OEM code page; padding spaces are dropped
    // and a dot goes before a non-empty extension, so a base of only the deleted byte gives
    // "@.TXT".
    for (const auto& c : cases) {
        fat::NameOptions o;
        o.replacement = c.replacement;
        o.oem_code_page = c.code_page;
        EXPECT_EQ(fat::DeletedShortNameText(c.name, o), c.expected) << c.expected;
    }
    fat::NameOptions o;
    // A first byte of 0x05 in a live name stands for the byte 0xE5, decoded through the default
    // code page rather than treated as the deleted mark.
    EXPECT_EQ(fat::ShortNameText(Name11("\x05"
                                        "ABC    TXT"),
                                 o),
              "\xCF\x83"
              "ABC.TXT");  // 0x05 = 0xE5
    // CASE_LOWER_BASE lowers only the base name; the extension keeps its case.
    EXPECT_EQ(fat::ShortNameText(Name11("README  TXT"), o, fat::CASE_LOWER_BASE), "readme.TXT");
}

TEST(FatText, Utf16AndChecksumsAndTables) {
    EXPECT_EQ(fat::Utf16ToUtf8(u"Budget 2003.xls"), "Budget 2003.xls");
    // A high and low surrogate pair becomes one four-byte UTF-8 sequence; an unpaired surrogate,
    // high or low, becomes U+FFFD.
    EXPECT_EQ(fat::Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(fat::Utf16ToUtf8(std::u16string{u'a', 0xD83D, u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(fat::Utf16ToUtf8(std::u16string{0xDE00}), "\xEF\xBF\xBD");
    EXPECT_EQ(fat::LfnChecksum(Name11("BUDGET~1XLS")), 0xE0);  // worked out by hand
    EXPECT_NE(fat::LfnChecksum(Name11("BUDGET~1XLS")), fat::LfnChecksum(Name11("BUDGET~2XLS")));
    // Extensions match regardless of case ("hwp" is found), and one not in the table gives -1.
    EXPECT_EQ(fat::FileTypeIndex("WRK"), 32);
    EXPECT_EQ(fat::FileTypeIndex("hwp"), 1);
    EXPECT_EQ(fat::FileTypeIndex("EXE"), -1);
    // The date word packs the year since 1980 in bits 9 to 15, the month in bits 5 to 8 and the
    // day in bits 0 to 4; 0 prints as a placeholder.
    EXPECT_EQ(fat::FormatFatDate(0), "xxxx-xx-xx");
    EXPECT_EQ(fat::FormatFatDate((23 << 9) | (5 << 5) | 17), "2003-05-17");
    // Hours sit in bits 11 to 15, minutes in bits 5 to 10 and seconds halved in bits 0 to 4, so 4
    // prints as 08.
    EXPECT_EQ(fat::ItemTimeText((13 << 11) | (45 << 5) | 4), "13:45:08");
    EXPECT_EQ(fat::ItemTimeText(0), "00:00:00");
    // Fields are printed as stored without a range check: 31 hours, 63 minutes, 31×2 seconds.
    EXPECT_EQ(fat::ItemTimeText(0xFFFF), "31:63:62");
    // Unlike FormatFatDate, an all-zero word gives an empty text; 0xFFFF gives year 1980+127 with
    // month 15 printed unchecked.
    EXPECT_EQ(fat::ItemDateText(0), "");
    EXPECT_EQ(fat::ItemDateText(0xFFFF), "2107-15-31");
    struct {
        const char* text;
        int valid;
    } dates[] = {{"2003-05-17", 1}, {"2004-02-29", 1}, {"2003-02-29", 0}, {"2003-13-01", 0},
                 {"2003-00-10", 0}, {"1979-12-31", 0}, {"2107-12-31", 1}, {"2003-5-17", 0}};
    // Valid means a year from 1980 to 2107, a month from 1 to 12, a day within that month counting
    // leap years, and zero-padded fields.
    for (const auto& d : dates) EXPECT_EQ(fat::IsValidDateText(d.text), d.valid) << d.text;
    // The word form agrees with the text form for every date word.
    for (uint32_t w = 0; w < 0x10000; ++w) {
        const auto word = static_cast<uint16_t>(w);
        // All 65536 words are tried; an ASSERT stops at the first disagreement, and word 0 must be
        // invalid because its text is the placeholder.
        ASSERT_EQ(fat::IsValidDateWord(word), fat::IsValidDateText(fat::FormatFatDate(word)) == 1)
            << w;
    }
}

// A FAT16-style boot sector with the given fields.
std::vector<uint8_t> Boot(uint16_t bps, uint8_t spc, uint16_t reserved, uint8_t fats,
                          uint16_t root_entries, uint32_t total, uint16_t fat16, uint32_t fat32) {
    // Jump bytes, the signature and the fields at their boot-sector offsets; reserved writes only
    // its low byte, so callers pass values under 256.
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[2] = 0x90;
    s[11] = uint8_t(bps);
    s[12] = uint8_t(bps >> 8);
    s[13] = spc;
    s[14] = uint8_t(reserved);
    s[16] = fats;
    s[17] = uint8_t(root_entries);
    s[18] = uint8_t(root_entries >> 8);
    // A total that needs more than 16 bits goes in the 32-bit field at 32, leaving the 16-bit
    // field at 19 zero.
    if (total < 65536) {
        s[19] = uint8_t(total);
        s[20] = uint8_t(total >> 8);
    } else {
        for (int i = 0; i < 4; ++i) s[32 + i] = uint8_t(total >> (8 * i));
    }
    s[22] = uint8_t(fat16);
    s[23] = uint8_t(fat16 >> 8);
    // The FAT32 fields are written in every sector: FAT size at 36, zero for FAT12 and FAT16
    // cases, and root cluster 2 at 44.
    for (int i = 0; i < 4; ++i) s[36 + i] = uint8_t(fat32 >> (8 * i));
    s[44] = 2;
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// Clusters = (total − reserved − FATs×FAT size − root sectors) / sectors per cluster, and
// MaxCluster is that plus 1 since numbering starts at 2; the floppy gives 2880−1−18−14 = 2847, so
// 2848. The one-FAT case gives (8192−1−6−32)/4 = 2038, so 2039.
TEST(BootSector, TypeFollowsTheClusterCount) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        disk::FsKind kind;
        uint64_t max_cluster;
    } cases[] = {
        // 1.44 MB floppy: 2847 clusters.
        {"floppy", Boot(512, 1, 1, 2, 224, 2880, 9, 0), disk::FsKind::Fat12, 2848},
        // 512 root entries but only 4000 clusters: FAT12 whatever the root size says.
        {"small FAT12 with 512 root entries", Boot(512, 1, 1, 2, 512, 4000 + 1 + 24 + 32, 12, 0),
         disk::FsKind::Fat12, 4001},
        {"4084 clusters", Boot(512, 1, 1, 2, 512, 4084 + 1 + 24 + 32, 12, 0), disk::FsKind::Fat12,
         4085},
        {"4085 clusters", Boot(512, 1, 1, 2, 512, 4085 + 1 + 40 + 32, 20, 0), disk::FsKind::Fat16,
         4086},
        {"FAT32", Boot(512, 1, 32, 2, 0, 70000 + 32 + 2 * 600, 0, 600), disk::FsKind::Fat32, 70001},
        {"one FAT", Boot(512, 4, 1, 1, 512, 8192, 6, 0), disk::FsKind::Fat12, 2039},
    };
    for (const auto& c : cases) {
        disk::VolumeInfo v;
        ASSERT_EQ(fat::DecodeBootSector(c.sector, 0, v), format::BootError::None) << c.what;
        EXPECT_EQ(v.Kind, c.kind) << c.what;
        EXPECT_EQ(v.MaxCluster, c.max_cluster) << c.what;
    }
    // A 4096-byte-sector volume is kept in 512-byte units.
    disk::VolumeInfo v;
    // With 4096-byte sectors and a partition at 100, each sector counts as 8 units: 1 reserved
    // sector puts the FAT at 100+8 = 108, and two 4-sector FATs put the root at 108+64 = 172.
    ASSERT_EQ(fat::DecodeBootSector(Boot(4096, 1, 1, 2, 512, 5000, 4, 0), 100, v),
              format::BootError::None);
    EXPECT_EQ(v.SectorsPerCluster, 8u);
    EXPECT_EQ(v.FirstFatSector, 108u);
    EXPECT_EQ(v.RootStart, 100u + 8 + 2 * 4 * 8);
    EXPECT_EQ(v.BytesPerCluster(), 4096u);
}

TEST(BootSector, RefusalsNameTheSectorFieldValueAndLimit) {
    // Returns a copy of s with the one byte at offset changed.
    auto with = [](std::vector<uint8_t> s, size_t offset, uint8_t value) {
        s[offset] = value;
        return s;
    };
    const auto floppy = Boot(512, 1, 1, 2, 224, 2880, 9, 0);
    const auto fat32 = Boot(512, 1, 32, 2, 0, 70000 + 32 + 2 * 600, 0, 600);
    struct Case {
        std::vector<uint8_t> sector;
        format::BootError error;
        const char* why;
    } cases[] = {
        {Boot(1000, 1, 1, 2, 224, 2880, 9, 0), format::BootError::BadBytesPerSector,
         "boot sector at sector 63: bytes per sector is 1000, not a power of two from 512 to "
         "4096"},
        {with(floppy, 13, 3), format::BootError::BadSectorsPerCluster,
         "boot sector at sector 63: sectors per cluster is 3, not a power of two from 1 to 128"},
        {Boot(512, 1, 1, 2, 224, 20, 9, 0), format::BootError::FatBeyondVolume,
         "boot sector at sector 63: FAT size 9 sectors x 2 FATs ends beyond the volume: "
         "reserved area, FATs and root directory need 33 sectors, total sectors is 20"},
        {with(fat32, 44, 1), format::BootError::BadRootCluster,
         "boot sector at sector 63: FAT32 root cluster 1 is out of range, 2 to 70001"},
        // Only a FAT12 floppy may go without the signature.
        {with(fat32, 511, 0), format::BootError::NoSignature,
         "boot sector at sector 63: signature at offset 510 is 0x55 0x00, not 0x55 0xAA"},
        {std::vector<uint8_t>(floppy.begin(), floppy.begin() + 100), format::BootError::TooShort,
         "boot sector at sector 63: 100 bytes could be read, 512 are needed"},
    };
    for (const auto& c : cases) {
        disk::VolumeInfo v;
        std::string why;
        // The start sector 63 is passed through to every message; the FatBeyondVolume case needs
        // 1+2×9+14 = 33 sectors against a total of 20.
        EXPECT_EQ(fat::DecodeBootSector(c.sector, 63, v, &why), c.error) << c.why;
        EXPECT_EQ(why, c.why);
        // A refused sector leaves the kind unset.
        EXPECT_EQ(v.Kind, disk::FsKind::None) << c.why;
    }
}

TEST(ClusterSet, TakesEachClusterOnceUntilCleared) {
    // Few members are forgotten one by one; more than one in 64 bits clear the whole map.
    for (uint64_t count : {uint64_t{10}, uint64_t{1000}}) {
        // 10 members stay under one per 64 of the 1024 clusters, while 1000 go over it, so the two
        // counts exercise both ways Clear forgets.
        fat::ClusterSet set(1023);
        for (uint64_t n = 0; n < count; ++n) EXPECT_TRUE(set.Insert(n)) << count;
        for (uint64_t n = 0; n < count; ++n) EXPECT_FALSE(set.Insert(n)) << count;
        EXPECT_FALSE(set.Contains(count));
        // Beyond the last cluster nothing is held.
        EXPECT_TRUE(set.Insert(5000));
        EXPECT_TRUE(set.Insert(5000));
        EXPECT_FALSE(set.Contains(5000));
        set.Clear();
        for (uint64_t n = 0; n < count; ++n) EXPECT_FALSE(set.Contains(n)) << count;
        // After Clear a cluster inserted before counts as new again.
        EXPECT_TRUE(set.Insert(count - 1));
    }
    // A member far into a large set, in a page of its own.
    fat::ClusterSet large(200000);
    // Neighbours on either side, and a value one tenth as large, stay absent.
    EXPECT_TRUE(large.Insert(150000));
    EXPECT_TRUE(large.Contains(150000));
    EXPECT_FALSE(large.Contains(150001));
    EXPECT_FALSE(large.Contains(15000));
    large.Clear();
    EXPECT_FALSE(large.Contains(150000));
    // The empty set holds nothing.
    fat::ClusterSet none;
    // A default-constructed set holds nothing: Insert reports new and Contains stays false.
    EXPECT_TRUE(none.Insert(2));
    EXPECT_FALSE(none.Contains(2));
}

TEST(Classify, JudgesDirectorySectors) {
    auto entry = [](std::vector<uint8_t>& s, size_t i, const char* name, uint8_t attr,
                    uint16_t date, uint16_t cluster) {
        // Writes the name, attribute, the date at offsets 18 and 24, and the low start-cluster
        // word at 26; every other byte stays zero.
        uint8_t* e = s.data() + 32 * i;
        std::memcpy(e, name, 11);
        e[11] = attr;
        e[18] = uint8_t(date);
        e[19] = uint8_t(date >> 8);
        e[24] = uint8_t(date);
        e[25] = uint8_t(date >> 8);
        e[26] = uint8_t(cluster);
        e[27] = uint8_t(cluster >> 8);
    };
    const uint16_t date = (23 << 9) | (5 << 5) | 17;
    std::vector<uint8_t> dir(512, 0);
    entry(dir, 0, ".          ", 0x10, date, 5);
    entry(dir, 1, "..         ", 0x10, date, 0);
    entry(dir, 2, "FILE    TXT", 0x20, date, 7);
    // The "." entry's cluster is reported as dot_cluster; the second argument is 100 in every
    // call.
    auto c = fat::ClassifySectorBytes(dir, 100);
    EXPECT_EQ(c.kind, fat::SectorKind::Directory);
    EXPECT_TRUE(c.dot_pair);
    EXPECT_EQ(c.dot_cluster, 5u);

    std::vector<uint8_t> lfn_only(512, 0);
    // Sixteen entries with attribute 0x0F and first bytes 1 to 16 fill the sector; with no short
    // entry it is not a directory, but OnlyLongNames marks it.
    for (size_t i = 0; i < 16; ++i) {
        lfn_only[32 * i] = uint8_t(i + 1);
        lfn_only[32 * i + 11] = 0x0F;
    }
    c = fat::ClassifySectorBytes(lfn_only, 100);
    EXPECT_EQ(c.kind, fat::SectorKind::NotDirectory);
    EXPECT_TRUE(c.OnlyLongNames());

    std::vector<uint8_t> bad_cluster = dir;
    // With the dot pair broken by the 'X', an added entry with cluster 5000 makes the sector not a
    // directory.
    entry(bad_cluster, 3, "BIG     TXT", 0x20, date, 5000);
    bad_cluster[0] = 'X';  // no dot pair
    EXPECT_EQ(fat::ClassifySectorBytes(bad_cluster, 100).kind, fat::SectorKind::NotDirectory);

    std::vector<uint8_t> gap = dir;
    // Entry 3 is still all zeros, so its first byte ends the folder, and a used entry after it is
    // refused.
    entry(gap, 4, "LATE    TXT", 0x20, date, 9);  // an entry after the end marker at 3
    EXPECT_EQ(fat::ClassifySectorBytes(gap, 100).kind, fat::SectorKind::NotDirectory);

    // Only the jump bytes and the signature are set, and that is enough to classify the sector as
    // a boot sector.
    std::vector<uint8_t> boot(512, 0);
    boot[0] = 0xEB;
    boot[2] = 0x90;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    EXPECT_EQ(fat::ClassifySectorBytes(boot, 100).kind, fat::SectorKind::BootSector);
}

// A deleted long name "Budget 2003.xls" over its deleted short entry BUDGET~1.XLS.
std::vector<uint8_t> DeletedBudget(bool matching_checksum) {
    // Three 32-byte entries: two long-name pieces and then the short entry at byte 64.
    std::vector<uint8_t> b(96, 0);
    const auto name = Name11("BUDGET~1XLS");
    // XOR with 0x5A changes the stored checksum, so it no longer matches the short name.
    const uint8_t sum = fat::LfnChecksum(name) ^ (matching_checksum ? 0 : 0x5A);
    const std::u16string text = u"Budget 2003.xls";
    auto put = [&](size_t entry, size_t first) {
        uint8_t* e = b.data() + 32 * entry;
        e[0] = 0xE5;
        e[11] = 0x0F;
        e[13] = sum;
        // The 13 UTF-16 characters of a long-name entry sit at these byte offsets: 5 from 1, 6
        // from 14 and 2 from 28.
        static const size_t offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t i = 0; i < 13; ++i) {
            const size_t k = first + i;
            // The 15-character name fills the first piece; the second piece holds characters 13
            // and 14, a zero terminator at 15 and 0xFFFF padding after it.
            const char16_t ch = k < text.size() ? text[k] : (k == text.size() ? 0 : 0xFFFF);
            e[offs[i]] = uint8_t(ch);
            e[offs[i] + 1] = uint8_t(ch >> 8);
        }
    };
    // Both pieces get 0xE5 as their first byte, so their sequence numbers are gone and the decoder
    // must take their order from position.
    put(0, 13);  // the last piece is stored first
    put(1, 0);
    std::memcpy(b.data() + 64, name.data(), 11);
    b[64] = 0xE5;
    b[64 + 11] = 0x20;
    // Start cluster 9 is within ctx.max_cluster 1000, and the size at 28 is 100.
    b[64 + 26] = 9;
    b[64 + 28] = 100;
    return b;
}

TEST(DecodeFolder, RebuildsDeletedLongNames) {
    fat::DecodeContext ctx;
    ctx.max_cluster = 1000;
    ctx.folder_path = "docs\\";
    const std::vector<uint64_t> sectors{77};
    // The single sector number covers all 96 bytes, so the short entry is reported at sector 77,
    // offset 64.
    auto items = fat::DecodeFolderEntries(DeletedBudget(true), sectors, ctx);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.Name, "Budget 2003.xls");
    EXPECT_EQ(items[0].item.Status, disk::ItemStatus::Deleted);
    EXPECT_EQ(items[0].item.LongNameCount, 2);
    EXPECT_EQ(items[0].item.EntrySector, 77u);
    EXPECT_EQ(items[0].item.EntryOffset, 64);
    EXPECT_EQ(items[0].item.FileTypeIndex, 4);
    // The root rebuilds the same name.
    ctx.root = true;
    items = fat::DecodeFolderEntries(DeletedBudget(true), sectors, ctx);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].item.Name, "Budget 2003.xls");
    // A long name from a reused slot is dropped; the short entry is listed on its own.
    ctx.root = false;
    items = fat::DecodeFolderEntries(DeletedBudget(false), sectors, ctx);
    ASSERT_EQ(items.size(), 1u);
    // With the checksum broken, the short name is shown with the default replacement "@" for its
    // lost first byte.
    EXPECT_EQ(items[0].item.Name, "@UDGET~1.XLS");
    EXPECT_EQ(items[0].item.LongNameCount, 0);
}

TEST(DecodeFolder, AcceptanceRules) {
    auto one = [](uint8_t attr, uint16_t cluster, uint32_t size, bool root) {
        std::vector<uint8_t> b(32, 0);
        std::memcpy(b.data(), "ENTRY   BIN", 11);
        b[11] = attr;
        b[26] = uint8_t(cluster);
        b[27] = uint8_t(cluster >> 8);
        for (int i = 0; i < 4; ++i) b[28 + i] = uint8_t(size >> (8 * i));
        fat::DecodeContext ctx;
        ctx.max_cluster = 1000;
        ctx.root = root;
        // Each call decodes one entry with no sector numbers and max_cluster 1000, and returns how
        // many items were accepted.
        return fat::DecodeFolderEntries(b, {}, ctx).size();
    };
    EXPECT_EQ(one(0x20, 0, 0, true), 1u);       // empty file in the root
    EXPECT_EQ(one(0x20, 0, 10, true), 0u);      // same with size 10
    EXPECT_EQ(one(0x10, 5, 4096, false), 0u);   // a folder with a size
    EXPECT_EQ(one(0x10, 5, 4096, true), 1u);    // ... allowed in the root
    EXPECT_EQ(one(0x20, 2000, 10, false), 0u);  // cluster beyond the volume
    EXPECT_EQ(one(0x08, 0, 0, true), 0u);       // volume label
}

}  // namespace
