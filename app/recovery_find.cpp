// The recovery session's search of the scan's results (the window's search dialog).
#include "app/item_search.h"
#include "app/recovery_engines.h"
#include "app/recovery_session.h"

namespace app {

void CRecoverySession::SearchFoundItems(const SearchQuery& query, const disk::ContinueFlag& running,
                                        const std::function<void(const disk::FoundItem&)>& on_hit) {
    if (!m_engines) return;
    if (IsFat() && m_engines->fat_engine) {
        const disk::CompactItemList& all = m_engines->fat_results.all;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!running.load(std::memory_order_relaxed)) return;
            const disk::FoundItem item = all[i];
            if (SearchMatches(query, item)) on_hit(item);
        }
        return;
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        m_engines->ntfs_engine->WalkWholeVolume(
            [&](const ntfs::FolderChild& child, int) {
                if (SearchMatches(query, child.row)) on_hit(child.row);
                return running.load(std::memory_order_relaxed);
            },
            nullptr, &running);
    }
}

}  // namespace app
