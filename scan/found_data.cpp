/*
 * Turns signature hits into result-tree data. LostFileTags makes one Lost File node per type tag
 * and counts its hits. LostFileRows turns one tag's hits into FoundItem rows. Both skip hits the
 * folder rebuild hid (show not 1), so a node's count equals the number of rows it lists.
 */
#include "scan/found_data.h"

#include <algorithm>

namespace scan {

std::vector<LostFileTag> LostFileTags(const FoundDataList& found) {
    std::vector<LostFileTag> tags;
    for (const auto& hit : found) {
        if (hit.show != 1) continue;
        // A linear search keeps tags in first-seen order. For example, hits JPG, PNG, JPG give JPG
        // 2, then PNG 1.
        auto it = std::find_if(tags.begin(), tags.end(),
                               [&](const LostFileTag& t) { return t.tag == hit.tag; });
        if (it == tags.end()) {
            tags.push_back({hit.tag, hit.type_code, 0});
            // push_back may reallocate, so the iterator is taken again from the new last element.
            it = tags.end() - 1;
        }
        ++it->count;
    }
    return tags;
}

disk::FoundItemList LostFileRows(const FoundDataList& found, const std::string& tag,
                                 disk::ItemOrigin origin) {
    disk::FoundItemList rows;
    for (const auto& hit : found) {
        if (hit.show != 1 || hit.tag != tag) continue;
        disk::FoundItem row;
        row.Origin = origin;
        row.Name = hit.name;
        row.Type = disk::ItemType::File;
        row.Status = disk::ItemStatus::LostFile;
        row.Size = hit.size;
        // The position shows in the row's cluster-or-sector field.
        if (origin == disk::ItemOrigin::Ntfs) {
            row.EntrySector = hit.position;
        } else {
            row.FirstCluster = hit.position;
        }
        row.FileTypeIndex = static_cast<int32_t>(hit.type_code);
        row.Lost = true;
        row.SignatureRow = static_cast<uint32_t>(hit.row);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace scan
