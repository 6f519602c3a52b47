// A FAT item and an NTFS item with every field of their engine set, for the tests of the
// found record and of the lists that hold it.
#pragma once

#include "disk/found_item.h"

namespace disktest {

inline disk::FoundItem FatItem() {
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Fat;
    item.Name = "Deleted Long Name.bin";
    item.FolderPath = "docs\\";
    item.Status = disk::ItemStatus::Reused;
    item.Size = 5'000'000'000;  // beyond 32 bits
    item.FirstCluster = 70000;
    item.EntrySector = 1234;
    item.Created = {2010, 1, 1, 0, 0, 0, true, true};
    item.Modified = {2107, 15, 31, 31, 63, 62, true, true};  // as a FAT word can hold them
    item.FileTypeIndex = 4;
    item.EntryOffset = 64;
    item.LongNameCount = 2;
    item.LongNameSector = 1233;
    item.LongNameOffset = 448;
    return item;
}

inline disk::FoundItem NtfsItem() {
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Ntfs;
    item.Name = "gone";
    item.FolderPath = "\\";
    item.Type = disk::ItemType::Folder;
    item.Status = disk::ItemStatus::Deleted;
    item.Record = 70;
    item.EntrySector = 98;
    item.Created = {2023, 11, 14, 0, 5, 9, true, true};
    item.Modified = {2023, 11, 14, 13, 0, 1, true, true};
    item.ParentRecord = 5;
    item.Sequence = 3;
    return item;
}

}  // namespace disktest
