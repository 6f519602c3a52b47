// The compact result list gives back every field of every item exactly as it was added,
// whichever of its record forms the item was kept in.
#include "disk/compact_items.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tests/disk/sample_items.h"

namespace {

// Compares every field of the two times, the has_date and has_time flags included, and tags each
// failure with the case label so the failing case names itself.
void ExpectSameTime(const disk::ItemTime& a, const disk::ItemTime& b, const std::string& what) {
    EXPECT_EQ(a.year, b.year) << what;
    EXPECT_EQ(a.month, b.month) << what;
    EXPECT_EQ(a.day, b.day) << what;
    EXPECT_EQ(a.hour, b.hour) << what;
    EXPECT_EQ(a.minute, b.minute) << what;
    EXPECT_EQ(a.second, b.second) << what;
    EXPECT_EQ(a.has_date, b.has_date) << what;
    EXPECT_EQ(a.has_time, b.has_time) << what;
}

// Checks every FoundItem field one by one, so a field the compact list drops or narrows shows up
// as a mismatch; the two times go through ExpectSameTime with "created" or "modified" added to the
// label.
void ExpectSame(const disk::FoundItem& a, const disk::FoundItem& b, const std::string& what) {
    EXPECT_EQ(a.Origin, b.Origin) << what;
    EXPECT_EQ(a.Name, b.Name) << what;
    EXPECT_EQ(a.FolderPath, b.FolderPath) << what;
    EXPECT_EQ(a.Type, b.Type) << what;
    EXPECT_EQ(a.Status, b.Status) << what;
    EXPECT_EQ(a.Size, b.Size) << what;
    EXPECT_EQ(a.FirstCluster, b.FirstCluster) << what;
    EXPECT_EQ(a.Record, b.Record) << what;
    EXPECT_EQ(a.EntrySector, b.EntrySector) << what;
    ExpectSameTime(a.Created, b.Created, what + " created");
    ExpectSameTime(a.Modified, b.Modified, what + " modified");
    EXPECT_EQ(a.FileTypeIndex, b.FileTypeIndex) << what;
    EXPECT_EQ(a.EntryOffset, b.EntryOffset) << what;
    EXPECT_EQ(a.LongNameCount, b.LongNameCount) << what;
    EXPECT_EQ(a.LongNameSector, b.LongNameSector) << what;
    EXPECT_EQ(a.LongNameOffset, b.LongNameOffset) << what;
    EXPECT_EQ(a.ParentRecord, b.ParentRecord) << what;
    EXPECT_EQ(a.Sequence, b.Sequence) << what;
    EXPECT_EQ(a.Stream, b.Stream) << what;
    EXPECT_EQ(a.Lost, b.Lost) << what;
    EXPECT_EQ(a.Virtual, b.Virtual) << what;
    EXPECT_EQ(a.SignatureRow, b.SignatureRow) << what;
}

// The sample items with values at the ends of their fields' ranges.
disk::FoundItem Fat() {
    disk::FoundItem item = disktest::FatItem();
    item.FirstCluster = 0x0FFFFFF6;
    item.Created = {1980, 1, 1, 0, 0, 0, true, true};
    item.EntryOffset = 4064;
    item.LongNameCount = 20;
    return item;
}

// Pushes the NTFS sample to its extremes: the largest 64-bit size and sector, a 48-bit all-ones
// record number, the largest sequence, and creation and modification times at the two ends of the
// Windows FILETIME range.
disk::FoundItem Ntfs() {
    disk::FoundItem item = disktest::NtfsItem();
    item.Size = UINT64_MAX;
    item.Record = 0xFFFFFFFFFFFFull;
    item.EntrySector = UINT64_MAX;
    item.Created = {1601, 1, 1, 0, 0, 0, true, true};
    item.Modified = {30828, 9, 14, 2, 48, 5, true, true};
    item.Sequence = UINT32_MAX;
    return item;
}

// Pairs a readable label with the item; the label is streamed into each failure message.
struct Case {
    std::string what;
    disk::FoundItem item;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Moves the label and item into the vector so each variant is stored as built.
    auto add = [&](std::string what, disk::FoundItem item) {
        cases.push_back({std::move(what), std::move(item)});
    };
    add("FAT item, hour 31 and month 15", Fat());
    // Each variant restarts from Fat() or Ntfs(), so changes made for one case never carry into
    // the next.
    disk::FoundItem item = Fat();
    item.FileTypeIndex = -1;
    add("file of no known type", item);
    item = Fat();
    item.Name.clear();
    item.FolderPath.clear();
    item.Created = {};
    item.Modified = {};
    add("empty name and folder, no times", item);
    item = Fat();
    item.Name.clear();
    // Sixty copies of a string mixing Latin and CJK characters give a long name made of multi-byte
    // UTF-8 sequences.
    for (int i = 0; i < 60; ++i) item.Name += "Überlänge名前";
    add("long UTF-8 name", item);
    item = Fat();
    item.Name = std::string(100'000, 'x');  // longer than a pool chunk
    add("name longer than a pool chunk", item);
    item = Fat();
    // A negative offset and counts and indexes far above the sample's; the list must still return
    // them unchanged.
    item.Status = disk::ItemStatus::LostFile;
    item.FileTypeIndex = 70000;
    item.EntryOffset = -1;
    item.LongNameCount = 300;
    item.LongNameOffset = 65536;
    add("FAT numbers wider than the record's", item);
    item = Fat();
    // Negative and out-of-calendar values, plus has_date false with has_time true, must survive as
    // they are, not be clamped.
    item.Created = {-5, -1, 40, 99, 100, -3, false, true};
    item.Modified.year = 70000;
    add("times outside the packed widths", item);
    // Each time field one past what its packed width holds, and one below 0.
    int32_t disk::ItemTime::*const fields[] = {&disk::ItemTime::year,   &disk::ItemTime::month,
                                               &disk::ItemTime::day,    &disk::ItemTime::hour,
                                               &disk::ItemTime::minute, &disk::ItemTime::second};
    // Each value is 2 raised to its field's packed width: 65536 for 16 bits, 16 for 4, 32 for 5,
    // 64 for 6.
    const int32_t past[] = {65536, 16, 32, 32, 64, 64};
    // Adds two cases per time field, twelve in all: one on Modified just past the width and one on
    // Created at -1.
    for (size_t f = 0; f < 6; ++f) {
        item = Fat();
        // The member pointer picks the field, so one loop body covers year through second.
        item.Modified.*fields[f] = past[f];
        add("time field " + std::to_string(f) + " past its width", item);
        item = Fat();
        item.Created.*fields[f] = -1;
        add("time field " + std::to_string(f) + " below 0", item);
    }
    item = Fat();
    item.Record = 9;
    item.ParentRecord = 8;
    item.Sequence = 7;
    add("FAT item with NTFS numbers", item);
    add("NTFS folder", Ntfs());
    item = Ntfs();
    item.Type = disk::ItemType::File;
    item.Stream = "Zone.Identifier";
    add("NTFS stream row", item);
    item = Ntfs();
    item.FirstCluster = 77;
    item.LongNameSector = 3;
    item.EntryOffset = 1;
    add("NTFS item with FAT numbers", item);
    item = Fat();
    item.Lost = true;
    item.SignatureRow = 12;
    item.Status = disk::ItemStatus::LostFile;
    add("signature row", item);
    item = Ntfs();
    item.Lost = true;
    item.Virtual = true;
    add("virtual lost folder", item);
    item = Fat();
    item.Lost = true;
    item.Type = disk::ItemType::Folder;
    add("lost FAT folder", item);
    return cases;
}

// Reads every item back three ways, by index, by iteration and through ToList, and checks that
// IsDeleted and IsFolder on the list match the item's own answers.
TEST(CompactItemList, EveryFieldComesBackAsAdded) {
    const std::vector<Case> cases = Cases();
    disk::CompactItemList list;
    for (const auto& c : cases) list.push_back(c.item);
    ASSERT_EQ(list.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        ExpectSame(list[i], cases[i].item, cases[i].what);
        EXPECT_EQ(list.IsDeleted(i), cases[i].item.IsDeleted()) << cases[i].what;
        EXPECT_EQ(list.IsFolder(i), cases[i].item.IsFolder()) << cases[i].what;
    }
    size_t i = 0;
    // Counting the iterations also proves the iterator stops after the last item.
    for (const disk::FoundItem& item : list) ExpectSame(item, cases[i++].item, "iterated");
    EXPECT_EQ(i, cases.size());
    const disk::FoundItemList full = list.ToList();
    ASSERT_EQ(full.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) ExpectSame(full[k], cases[k].item, "ToList");
}

// Many items over several chunks, with folders that come back after others: each keeps its
// own name and folder, in copies and after a move, and a cleared list starts afresh.
TEST(CompactItemList, ManyItemsAcrossChunksCopiesAndMoves) {
    constexpr size_t COUNT = 20'000;
    auto make = [](size_t i) {
        disk::FoundItem item = (i % 3 == 0) ? Ntfs() : Fat();
        item.Name = "file " + std::to_string(i);
        // Every seventh index gets a folder of its own; the others share one of five, e.g. 250
        // gives "folder2\" and 14 gives "folder14\", so shared folders recur between unique ones.
        item.FolderPath = "folder" + std::to_string(i % 7 == 0 ? i : i / 100 % 5) + "\\";
        item.Size = i;
        return item;
    };
    disk::CompactItemList list;
    for (size_t i = 0; i < COUNT; ++i) list.push_back(make(i));
    // The copy is made before the move, so both must hold all items independently.
    const disk::CompactItemList copy = list;
    disk::CompactItemList moved = std::move(list);
    // A stride of 97 samples about 207 items spread across every chunk.
    for (size_t i = 0; i < COUNT; i += 97) {
        ExpectSame(copy[i], make(i), "copy " + std::to_string(i));
        ExpectSame(moved[i], make(i), "moved " + std::to_string(i));
    }
    ExpectSame(moved.back(), make(COUNT - 1), "last");
    // After clear the list must be empty and accept new items from index 0.
    moved.clear();
    EXPECT_TRUE(moved.empty());
    moved.push_back(Ntfs());
    ASSERT_EQ(moved.size(), 1u);
    ExpectSame(moved[0], Ntfs(), "after clear");
}

}  // namespace
