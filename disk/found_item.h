// One found file or folder, as the FAT and NTFS engines, the views, saving, the result files
// and the file wipe share it. The classic record is 104 bytes of texts and 32-bit numbers;
// here texts are std::string and numbers are wide enough for today's disks (sizes over
// 4 GiB, cluster and record numbers beyond 32 bits). The result files keep their own widths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disk {

struct FoundItem {
    std::string Name;              // 0: long name when matched, else the short name
    std::string Size;              // 1: size in bytes, decimal
    std::string FirstCluster;      // 2: decimal (NTFS: see the NTFS listings)
    std::string Status;            // 3: "n" in use, "d" deleted, "s" partly reused
    std::string CreationTime;      // 4: "%02d:%02d:%02d"
    std::string ModificationTime;  // 5: same; empty when the time word is 0
    std::string FolderPath;        // 6: folder holding the entry, ending in "\\"
    std::string CreationDate;      // 7: "%04d-%02d-%02d", empty when 0
    std::string ModificationDate;  // 8: same
    std::string Type;              // 9: "d" folder, "f" file
    std::string EntrySector;       // 10: sector of the short entry, decimal
    std::string Text11;            // 11
    std::string FileTypeIndex;     // 12: decimal result of FileTypeIndex
    int64_t Number13 = 0;          // 13
    int64_t Number14 = 0;          // 14
    int64_t Number15 = 0;          // 15
    int32_t EntryOffset = 0;       // 16: byte offset of the short entry in its sector
    int32_t LongNameCount = 0;     // 17
    int64_t Number18 = 0;          // 18
    std::string Text19;            // 19
    std::string Text20;            // 20
    int32_t LongNameCount2 = 0;    // 21: copy of 17
    int64_t LongNameSector = 0;    // 22: sector of the first long-name entry, 0 when none
    int32_t LongNameOffset = 0;    // 23: its byte offset in that sector
    std::string Text24;            // 24
    int64_t Number25 = 0;          // 25

    bool IsFolder() const { return Type == "d"; }
    bool IsDeleted() const { return Status != "n"; }
};

using FoundItemList = std::vector<FoundItem>;

}  // namespace disk
