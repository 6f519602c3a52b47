#include "format/partition_table.h"

#include <set>

#include "format/byte_reader.h"
#include "format/mbr_layout.h"

namespace format {

namespace {

struct RawEntry {
    uint8_t boot = 0;
    uint8_t type = 0;
    uint32_t start = 0;
    uint32_t count = 0;
};

bool Signed(std::span<const uint8_t> s) {
    return s.size() >= mbr::SECTOR_BYTES && s[mbr::SIGNATURE] == mbr::SIGNATURE_0 &&
           s[mbr::SIGNATURE + 1] == mbr::SIGNATURE_1;
}

RawEntry EntryAt(std::span<const uint8_t> s, size_t index) {
    ByteReader r(s);
    r.Seek(mbr::EntryOffset(index));
    RawEntry e;
    e.boot = r.U8();
    r.Skip(3);
    e.type = r.U8();
    r.Skip(3);
    e.start = r.U32();
    e.count = r.U32();
    return r.ok() ? e : RawEntry{};
}

bool Used(const RawEntry& e) {
    return e.type != mbr::TYPE_EMPTY && e.start != 0 && e.count != 0;
}

bool IsChainType(uint8_t type) {
    return mbr::IsExtendedType(type) || type == mbr::TYPE_LINUX_EXTENDED;
}

struct Walk {
    uint64_t disk_sectors;
    const SectorReader& read;
    std::set<uint64_t> visited;
    uint32_t next_number = 5;
    std::vector<PartitionEntry> out;

    // The chain of the extended partition at base, from its EBR at ebr. Iterative over the
    // first link of each EBR; further links of one EBR (never written by partitioning tools)
    // are walked after it.
    void Chain(uint64_t base, uint64_t first_ebr) {
        std::vector<uint64_t> pending{first_ebr};
        std::vector<uint8_t> sector(mbr::SECTOR_BYTES);
        while (!pending.empty()) {
            const uint64_t ebr = pending.back();
            pending.pop_back();
            if (ebr == 0 || ebr >= disk_sectors || visited.size() >= mbr::MAX_EBR_CHAIN ||
                !visited.insert(ebr).second)
                continue;
            if (!read(ebr, sector) || !Signed(sector)) continue;
            std::vector<uint64_t> links;
            for (size_t i = 0; i < mbr::ENTRY_COUNT; ++i) {
                const RawEntry e = EntryAt(sector, i);
                if (!Used(e)) continue;
                if (IsChainType(e.type)) {
                    links.push_back(base + e.start);
                } else if (ebr + e.start < disk_sectors) {
                    out.push_back({ebr + e.start, e.count, e.type, e.boot, true, next_number++});
                }
            }
            // Depth first, in the order the links stand.
            for (auto it = links.rbegin(); it != links.rend(); ++it) pending.push_back(*it);
        }
    }
};

}  // namespace

bool LooksLikePartitionTable(std::span<const uint8_t> sector, uint64_t disk_sectors) {
    if (!Signed(sector)) return false;
    bool any = false;
    for (size_t i = 0; i < mbr::ENTRY_COUNT; ++i) {
        const RawEntry e = EntryAt(sector, i);
        if (e.type == mbr::TYPE_EMPTY) continue;
        if (e.boot != 0 && e.boot != mbr::BOOT_ACTIVE) return false;
        if (Used(e) && e.start < disk_sectors) any = true;
    }
    return any;
}

std::vector<PartitionEntry> WalkPartitionTable(std::span<const uint8_t> mbr_sector,
                                               uint64_t disk_sectors, const SectorReader& read) {
    Walk walk{disk_sectors, read, {}, 5, {}};
    if (!Signed(mbr_sector)) return {};
    for (size_t i = 0; i < mbr::ENTRY_COUNT; ++i) {
        const RawEntry e = EntryAt(mbr_sector, i);
        if (!Used(e) || e.start >= disk_sectors) continue;
        if (IsChainType(e.type)) {
            walk.Chain(e.start, e.start);
        } else {
            walk.out.push_back(
                {e.start, e.count, e.type, e.boot, false, static_cast<uint32_t>(i + 1)});
        }
    }
    return std::move(walk.out);
}

}  // namespace format
