/*
 * Stores lists of found FAT and NTFS items in less memory. Each FoundItem becomes a fixed Record
 * holding packed flags, a folder number and a name reference into a StringPool. Its times and
 * numeric fields are folded into shared fields when they fit; otherwise they go to a Wide side
 * entry that the record points to by a 1-based index. Folder paths are stored once each and looked
 * up through a hash map whose keys are views into the pool. operator[] rebuilds a whole FoundItem,
 * while IsFolder, Status and FirstCluster read the record directly without unpacking it.
 */
#include "disk/compact_items.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace disk {

namespace {

// A string longer than this gets a chunk of exactly its own prefix-plus-text size.
constexpr size_t POOL_CHUNK = 64 * 1024;

// A time in 44 bits: year 16, month 4, day 5, hour 5, minute 6, second 6, the two flags.
// nullopt when a field lies outside those widths (no FAT word holds such a value; an NTFS
// time converted past year 65535 could).
std::optional<uint64_t> PackTime(const ItemTime& t) {
    // Each field must be non-negative and below 2^bits, so a month of 16 or a negative year gives
    // nullopt and sends the item to the Wide path.
    auto fits = [](int32_t v, int bits) { return v >= 0 && v < (int32_t{1} << bits); };
    if (!fits(t.year, 16) || !fits(t.month, 4) || !fits(t.day, 5) || !fits(t.hour, 5) ||
        !fits(t.minute, 6) || !fits(t.second, 6))
        return std::nullopt;
    // The fields total 16+4+5+5+6+6+1+1 = 44 bits, with the year in the highest bits and has_time
    // in bit 0.
    uint64_t v = uint64_t(t.year);
    v = (v << 4) | uint64_t(t.month);
    v = (v << 5) | uint64_t(t.day);
    v = (v << 5) | uint64_t(t.hour);
    v = (v << 6) | uint64_t(t.minute);
    v = (v << 6) | uint64_t(t.second);
    v = (v << 1) | (t.has_date ? 1 : 0);
    v = (v << 1) | (t.has_time ? 1 : 0);
    return v;
}

// Reads the fields back in the reverse order of PackTime, starting from the lowest bit.
ItemTime UnpackTime(uint64_t v) {
    ItemTime t;
    t.has_time = (v & 1) != 0;
    v >>= 1;
    t.has_date = (v & 1) != 0;
    v >>= 1;
    t.second = int32_t(v & 63);
    v >>= 6;
    t.minute = int32_t(v & 63);
    v >>= 6;
    t.hour = int32_t(v & 31);
    v >>= 5;
    t.day = int32_t(v & 31);
    v >>= 5;
    t.month = int32_t(v & 15);
    v >>= 4;
    t.year = int32_t(v & 0xFFFF);
    return t;
}

// flags: bit 0 origin, bit 1 type, bits 2-3 status, bit 4 lost, bit 5 virtual.
uint8_t PackFlags(const FoundItem& item) {
    // Only two statuses bits are kept, so this round-trips only status values 0 to 3, and
    // operator[] reads them back with the same masks.
    return uint8_t((item.Origin == ItemOrigin::Ntfs ? 1 : 0) |
                   (item.Type == ItemType::Folder ? 2 : 0) | (uint8_t(item.Status) & 3) << 2 |
                   (item.Lost ? 16 : 0) | (item.Virtual ? 32 : 0));
}

}  // namespace

uint64_t StringPool::Add(std::string_view text) {
    // A length prefix of 7 bits a byte, then the bytes.
    uint8_t prefix[10];
    size_t prefix_size = 0;
    // Example: a 300-byte string gives the prefix 0xAC (44 with the continue bit) then 0x02, since
    // 300 = 2*128 + 44.
    for (uint64_t n = text.size();; n >>= 7) {
        prefix[prefix_size++] = uint8_t((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80) break;
    }
    const size_t need = prefix_size + text.size();
    // A new chunk is opened when the current one cannot hold prefix and text together, so a string
    // never spans two chunks.
    if (m_chunks.empty() || m_last_size - m_used < need) {
        const size_t size = std::max(POOL_CHUNK, need);
        // Chunks are only appended and never reallocated, so earlier references and the
        // string_views handed out by Get stay valid until clear.
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_last_size = size;
        m_used = 0;
        m_bytes += size;
    }
    char* at = m_chunks.back().get() + m_used;
    std::memcpy(at, prefix, prefix_size);
    if (!text.empty()) std::memcpy(at + prefix_size, text.data(), text.size());
    // The reference is the chunk number in the high 32 bits and the byte offset in the low 32
    // bits.
    const uint64_t ref = (uint64_t(m_chunks.size() - 1) << 32) | m_used;
    m_used += need;
    return ref;
}

std::string_view StringPool::Get(uint64_t ref) const {
    // No bounds check: ref must come from Add on this pool since its last clear.
    const char* at = m_chunks[size_t(ref >> 32)].get() + (ref & 0xFFFFFFFF);
    uint64_t size = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = uint8_t(*at++);
        size |= uint64_t(b & 0x7F) << shift;
        if ((b & 0x80) == 0) break;
    }
    return {at, size_t(size)};
}

void StringPool::clear() {
    m_chunks.clear();
    m_used = 0;
    m_last_size = 0;
    m_bytes = 0;
}

CompactItemList::CompactItemList() = default;
CompactItemList::~CompactItemList() = default;
CompactItemList::CompactItemList(CompactItemList&& other) noexcept = default;
CompactItemList& CompactItemList::operator=(CompactItemList&& other) noexcept = default;

// The folder index points into the pool's chunks; a copy builds its own.
CompactItemList::CompactItemList(const CompactItemList& other) {
    *this = other;
}

// Rebuilds entry by entry through push_back, because the other list's folder index holds views
// into its own pool and cannot be copied.
CompactItemList& CompactItemList::operator=(const CompactItemList& other) {
    if (this == &other) return *this;
    clear();
    for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
    return *this;
}

void CompactItemList::clear() {
    m_records.clear();
    m_wide.clear();
    m_folder_index.clear();
    m_folders.clear();
    m_pool.clear();
    // UINT32_MAX marks that no folder lookup has been cached yet.
    m_last_folder = UINT32_MAX;
}

uint32_t CompactItemList::FolderIndex(std::string_view path) {
    // Consecutive items usually share a folder, so the last answer is checked first to skip the
    // hash lookup.
    if (m_last_folder != UINT32_MAX && m_pool.Get(m_folders[m_last_folder]) == path)
        return m_last_folder;
    auto found = m_folder_index.find(path);
    if (found == m_folder_index.end()) {
        const uint64_t ref = m_pool.Add(path);
        m_folders.push_back(ref);
        // The map key is a view of the pooled copy, not of the caller's path, so it outlives the
        // argument.
        found = m_folder_index.emplace(m_pool.Get(ref), uint32_t(m_folders.size() - 1)).first;
    }
    m_last_folder = found->second;
    return m_last_folder;
}

void CompactItemList::push_back(const FoundItem& item) {
    Record r;
    r.size = item.Size;
    r.entry_sector = item.EntrySector;
    r.flags = PackFlags(item);
    r.folder = FolderIndex(item.FolderPath);
    r.name = m_pool.Add(item.Name);

    const std::optional<uint64_t> created = PackTime(item.Created);
    const std::optional<uint64_t> modified = PackTime(item.Modified);
    auto u16 = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
    // FileTypeIndex is -1 for a file of no known type: kept as one more.
    bool fits = created && modified && item.Stream.empty() && item.SignatureRow == 0 &&
                item.FileTypeIndex >= -1 && item.FileTypeIndex < 0xFFFF;
    // A FAT item packs only if its NTFS-only fields are zero and its offsets fit 16 bits, and an
    // NTFS item only if its FAT-only fields are zero, because the packed record has one shared
    // slot for each.
    if (item.Origin == ItemOrigin::Fat) {
        fits = fits && item.Record == 0 && item.ParentRecord == 0 && item.Sequence == 0 &&
               u16(item.EntryOffset) && u16(item.LongNameOffset) && item.LongNameCount >= 0 &&
               item.LongNameCount <= 0xFF;
    } else {
        fits = fits && item.FirstCluster == 0 && item.LongNameSector == 0 &&
               item.EntryOffset == 0 && item.LongNameOffset == 0 && item.LongNameCount == 0;
    }
    if (fits) {
        r.created = *created;
        r.modified = *modified;
        // Stored as index + 1 so -1 becomes 0; the bound checked above keeps the result at or
        // below 0xFFFF.
        r.file_type = uint16_t(item.FileTypeIndex + 1);
        if (item.Origin == ItemOrigin::Fat) {
            r.number = item.FirstCluster;
            r.second = item.LongNameSector;
            // Entry offset in the low 16 bits and long-name offset in the high 16.
            r.small = uint32_t(item.EntryOffset) | uint32_t(item.LongNameOffset) << 16;
            r.long_names = uint8_t(item.LongNameCount);
        } else {
            r.number = item.Record;
            r.second = item.ParentRecord;
            r.small = item.Sequence;
        }
    } else {
        Wide w;
        w.first_cluster = item.FirstCluster;
        w.record = item.Record;
        w.long_name_sector = item.LongNameSector;
        w.parent_record = item.ParentRecord;
        w.created = item.Created;
        w.modified = item.Modified;
        w.file_type = item.FileTypeIndex;
        w.entry_offset = item.EntryOffset;
        w.long_name_count = item.LongNameCount;
        w.long_name_offset = item.LongNameOffset;
        w.sequence = item.Sequence;
        w.signature_row = item.SignatureRow;
        w.stream = m_pool.Add(item.Stream);
        m_wide.push_back(w);
        // Stored one past the Wide index, so 0 means a packed record.
        r.wide = uint32_t(m_wide.size());
    }
    m_records.push_back(r);
}

FoundItem CompactItemList::operator[](size_t i) const {
    const Record& r = m_records[i];
    FoundItem item;
    item.Origin = (r.flags & 1) ? ItemOrigin::Ntfs : ItemOrigin::Fat;
    item.Type = (r.flags & 2) ? ItemType::Folder : ItemType::File;
    item.Status = ItemStatus((r.flags >> 2) & 3);
    item.Lost = (r.flags & 16) != 0;
    item.Virtual = (r.flags & 32) != 0;
    item.Name = m_pool.Get(r.name);
    item.FolderPath = m_pool.Get(m_folders[r.folder]);
    item.Size = r.size;
    item.EntrySector = r.entry_sector;
    if (r.wide != 0) {
        const Wide& w = m_wide[r.wide - 1];
        item.FirstCluster = w.first_cluster;
        item.Record = w.record;
        item.LongNameSector = w.long_name_sector;
        item.ParentRecord = w.parent_record;
        item.Created = w.created;
        item.Modified = w.modified;
        item.FileTypeIndex = w.file_type;
        item.EntryOffset = w.entry_offset;
        item.LongNameCount = w.long_name_count;
        item.LongNameOffset = w.long_name_offset;
        item.Sequence = w.sequence;
        item.SignatureRow = w.signature_row;
        item.Stream = m_pool.Get(w.stream);
        return item;
    }
    item.Created = UnpackTime(r.created);
    item.Modified = UnpackTime(r.modified);
    item.FileTypeIndex = int32_t(r.file_type) - 1;
    if (item.Origin == ItemOrigin::Fat) {
        item.FirstCluster = r.number;
        item.LongNameSector = r.second;
        item.EntryOffset = int32_t(r.small & 0xFFFF);
        item.LongNameOffset = int32_t(r.small >> 16);
        item.LongNameCount = r.long_names;
    } else {
        item.Record = r.number;
        item.ParentRecord = r.second;
        item.Sequence = r.small;
    }
    return item;
}

// Any status other than InUse counts as deleted.
bool CompactItemList::IsDeleted(size_t i) const {
    return Status(i) != ItemStatus::InUse;
}

bool CompactItemList::IsFolder(size_t i) const {
    return (m_records[i].flags & 2) != 0;
}

ItemStatus CompactItemList::Status(size_t i) const {
    return ItemStatus((m_records[i].flags >> 2) & 3);
}

uint64_t CompactItemList::FirstCluster(size_t i) const {
    const Record& r = m_records[i];
    if (r.wide != 0) return m_wide[r.wide - 1].first_cluster;
    // A packed NTFS record keeps the record number in number, so its first cluster is reported as
    // 0.
    return (r.flags & 1) ? 0 : r.number;
}

FoundItemList CompactItemList::ToList() const {
    FoundItemList list;
    list.reserve(size());
    for (size_t i = 0; i < size(); ++i) list.push_back((*this)[i]);
    return list;
}

}  // namespace disk
