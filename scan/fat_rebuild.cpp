#include "scan/fat_rebuild.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "fat/fat_layout.h"
#include "fat/fat_text.h"

namespace scan {

namespace {

// The type table's compound-document code: the signature row that finds it matches the
// word processor's, the spreadsheet's and the presentation's files alike.
constexpr int TYPE_DOC = 3, TYPE_XLS = 4, TYPE_PPT = 5;
static_assert(TYPE_DOC < TYPE_XLS && TYPE_XLS < TYPE_PPT, "the three share one range");

bool SameType(uint32_t hit_type, int entry_type) {
    if (entry_type <= 0) return false;
    if (hit_type == TYPE_DOC) return entry_type >= TYPE_DOC && entry_type <= TYPE_PPT;
    return hit_type == static_cast<uint32_t>(entry_type);
}

std::string_view ExtensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The index of the last hit at each position (a cluster starts at most one hit).
std::unordered_map<uint64_t, size_t> HitIndex(const FoundDataList& found) {
    std::unordered_map<uint64_t, size_t> index;
    index.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) index[found[i].position] = i;
    return index;
}

}  // namespace

bool HideKnownFile(FoundDataList& found, uint64_t position, std::string_view name) {
    if (fat::FileTypeIndex(ExtensionOf(name)) <= 0) return false;
    for (size_t i = found.size(); i-- > 0;) {
        if (found[i].position == position) {
            found[i].show = 2;
            return true;
        }
    }
    return false;
}

uint64_t TopFolderCluster(fat::CFatVolume& volume, uint64_t c) {
    namespace de = fat::dirent;
    const disk::VolumeInfo& v = volume.Volume();
    const bool fat32 = v.Kind == disk::FsKind::Fat32;
    std::unordered_set<uint64_t> passed;
    std::vector<uint8_t> sector;
    for (int depth = 0; depth <= fat::MAX_FOLDER_DEPTH; ++depth) {
        if (c < 2 || c > v.MaxCluster || !passed.insert(c).second) return 0;
        if (!volume.ReadRun(v.ClusterToSector(c), 1, sector, nullptr)) return 0;
        if (sector.size() < 512 || !FolderSectorLooksRight(sector, v.MaxCluster) ||
            sector[0] != '.' || sector[de::SIZE] != '.' || sector[de::SIZE + 1] != '.') {
            return 0;
        }
        const auto dot = de::ReadFields(std::span(sector).subspan(0, de::SIZE));
        const auto dotdot = de::ReadFields(std::span(sector).subspan(de::SIZE, de::SIZE));
        if (!dot || !dotdot || !(dot->attributes & de::ATTR_DIRECTORY) ||
            !(dotdot->attributes & de::ATTR_DIRECTORY)) {
            return 0;
        }
        auto cluster_of = [&](const de::Fields& f) {
            return fat32 ? (uint64_t{f.cluster_high} << 16) | f.cluster_low
                         : uint64_t{f.cluster_low};
        };
        // A copy of another folder's first sector names that folder in its "." entry.
        if (cluster_of(*dot) != c) return 0;
        const uint64_t parent = cluster_of(*dotdot);
        // Some systems write the FAT32 root's cluster into ".." instead of 0.
        if (parent == 0 || (fat32 && parent == v.RootCluster)) return c;
        c = parent;
    }
    return 0;
}

FatRebuildResult RebuildFat(fat::CFatUndelete& undelete, std::vector<LostFatFolder>& folders,
                            FoundDataList& found, disk::ProgressSink* sink,
                            const disk::ContinueFlag* running) {
    FatRebuildResult result;
    fat::CFatVolume& volume = undelete.Volume();
    const disk::VolumeInfo& v = volume.Volume();
    const bool fat32 = v.Kind == disk::FsKind::Fat32;
    auto stopped = [&] { return running && !running->load(); };

    // The live root: its files' hits are not lost files, and it decides which top folders
    // of a ".." chain are live.
    const auto hits = HitIndex(found);
    std::unordered_set<uint64_t> root_clusters;
    const auto root = undelete.ReadRootEntries(running);
    for (size_t i = root.size(); i-- > 0;) {
        const fat::DecodedEntry& e = root[i];
        root_clusters.insert(e.cluster);
        if (e.folder) continue;
        const auto hit = hits.find(e.cluster);
        if (hit != hits.end() && found[hit->second].show == 1 &&
            SameType(found[hit->second].type_code, e.item.FileTypeIndex)) {
            found[hit->second].show = 0;
            ++result.hidden_root_files;
        }
    }

    const size_t n = folders.size();
    result.reach.assign(n, FolderReach::Lost);
    if (sink) {
        // Each folder is passed twice: read, then classed.
        sink->SetRange(static_cast<int64_t>(2 * n));
        sink->SetPosition(0);
    }
    std::unordered_map<uint64_t, size_t> by_cluster;
    for (size_t b = 0; b < n; ++b) by_cluster.emplace(folders[b].item.FirstCluster, b);

    // Every found folder is read once: the hits of the files it lists are hidden, and the
    // sub-folders it lists are kept to tell which found folders it holds.
    std::vector<std::vector<uint64_t>> subfolders(n);
    size_t done = 0;
    for (; done < n && !stopped(); ++done) {
        LostFatFolder& f = folders[done];
        for (const auto& e :
             undelete.ReadFolderEntries(f.item.Name, f.item.FirstCluster, false, running)) {
            if (e.folder) {
                if (e.cluster >= 2 && e.cluster <= v.MaxCluster) {
                    f.has_subfolder = true;
                    subfolders[done].push_back(e.cluster);
                }
            } else if (e.size > 0 && HideKnownFile(found, e.cluster, e.item.Name)) {
                ++result.hidden_known_files;
            }
        }
        if (sink) sink->SetPosition(static_cast<int64_t>(done + 1));
    }

    for (auto& children : subfolders) std::sort(children.begin(), children.end());
    auto lists = [](const std::vector<uint64_t>& sorted_children, uint64_t c) {
        return std::binary_search(sorted_children.begin(), sorted_children.end(), c);
    };
    // Live folders' sub-folders, read once each.
    std::unordered_map<uint64_t, std::vector<uint64_t>> live_children;
    auto live_lists = [&](uint64_t parent, uint64_t c) {
        auto it = live_children.find(parent);
        if (it == live_children.end()) {
            std::vector<uint64_t> children;
            for (const auto& e : undelete.ReadFolderEntries("", parent, true, running))
                if (e.folder) children.push_back(e.cluster);
            std::sort(children.begin(), children.end());
            it = live_children.emplace(parent, std::move(children)).first;
        }
        return lists(it->second, c);
    };

    std::vector<size_t> listed_by(n, SIZE_MAX);
    size_t classed = 0;
    for (; classed < done && !stopped(); ++classed) {
        const size_t b = classed;
        const uint64_t c = folders[b].item.FirstCluster;
        uint64_t p = folders[b].parent_cluster;
        if (fat32 && p == v.RootCluster) p = 0;
        if (fat32 && c == v.RootCluster) {
            result.reach[b] = FolderReach::Root;
            continue;
        }
        if (p > 0) {
            const auto parent = by_cluster.find(p);
            if (parent != by_cluster.end() && parent->second != b &&
                lists(subfolders[parent->second], c)) {
                result.reach[b] = FolderReach::ListedByFound;
                listed_by[b] = parent->second;
                continue;
            }
            const uint64_t top = TopFolderCluster(volume, p);
            if (top != 0 && root_clusters.count(top) && live_lists(p, c))
                result.reach[b] = FolderReach::Live;
        } else if (root_clusters.count(c)) {
            result.reach[b] = FolderReach::Live;
        }
        if (sink) sink->SetPosition(static_cast<int64_t>(done + b + 1));
    }

    // Found folders that list each other in a ring reach neither the live tree nor a lost
    // top folder: the first of the ring met becomes a top folder, so that none is hidden.
    // Each folder's way up is walked once: a walk stops at a folder already settled.
    std::vector<uint8_t> settled(n, 0);
    std::vector<size_t> path;
    for (size_t b = 0; b < classed; ++b) {
        path.clear();
        std::unordered_set<size_t> on_path;
        size_t up = b;
        while (!settled[up] && result.reach[up] == FolderReach::ListedByFound &&
               on_path.insert(up).second) {
            path.push_back(up);
            up = listed_by[up];
        }
        if (!settled[up] && on_path.count(up)) {
            result.reach[up] = FolderReach::Lost;
            listed_by[up] = SIZE_MAX;
        }
        for (size_t f : path) settled[f] = 1;
    }

    for (size_t b = 0; b < classed; ++b) {
        if (result.reach[b] == FolderReach::Lost) result.lost.push_back(folders[b]);
    }
    if (sink) sink->SetPosition(static_cast<int64_t>(2 * n));
    return result;
}

}  // namespace scan
