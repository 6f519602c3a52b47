// What the deep scans find by content: files recognised by their first bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/found_item.h"

namespace scan {

// One file found by the signature of its first sector.
struct FoundDataItem {
    // FAT volumes: the cluster number; NTFS volumes and raw areas: the sector number
    // relative to the volume's first sector.
    uint64_t position = 0;
    // Bytes to save: the format's own length where the data says it, else the default size.
    uint64_t size = 0;
    bool size_from_data = false;  // size was read from the file's own structure
    uint32_t type_code = 0;       // the type table's code of the matching row
    int row = 0;                  // the signature table's row (1-based)
    // 1 shown; the folder rebuild hides a hit that is only the start of a file it knows by
    // name: 0 a file of the live root (FAT), 2 a file a found folder lists.
    uint32_t show = 1;
    std::string name;  // the row's name pattern with the deleted-name character and position
    std::string tag;   // the row's type tag, one result-tree node per tag
};

using FoundDataList = std::vector<FoundDataItem>;

// One "Lost File" node of the result tree: the shown hits of one type tag.
struct LostFileTag {
    std::string tag;         // "JPG"
    uint32_t type_code = 0;  // of the tag's first hit
    uint64_t count = 0;      // shown hits
};

// The tags of the shown hits, in the order they first occur.
std::vector<LostFileTag> LostFileTags(const FoundDataList& found);

// The shown hits of one tag as rows of Status LostFile: the position in FirstCluster (FAT
// volumes and raw areas) or in EntrySector (NTFS volumes), marked Lost with their row.
disk::FoundItemList LostFileRows(const FoundDataList& found, const std::string& tag,
                                 disk::ItemOrigin origin);

}  // namespace scan
