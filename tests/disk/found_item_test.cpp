// The typed found record and its one conversion to the classic record's 26 text fields, which
// the window's columns and the result files use.
#include "disk/found_item.h"

#include <gtest/gtest.h>

#include "tests/disk/sample_items.h"

namespace {

using disktest::FatItem;
using disktest::NtfsItem;

TEST(FoundItem, ClassicFieldsKeepEachEnginesLayout) {
    struct Case {
        const char* what;
        disk::FoundItem item;
        disk::ClassicRecord expected;
    } cases[] = {
        {"FAT",
         FatItem(),
         {"Deleted Long Name.bin",
          "5000000000",
          "70000",
          "s",
          "00:00:00",
          "31:63:62",
          "docs\\",
          "2010-01-01",
          "2107-15-31",
          "f",
          "1234",
          "",
          "4",
          "0",
          "0",
          "0",
          "64",
          "2",
          "0",
          "",
          "",
          "2",
          "1233",
          "448",
          "",
          "0"}},
        // NTFS: field 2 is the record's sector and field 10 the record number; times on a
        // 12-hour clock.
        {"NTFS",
         NtfsItem(),
         {"gone", "0",  "98", "d", "AM 12:05:09", "PM 01:00:01", "\\", "2023-11-14", "2023-11-14",
          "d",    "70", "",   "0", "5",           "3",           "0",  "0",          "0",
          "0",    "",   "",   "0", "0",           "0",           "",   "0"}},
    };
    for (const auto& c : cases) {
        const disk::ClassicRecord fields = disk::ClassicFields(c.item);
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i], c.expected[i]) << c.what << " field " << i;
    }
}

TEST(FoundItem, StatusesTimesAndTheirAbsence) {
    EXPECT_STREQ(disk::StatusText(disk::ItemStatus::InUse), "n");
    EXPECT_STREQ(disk::StatusText(disk::ItemStatus::Deleted), "d");
    EXPECT_STREQ(disk::StatusText(disk::ItemStatus::Reused), "s");
    EXPECT_STREQ(disk::StatusText(disk::ItemStatus::LostFile), "lfile");

    struct Case {
        disk::ItemTime time;
        const char* fat;
        const char* ntfs;
    } times[] = {
        {{2023, 1, 2, 0, 0, 0, true, true}, "00:00:00", "AM 12:00:00"},
        {{2023, 1, 2, 11, 59, 59, true, true}, "11:59:59", "AM 11:59:59"},
        {{2023, 1, 2, 12, 0, 0, true, true}, "12:00:00", "PM 12:00:00"},
        {{2023, 1, 2, 23, 1, 2, true, true}, "23:01:02", "PM 11:01:02"},
        {{2023, 1, 2, 23, 1, 2, true, false}, "", ""},
    };
    for (const auto& t : times) {
        EXPECT_EQ(disk::TimeText(t.time, disk::ItemOrigin::Fat), t.fat);
        EXPECT_EQ(disk::TimeText(t.time, disk::ItemOrigin::Ntfs), t.ntfs);
    }

    disk::FoundItem item = FatItem();
    EXPECT_EQ(disk::ModifiedText(item), "2107-15-31 31:63:62");
    item.Modified.has_time = false;
    EXPECT_EQ(disk::ModifiedText(item), "2107-15-31");
    item.Modified.has_date = false;
    EXPECT_EQ(disk::ModifiedText(item), "");
    EXPECT_EQ(disk::ClassicFields(item)[8], "");

    // A time becomes a moment only with a date and a time inside what the calendar and the
    // FAT word hold.
    EXPECT_TRUE(FatItem().Created.ToUnix().has_value());
    EXPECT_FALSE(FatItem().Modified.ToUnix().has_value()) << "month 15";
    disk::ItemTime no_time = FatItem().Created;
    no_time.has_time = false;
    EXPECT_FALSE(no_time.ToUnix().has_value());
    disk::ItemTime early = FatItem().Created;
    early.year = 1969;
    EXPECT_FALSE(early.ToUnix().has_value());
}

}  // namespace
