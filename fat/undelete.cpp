#include "fat/undelete.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>

#include "disk/read_ahead.h"

namespace fat {

CFatUndelete::CFatUndelete(CFatVolume& volume, FatScanResults& results, NameOptions names)
    : m_volume(volume), m_results(results), m_names(std::move(names)) {}

DecodeContext CFatUndelete::Context(const std::string& folder_path, bool root) const {
    const auto& v = m_volume.Volume();
    DecodeContext ctx;
    ctx.kind = v.Kind;
    ctx.max_cluster = v.MaxCluster;
    ctx.fat_ok = v.FatOk != 0;
    ctx.root = root;
    ctx.folder_path = folder_path.empty() ? std::string() : folder_path + "\\";
    ctx.names = m_names;
    return ctx;
}

disk::FoundItemList FatScanResults::Items(const disk::ChunkedVector<uint64_t>& indexes) const {
    disk::FoundItemList items;
    items.reserve(indexes.size());
    for (const uint64_t i : indexes) items.push_back(all[i]);
    return items;
}

uint64_t ItemBudget(const CFatVolume& volume) {
    constexpr uint64_t MIN_ITEMS = 65536;
    constexpr uint64_t BYTES_PER_ITEM = 2048;
    return std::max(MIN_ITEMS, volume.SectorsOnDevice() * 512 / BYTES_PER_ITEM);
}

disk::FoundItem CFatUndelete::Finish(const DecodedEntry& entry) const {
    disk::FoundItem item = entry.item;
    if (entry.deleted) {
        const std::string chain = m_volume.GetChainStatus(entry.cluster, entry.size, m_running);
        item.Status = chain == "d" ? disk::ItemStatus::Deleted : disk::ItemStatus::Reused;
    }
    return item;
}

std::vector<DecodedEntry> CFatUndelete::ReadFolderEntries(const std::string& folder_path,
                                                          uint64_t cluster, bool in_use,
                                                          const disk::ContinueFlag* running,
                                                          ClusterSet* claims) {
    const auto& v = m_volume.Volume();
    // The root is read by the root scan, not as a folder.
    if (v.Kind == disk::FsKind::Fat32 && cluster == v.RootCluster) return {};
    FolderData data = m_volume.ReadFolderClusters(cluster, in_use, running, claims);
    m_results.unreadable_sectors.insert(m_results.unreadable_sectors.end(),
                                        data.unreadable_sectors.begin(),
                                        data.unreadable_sectors.end());
    return DecodeFolderEntries(data.bytes, data.sectors, Context(folder_path, false));
}

std::vector<DecodedEntry> CFatUndelete::ReadRootEntries(const disk::ContinueFlag* running) {
    const auto& v = m_volume.Volume();
    if (v.Kind < disk::FsKind::Fat12 || v.Kind > disk::FsKind::Fat32) return {};
    FolderData data = m_volume.ReadRootDirectory(running, &m_claims);
    m_results.unreadable_sectors.insert(m_results.unreadable_sectors.end(),
                                        data.unreadable_sectors.begin(),
                                        data.unreadable_sectors.end());
    return DecodeFolderEntries(data.bytes, data.sectors, Context("", true));
}

void CFatUndelete::ListFolder(const std::string& folder_path, uint64_t cluster, bool in_use) {
    m_results.folder_contents.clear();
    for (const auto& e : ReadFolderEntries(folder_path, cluster, in_use)) {
        m_results.folder_contents.push_back(Finish(e));
    }
}

void CFatUndelete::SearchFolder(const std::string& folder_path, uint64_t cluster, bool in_use,
                                const std::function<bool(const disk::FoundItem&)>& matches,
                                const std::function<void(const disk::FoundItem&)>& on_hit,
                                const disk::ContinueFlag* running) {
    ClusterSet claims(m_volume.LastClusterOnDevice());
    std::function<void(const std::string&, uint64_t, bool, int)> walk =
        [&](const std::string& folder, uint64_t c, bool live, int depth) {
            if (depth > MAX_FOLDER_DEPTH || claims.Contains(c)) return;
            for (const auto& e : ReadFolderEntries(folder, c, live, running, &claims)) {
                if (running && !running->load()) return;
                const disk::FoundItem item = Finish(e);
                if (matches && matches(item)) {
                    m_results.search_results.push_back(item);
                    if (on_hit) on_hit(item);
                }
                if (e.folder) {
                    walk(folder.empty() ? item.Name : folder + "\\" + item.Name, e.cluster,
                         !e.deleted, depth + 1);
                }
            }
        };
    try {
        walk(folder_path, cluster, in_use, 0);
    } catch (const std::bad_alloc&) {
        m_results.out_of_memory = true;
    }
}

void CFatUndelete::ScanRoot(disk::ProgressSink* sink, const disk::ContinueFlag* running,
                            bool scan) {
    m_results.root_entries.clear();
    if (scan) {
        m_results.deleted_folders.clear();
        m_results.deleted_files.clear();
        m_results.dbx_stores.clear();
        m_results.mbx_stores.clear();
        m_results.text_mailboxes.clear();
        m_results.all.clear();
        m_results.parent.clear();
        m_results.unreadable_sectors.clear();
        m_results.folders_not_followed = 0;
        m_results.cancelled = false;
        m_results.budget_reached = false;
        m_results.out_of_memory = false;
        m_results.item_budget = m_item_budget != 0 ? m_item_budget : ItemBudget(m_volume);
    }
    m_sink = sink;
    m_running = running;
    try {
        ScanVolume(scan);
    } catch (const std::bad_alloc&) {
        // What the lists hold is kept; the claims may be large, they go now.
        m_results.out_of_memory = true;
    }
    m_claims = ClusterSet{};
    if (Stopped()) m_results.cancelled = true;
    m_sink = nullptr;
    m_running = nullptr;
}

void CFatUndelete::ScanVolume(bool scan) {
    const auto& v = m_volume.Volume();
    if (scan) m_claims = ClusterSet(m_volume.LastClusterOnDevice());
    if (m_sink) m_sink->SetText(v.RootPath);
    const auto entries = ReadRootEntries(m_running);
    // Each root entry is judged once, for the root's list and the scan alike. A scan stopped
    // here keeps the root entries judged so far.
    std::vector<disk::FoundItem> finished;
    finished.reserve(entries.size());
    for (const auto& e : entries) {
        if (Stopped()) break;
        finished.push_back(Finish(e));
    }
    m_results.root_entries = std::move(finished);
    if (scan && !Stopped()) ScanEntries(entries, m_results.root_entries, -1, "", 0);
}

void CFatUndelete::ScanEntries(const std::vector<DecodedEntry>& entries,
                               const std::vector<disk::FoundItem>& finished, int64_t parent_index,
                               const std::string& folder_path, int depth) {
    const std::string& root_path = m_volume.Volume().RootPath;
    auto followed = [&](const DecodedEntry& x) {
        return x.folder && x.cluster >= 2 && !m_claims.Contains(x.cluster) &&
               depth < MAX_FOLDER_DEPTH;
    };
    // The device fetches the next few folders of this list while the one before them is
    // read and its subtree walked, so that the walk seldom waits for the disk.
    disk::ReadAheadWindow ahead(entries.size());
    auto hint = [&](size_t k) {
        if (!followed(entries[k])) return false;
        m_volume.WillReadFolder(entries[k].cluster, !entries[k].deleted);
        return true;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const DecodedEntry& e = entries[i];
        ahead.Reach(i, hint);
        if (Stopped()) {
            m_results.cancelled = true;
            return;
        }
        if (m_results.all.size() >= m_results.item_budget) {
            m_results.budget_reached = true;
            return;
        }
        const int64_t index = static_cast<int64_t>(m_results.all.size());
        // A live entry's item is final as decoded; a deleted one's status depends on its chain.
        disk::FoundItem judged;
        if (i >= finished.size() && e.deleted) judged = Finish(e);
        const disk::FoundItem& item = i < finished.size() ? finished[i]
                                      : e.deleted         ? judged
                                                          : e.item;
        // The parent first: should memory run out between the two, every item of `all` still
        // has its parent (an extra parent entry is never read).
        m_results.parent.push_back(parent_index);
        m_results.all.push_back(item);
        if (e.folder) {
            // The dialog shows the folder being read.
            if (m_sink) m_sink->SetText(root_path + item.FolderPath + item.Name);
            if (e.deleted) {
                m_results.deleted_folders.push_back(uint64_t(index));
                if (m_sink) m_sink->AddCounter(COUNTER_DELETED_FOLDERS);
            } else if (m_sink) {
                m_sink->AddCounter(COUNTER_FOLDERS_IN_USE);
            }
            // A folder is read once per scan, and so is every cluster read as part of one: a
            // loop in the directory tree, or folders that overlap, end here.
            if (!followed(e)) {
                if (e.cluster >= 2) ++m_results.folders_not_followed;
                continue;
            }
            const std::string path =
                folder_path.empty() ? item.Name : folder_path + "\\" + item.Name;
            const auto inner = ReadFolderEntries(path, e.cluster, !e.deleted, m_running, &m_claims);
            ScanEntries(inner, {}, index, path, depth + 1);
            if (m_results.cancelled || m_results.budget_reached) return;
        } else {
            if (e.deleted) {
                m_results.deleted_files.push_back(uint64_t(index));
                if (m_sink) m_sink->AddCounter(COUNTER_DELETED_FILES);
            } else if (m_sink) {
                m_sink->AddCounter(COUNTER_FILES_IN_USE);
            }
            MailTest(e, item);
        }
    }
}

bool CFatUndelete::ReadCluster(uint64_t cluster, std::vector<uint8_t>& out) {
    const auto& v = m_volume.Volume();
    if (cluster < 2 || cluster > v.MaxCluster || v.SectorsPerCluster == 0) return false;
    std::vector<uint64_t> bad;
    return m_volume.ReadRun(v.ClusterToSector(cluster), v.SectorsPerCluster, out, &bad) &&
           bad.empty();
}

void CFatUndelete::MailTest(const DecodedEntry& e, const disk::FoundItem& item) {
    // Asked of every file: the extension is compared without a copy.
    auto is = [&](std::string_view upper) {
        return std::equal(
            upper.begin(), upper.end(), e.short_extension.begin(), e.short_extension.end(),
            [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
    };
    if (is("DBX")) {
        if (IsMailStoreCluster(e.cluster, 1)) m_results.dbx_stores.push_back(item);
    } else if (is("MBX")) {
        if (IsMailStoreCluster(e.cluster, 2)) {
            m_results.mbx_stores.push_back(item);
        } else if (IsTextMailbox(e.cluster)) {
            m_results.text_mailboxes.push_back(item);
        }
    }
}

int CFatUndelete::IsMailStoreCluster(uint64_t cluster, int kind) {
    std::vector<uint8_t> buf;
    if (!ReadCluster(cluster, buf)) return 0;
    static constexpr uint8_t DBX[] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5};
    static constexpr uint8_t MBX[] = {0x00, 0x7F, 0x00, 0x7F};
    if (kind == 1) return std::equal(std::begin(DBX), std::end(DBX), buf.begin()) ? 1 : 0;
    if (kind == 2) return std::equal(std::begin(MBX), std::end(MBX), buf.begin()) ? 1 : 0;
    return 0;
}

int CFatUndelete::IsTextMailbox(uint64_t cluster) {
    std::vector<uint8_t> buf;
    if (!ReadCluster(cluster, buf)) return 0;
    static constexpr std::string_view HEADERS[] = {
        "from:", "from", "received:", "to:", "subject:", "date:", "x-mailer:"};
    bool seen[7] = {};
    const std::string_view text(reinterpret_cast<const char*>(buf.data()), buf.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        for (size_t h = 0; h < 7; ++h) {
            const auto& header = HEADERS[h];
            if (line.size() < header.size()) continue;
            bool same = true;
            for (size_t i = 0; i < header.size() && same; ++i) {
                same = std::tolower(static_cast<unsigned char>(line[i])) == header[i];
            }
            if (same) seen[h] = true;
        }
        start = end + 2;
    }
    return std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }) ? 1 : 0;
}

}  // namespace fat
