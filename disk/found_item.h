// One found file or folder, as the FAT and NTFS engines, the views, saving, the result files
// and the file wipe share it: a typed record whose fields mean the same whatever engine filled
// it. The classic record of 26 text fields and 32-bit numbers exists only where the result
// files and the window's columns need it, through ClassicFields.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace disk {

// What became of an entry: "n", "d", "s" and "lfile" in the classic record.
enum class ItemStatus : uint8_t {
    InUse,     // the entry is live
    Deleted,   // deleted, its clusters free
    Reused,    // deleted, its clusters partly or wholly taken by other files
    LostFile,  // found by its sector alone (no entry)
};

enum class ItemType : uint8_t { File, Folder };

// The engine that filled the record; the classic text fields keep each engine's own layout.
enum class ItemOrigin : uint8_t { Fat, Ntfs };

// A date and time as the volume keeps it, in local calendar fields. FAT stores these fields;
// NTFS times are converted to local time when the record is filled. Values are kept as
// stored (a FAT time may say hour 31), so the text shows what the disk holds.
struct ItemTime {
    int32_t year = 0;
    int32_t month = 0, day = 0;
    int32_t hour = 0, minute = 0, second = 0;
    bool has_date = false;  // FAT: a date word that is not 0
    bool has_time = false;  // FAT: a time word (the modification time only when not 0)

    // The moment as local time; nullopt without a date or a time, or outside 1970-2107 and
    // the calendar's months and days (other fields are normalised as the calendar does).
    std::optional<std::time_t> ToUnix() const;
};

struct FoundItem {
    ItemOrigin Origin = ItemOrigin::Fat;
    std::string Name;        // long name when matched, else the short name
    std::string FolderPath;  // folder holding the entry, ending in "\\"
    ItemType Type = ItemType::File;
    ItemStatus Status = ItemStatus::InUse;
    uint64_t Size = 0;          // bytes
    uint64_t FirstCluster = 0;  // FAT: the entry's first cluster; NTFS: 0
    uint64_t Record = 0;        // NTFS: the MFT record number; FAT: 0
    uint64_t EntrySector = 0;   // sector holding the entry: FAT's short entry, NTFS's record
    ItemTime Created;
    ItemTime Modified;  // FAT: the write time; NTFS: the MFT change time
    int32_t FileTypeIndex = 0;
    // FAT: where the entry and its long-name entries lie.
    int32_t EntryOffset = 0;      // byte offset of the short entry in its sector
    int32_t LongNameCount = 0;    // long-name entries before it
    uint64_t LongNameSector = 0;  // sector of the first long-name entry, 0 when none
    int32_t LongNameOffset = 0;   // its byte offset in that sector
    // NTFS: the parent folder's record and this record's sequence number.
    uint64_t ParentRecord = 0;
    uint32_t Sequence = 0;
    // NTFS: the named data stream this row stands for (the row of a file's alternate data
    // stream, listed below its file, whose Name it shares); empty for the file itself.
    std::string Stream;

    // Data Recovery: a row of the "Lost Data" category (a found folder, what is listed below
    // one, a file found by its signature); Virtual: a folder that stands for a parent
    // record that is gone; SignatureRow: the signature table's row of a file found by its
    // first bytes (0 for others).
    bool Lost = false;
    bool Virtual = false;
    uint32_t SignatureRow = 0;

    bool IsFolder() const { return Type == ItemType::Folder; }
    bool IsDeleted() const { return Status != ItemStatus::InUse; }
};

using FoundItemList = std::vector<FoundItem>;

// "n", "d", "s", "lfile".
const char* StatusText(ItemStatus status);
// "YYYY-MM-DD", or empty without a date.
std::string DateText(const ItemTime& time);
// FAT: "HH:MM:SS"; NTFS: "AM HH:MM:SS" on a 12-hour clock, as each engine always showed its
// times. Empty without a time.
std::string TimeText(const ItemTime& time, ItemOrigin origin);
// The date and time as the collision dialog shows them: date, a blank, time.
std::string ModifiedText(const FoundItem& item);

// The classic record's 26 text fields, in order: 0 name, 1 size, 2 first cluster (NTFS: the
// sector of the record), 3 status, 4 creation time, 5 modification time, 6 folder path, 7
// creation date, 8 modification date, 9 type ("d"/"f"), 10 entry sector (NTFS: the record
// number), 11 empty, 12 file-type index, 13 NTFS parent record, 14 NTFS sequence, 15 "0", 16
// entry offset, 17 long-name count, 18 "0", 19 and 20 empty, 21 long-name count again, 22
// long-name sector, 23 long-name offset, 24 empty, 25 "0". Numbers are decimal.
using ClassicRecord = std::array<std::string, 26>;
ClassicRecord ClassicFields(const FoundItem& item);

}  // namespace disk
