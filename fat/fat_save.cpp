#include "fat/fat_save.h"

#include <algorithm>
#include <unordered_set>

namespace fat {

namespace {

constexpr uint64_t SAVE_RUN_BYTES = 1 << 20;

disk::CollisionQuestion Question(const disk::FoundItem& row) {
    disk::CollisionQuestion q;
    q.new_size = row.Size;
    q.new_modified = disk::ModifiedText(row);
    q.new_is_folder = row.IsFolder();
    return q;
}

}  // namespace

void RestoreItemTimes(const std::string& path, const disk::FoundItem& row) {
    disk::SetRecoveredFileTimes(path, row.Created.ToUnix(), row.Modified.ToUnix());
}

std::vector<uint64_t> FileClusters(const CFatVolume& volume, const disk::FoundItem& row,
                                   std::string* shortfall) {
    const auto& v = volume.Volume();
    const uint64_t size = row.Size;
    const uint64_t first = row.FirstCluster;
    const uint64_t cluster_bytes = v.BytesPerCluster();
    std::vector<uint64_t> clusters;
    if (size == 0 || first < 2 || first > v.MaxCluster || cluster_bytes == 0) return clusters;
    const uint64_t wanted = (size + cluster_bytes - 1) / cluster_bytes;
    std::string why;
    const bool in_use = !row.IsDeleted() && v.FatOk != 0;
    clusters.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, 1 << 20)));
    if (in_use) {
        std::unordered_set<uint64_t> seen;
        uint64_t c = first;
        while (clusters.size() < wanted) {
            if (seen.count(c)) {
                why = "its FAT chain comes back to cluster " + std::to_string(c) + " after " +
                      std::to_string(clusters.size()) + " clusters";
                break;
            }
            seen.insert(c);
            clusters.push_back(c);
            if (clusters.size() == wanted) break;
            const int64_t next = volume.GetNextCluster(c);
            if (next < 2) {
                why = "its FAT chain ends at cluster " + std::to_string(c) + " after " +
                      std::to_string(clusters.size()) + " of " + std::to_string(wanted) +
                      " clusters";
                break;
            }
            c = static_cast<uint64_t>(next);
        }
    } else {
        for (uint64_t c = first; clusters.size() < wanted; ++c) {
            if (c > v.MaxCluster) {
                why = "it runs past the last cluster, " + std::to_string(v.MaxCluster);
                break;
            }
            clusters.push_back(c);
        }
    }
    if (shortfall) *shortfall = std::move(why);
    return clusters;
}

CFatSave::CFatSave(CFatUndelete& undelete, disk::SaveState& state)
    : m_undelete(undelete), m_volume(undelete.Volume()), m_state(state) {}

void CFatSave::SaveSelection(const disk::FoundItemList& rows, const std::string& destination) {
    for (const auto& row : rows) {
        if (!m_state.Running()) break;
        if (row.IsFolder()) {
            SaveFolder(row, destination);
        } else {
            SaveFile(row, destination, row.Name);
        }
    }
}

int CFatSave::SaveFile(const disk::FoundItem& row, const std::string& folder,
                       const std::string& name, std::string* written_path) {
    const auto& v = m_volume.Volume();
    std::string target = disk::JoinSafe(folder, name);
    if (m_state.progress) {
        m_state.progress->SetText(target);
    }
    disk::RecoveredFile file;
    if (disk::OpenSaveTarget(m_state, Question(row), target, file) != 1) return 0;

    const uint64_t size = row.Size;
    const uint64_t first = row.FirstCluster;
    const uint64_t cluster_bytes = v.BytesPerCluster();
    const uint64_t spc = v.SectorsPerCluster;

    // The clusters that hold the data, in order.
    std::string shortfall;
    if (size > 0 && (first < 2 || first > v.MaxCluster || cluster_bytes == 0)) {
        m_state.NoteError(disk::STR_SAVE_FILE_FAILED,
                          target + ": the entry's first cluster " + std::to_string(first) +
                              " is out of range, 2 to " + std::to_string(v.MaxCluster));
        return 0;
    }
    const std::vector<uint64_t> clusters = FileClusters(m_volume, row, &shortfall);

    if (m_state.progress) {
        m_state.progress->SetRange(static_cast<int64_t>(clusters.size()));
        m_state.progress->SetPosition(0);
    }
    const uint64_t data_size = std::min<uint64_t>(size, clusters.size() * cluster_bytes);
    const uint64_t run_clusters =
        std::max<uint64_t>(1, SAVE_RUN_BYTES / std::max<uint64_t>(1, cluster_bytes));
    std::vector<uint8_t> buf;
    std::vector<uint64_t> unreadable;
    for (size_t i = 0; i < clusters.size();) {
        // A cancelled file is dropped (the destructor deletes it): a part of it would
        // replace whatever was at its name.
        if (!m_state.Running()) return 0;
        size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1 && j - i < run_clusters)
            ++j;
        const uint64_t count = j - i;
        m_volume.ReadRun(v.ClusterToSector(clusters[i]), count * spc, buf, &unreadable);
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t offset = (i + k) * cluster_bytes;
            if (offset >= data_size) break;
            const uint64_t len = std::min<uint64_t>(cluster_bytes, data_size - offset);
            const auto bytes = std::span<const uint8_t>(buf).subspan(k * cluster_bytes, len);
            if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
                file.MarkHole(offset, len);
            } else if (!file.WriteAt(offset, bytes)) {
                m_state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
                return 0;
            }
        }
        i = j;
        if (m_state.progress) m_state.progress->SetPosition(static_cast<int64_t>(i));
    }
    if (!file.Finish(data_size)) {
        m_state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
        return 0;
    }
    RestoreItemTimes(target, row);
    ++m_state.saved_files;
    if (!shortfall.empty()) {
        m_state.NoteError(disk::STR_SAVE_FILE_FAILED,
                          target + ": saved " + std::to_string(data_size) + " of " +
                              std::to_string(size) + " bytes, " + shortfall);
    } else if (!unreadable.empty()) {
        m_state.NoteError(disk::STR_SAVE_FILE_FAILED,
                          target + ": " + std::to_string(unreadable.size()) +
                              " unreadable sectors saved as zeros, the first at sector " +
                              std::to_string(unreadable.front()));
    }
    if (written_path) *written_path = target;
    return 1;
}

int CFatSave::CreateFolder(const disk::FoundItem& row, const std::string& folder,
                           std::string& path) {
    path = disk::JoinSafe(folder, row.Name);
    if (m_state.progress) m_state.progress->SetText(path);
    return disk::CreateSaveFolder(m_state, Question(row), path);
}

int CFatSave::SaveFolder(const disk::FoundItem& row, const std::string& folder) {
    std::string path;
    if (CreateFolder(row, folder, path) != 1) return 0;
    m_claims = ClusterSet(m_volume.LastClusterOnDevice());
    const int result = SaveFolderContents(row, path, 0);
    m_claims = ClusterSet{};
    return result;
}

int CFatSave::SaveFolderContents(const disk::FoundItem& row, const std::string& host_path,
                                 int depth) {
    const uint64_t cluster = row.FirstCluster;
    // Each folder is saved once per call, and each cluster read once as part of a folder: a
    // damaged volume whose entries lead back to a folder already saved (its own parent, the
    // same folder reached by two paths, folders that overlap) would otherwise loop or repeat
    // whole subtrees over and over.
    if (cluster < 2 || depth >= MAX_FOLDER_DEPTH || m_claims.Contains(cluster)) return 1;
    const std::string inner_path = row.FolderPath + row.Name;
    const auto entries = m_undelete.ReadFolderEntries(inner_path, cluster, !row.IsDeleted(),
                                                      m_state.running, &m_claims);
    for (const auto& e : entries) {
        if (!m_state.Running()) break;
        const disk::FoundItem item = m_undelete.Finish(e);
        if (e.folder) {
            std::string sub;
            if (CreateFolder(item, host_path, sub) == 1) SaveFolderContents(item, sub, depth + 1);
        } else {
            SaveFile(item, host_path, item.Name);
        }
    }
    RestoreItemTimes(host_path, row);
    return 1;
}

}  // namespace fat
