#include <algorithm>
#include <cstring>

#include "disk/disk_access.h"
#include "mail/mail_store.h"

namespace mail {

namespace {

// CDiskAccess moves sectors of this size.
constexpr uint64_t DEVICE_SECTOR = 512;
// A cached page is a cluster, or a piece of this size of a larger cluster.
constexpr uint64_t MAX_PAGE = 64 * 1024;
// The cache holds at most this many bytes (and at least two pages).
constexpr uint64_t CACHE_BUDGET = 2 * 1024 * 1024;

}  // namespace

struct DbxRead_Sector::State {
    disk::CDiskAccess& access;
    uint64_t sector_bytes;   // bytes of one of the volume's sectors (a multiple of 512)
    uint64_t cluster_bytes;  // 0 when the geometry cannot be read
    uint64_t page_bytes;
    std::vector<uint64_t> clusters;
    uint64_t size;

    struct Page {
        uint64_t number = ~uint64_t{0};  // page number in the file, or none
        uint64_t used = 0;               // when it was last used
        std::vector<uint8_t> bytes;
    };
    std::vector<Page> pages;
    uint64_t clock = 0;

    // The cached page number (its bytes: the page's part of its cluster); null when a
    // sector of it cannot be read or it lies past the clusters.
    const Page* Load(uint64_t number) {
        for (Page& page : pages) {
            if (page.number == number) {
                page.used = ++clock;
                return &page;
            }
        }
        const uint64_t pages_per_cluster = (cluster_bytes + page_bytes - 1) / page_bytes;
        const uint64_t cluster = number / pages_per_cluster;
        if (cluster >= clusters.size()) return nullptr;
        const uint64_t within = (number % pages_per_cluster) * page_bytes;
        const uint64_t length = std::min(page_bytes, cluster_bytes - within);
        Page& slot =
            *std::min_element(pages.begin(), pages.end(),
                              [](const Page& a, const Page& b) { return a.used < b.used; });
        slot.number = ~uint64_t{0};
        slot.bytes.assign(length, 0);
        const uint64_t first = clusters[cluster];
        if (first != SPARSE_CLUSTER) {
            const uint64_t scale = sector_bytes / DEVICE_SECTOR;
            if (first > ~uint64_t{0} / scale) return nullptr;
            const uint64_t device_sector = first * scale;
            if (device_sector > ~uint64_t{0} - within / DEVICE_SECTOR) return nullptr;
            // The reader of the current device: the NT backend reads the opened device
            // whatever disk number it is given.
            if (!access.ReadSectors(-1, device_sector + within / DEVICE_SECTOR,
                                    static_cast<uint32_t>(length / DEVICE_SECTOR),
                                    slot.bytes.data())) {
                return nullptr;
            }
        }
        slot.number = number;
        slot.used = ++clock;
        return &slot;
    }
};

DbxRead_Sector::DbxRead_Sector(disk::CDiskAccess& access, uint32_t bytes_per_sector,
                               uint32_t sectors_per_cluster, std::vector<uint64_t> cluster_sectors,
                               uint64_t size)
    : m_state(new State{access, bytes_per_sector, 0, 0, std::move(cluster_sectors), size, {}, 0}) {
    State& s = *m_state;
    const uint64_t cluster = uint64_t{bytes_per_sector} * sectors_per_cluster;
    if (bytes_per_sector == 0 || bytes_per_sector % DEVICE_SECTOR != 0 || cluster == 0) return;
    s.cluster_bytes = cluster;
    s.page_bytes = std::min(cluster, MAX_PAGE);
    s.pages.resize(std::max<uint64_t>(2, CACHE_BUDGET / s.page_bytes));
}

DbxRead_Sector::~DbxRead_Sector() = default;

uint64_t DbxRead_Sector::Size() const {
    return m_state->size;
}

bool DbxRead_Sector::Read(uint64_t offset, size_t length, uint8_t* out) {
    State& s = *m_state;
    if (offset > s.size || length > s.size - offset) return false;
    if (length == 0) return true;
    if (s.cluster_bytes == 0) return false;
    const uint64_t pages_per_cluster = (s.cluster_bytes + s.page_bytes - 1) / s.page_bytes;
    while (length > 0) {
        const uint64_t cluster = offset / s.cluster_bytes;
        const uint64_t within = offset % s.cluster_bytes;
        const uint64_t number = cluster * pages_per_cluster + within / s.page_bytes;
        const State::Page* page = s.Load(number);
        if (page == nullptr) return false;
        const uint64_t at = within % s.page_bytes;
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(length, page->bytes.size() - at));
        std::memcpy(out, page->bytes.data() + at, take);
        out += take;
        offset += take;
        length -= take;
    }
    return true;
}

}  // namespace mail
