#include "scan/ntfs_rebuild.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "ntfs/mft_record_layout.h"

namespace scan {

namespace {

constexpr uint64_t ROOT = ntfs::record::ROOT_RECORD;

std::string NumberedName(char prefix, const char* format, uint64_t number) {
    char text[48];
    std::snprintf(text, sizeof text, format, number);
    return std::string(1, prefix) + text;
}

disk::FoundItem FolderItem(std::string name, uint64_t record) {
    disk::FoundItem item;
    item.Origin = disk::ItemOrigin::Ntfs;
    item.Name = std::move(name);
    item.FolderPath.assign(1, '\\');
    item.Type = disk::ItemType::Folder;
    item.Status = disk::ItemStatus::Deleted;
    item.Record = record;
    item.ParentRecord = ROOT;
    return item;
}

void Fold(std::vector<ntfs::NtfsEntry>& list, uint64_t& folded) {
    const auto extension = [](const ntfs::NtfsEntry& e) { return e.base_record != 0; };
    const auto end = std::remove_if(list.begin(), list.end(), extension);
    folded += static_cast<uint64_t>(list.end() - end);
    list.erase(end, list.end());
}

}  // namespace

NtfsRebuildResult RebuildNtfs(std::vector<ntfs::NtfsEntry>& folders,
                              std::vector<ntfs::NtfsEntry>& files, char prefix,
                              disk::ProgressSink* progress) {
    NtfsRebuildResult result;
    // An extension record is a piece of its base record's file, which the base record's
    // own entry already stands for.
    Fold(folders, result.folded);
    Fold(files, result.folded);

    std::unordered_map<uint64_t, size_t> folder_at;  // record number → index in F
    for (size_t i = 0; i < folders.size(); ++i) folder_at.emplace(folders[i].record_number, i);
    std::unordered_set<uint64_t> top;  // records with a top-level item
    const auto add_top = [&](const ntfs::NtfsEntry& e) {
        if (!top.insert(e.record_number).second) return;
        disk::FoundItem item = FolderItem(
            e.name.empty() ? NumberedName(prefix, " 0x%08" PRIX64, e.record_number) : e.name,
            e.record_number);
        item.EntrySector = e.sector;
        item.Sequence = e.sequence;
        item.Status = e.deleted ? disk::ItemStatus::Deleted : disk::ItemStatus::InUse;
        result.items.push_back(std::move(item));
    };
    std::vector<disk::FoundItem> virtuals;
    const auto add_virtual = [&](uint64_t record, const char* format) {
        if (folder_at.count(record) || !result.virtual_records.insert(record).second) return;
        virtuals.push_back(FolderItem(NumberedName(prefix, format, record), record));
    };
    // Up from parent through the found folders: to the root (nothing to do), to a parent that
    // is gone (a virtual folder for it), or round a loop (its lowest member goes on top).
    // A folder once walked through is settled: walking up from it again can only reach the
    // same end, whose work is done, so every folder is climbed once over all the walks.
    std::vector<uint64_t> chain;
    std::unordered_map<uint64_t, size_t> chain_at;  // record → its place in chain
    std::unordered_set<uint64_t> settled;
    const auto climb = [&](uint64_t parent, const char* format) {
        uint64_t current = parent;
        for (;;) {
            if (current == ROOT || settled.count(current)) return;
            const auto at = folder_at.find(current);
            if (at == folder_at.end()) {
                add_virtual(current, format);
                return;
            }
            const auto seen = chain_at.find(current);
            if (seen != chain_at.end()) {
                const auto from = chain.begin() + static_cast<ptrdiff_t>(seen->second);
                const uint64_t lowest = *std::min_element(from, chain.end());
                if (!top.count(lowest)) ++result.cycles;
                add_top(folders[folder_at.at(lowest)]);
                return;
            }
            if (top.count(current)) return;  // a loop already placed on top
            chain_at.emplace(current, chain.size());
            chain.push_back(current);
            current = folders[at->second].parent_record;
        }
    };
    const auto walk_up = [&](uint64_t parent, const char* format) {
        chain.clear();
        chain_at.clear();
        climb(parent, format);
        settled.insert(chain.begin(), chain.end());
    };

    const uint64_t total = folders.size() + files.size();
    if (progress) {
        progress->SetRange(static_cast<int64_t>(total));
        progress->SetPosition(0);
    }
    uint64_t done = 0;
    for (const ntfs::NtfsEntry& e : folders) {
        if (e.parent_record == ROOT)
            add_top(e);
        else
            walk_up(e.parent_record, " %08" PRIX64);
        if (progress) progress->SetPosition(static_cast<int64_t>(++done));
    }
    for (const ntfs::NtfsEntry& e : files) {
        if (e.parent_record != ROOT) walk_up(e.parent_record, " %08" PRIu64);
        if (progress) progress->SetPosition(static_cast<int64_t>(++done));
    }
    for (auto& v : virtuals) result.items.push_back(std::move(v));
    return result;
}

}  // namespace scan
