/*
 * Holds parsed MFT records compactly: a vector indexed by record number keeps each record's fixed
 * fields and flags. Names, folder index entries, index runs, index bitmaps and named streams go
 * into shared pools, and a per-record Side locates its slices by first position and count. Reset
 * sizes the table, Add fills one slot, and the Mark methods overwrite a slot's state. The getters
 * rebuild NtfsFileItem or FolderIndex values from the pools, and only Parsed slots answer them.
 */
#include "ntfs/record_index.h"

#include <algorithm>

namespace ntfs {

namespace {

uint16_t Length16(size_t n) {
    // Lengths are capped to the field's width, so a longer name is stored cut to 65535 bytes.
    return static_cast<uint16_t>(std::min<size_t>(n, UINT16_MAX));
}

uint32_t Count32(size_t n) {
    // Caps pool counts so they fit the 32-bit fields of Side.
    return static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
}

}  // namespace

void CRecordIndex::Reset(uint64_t count) {
    m_records.clear();
    // Releases the old table before resize, so a smaller count frees memory. Every slot then
    // starts as a default IndexedRecord.
    m_records.shrink_to_fit();
    m_records.resize(static_cast<size_t>(count));
    m_sides.clear();
    m_entries.clear();
    m_runs.clear();
    m_bitmaps.clear();
    m_streams.clear();
    m_names.clear();
}

void CRecordIndex::Add(const NtfsFileItem& item, uint64_t bitmap_budget) {
    // Records at or past the count given to Reset are ignored.
    if (item.record_number >= m_records.size()) return;
    IndexedRecord& r = m_records[static_cast<size_t>(item.record_number)];
    // The slot is reset, so adding the same record again drops its earlier flags and side.
    r = IndexedRecord{};
    r.state = static_cast<uint8_t>(RecordState::Parsed);
    r.parent_record = item.parent_record;
    r.parent_sequence = item.parent_sequence;
    r.data_size = item.data_size;
    r.created = item.times.creation;
    r.changed = item.times.mft_change;
    r.sequence = item.sequence;
    if (!item.deleted) r.flags |= INDEX_IN_USE;
    if (item.IsFolder()) r.flags |= INDEX_FOLDER;
    if (item.has_index_root) r.flags |= INDEX_HAS_INDEX_ROOT;
    // Both names in one piece: the long one, then the short one.
    r.long_length = Length16(item.long_name.size());
    // For example, a long name "Report.txt" (10 bytes) and a short name "REPORT~1.TXT" (12 bytes)
    // are stored as one 22-byte string, split again at 10.
    r.short_length = Length16(item.short_name.size());
    if (r.long_length + r.short_length > 0) {
        // substr and the append take only the capped lengths, so the stored string matches the
        // lengths recorded in the slot.
        std::string both = item.long_name.substr(0, r.long_length);
        both.append(item.short_name, 0, r.short_length);
        r.name_offset = m_names.Add(both);
    }
    // A record with an index root or index runs gets folder data even when its type is not a
    // folder.
    const bool folder = item.IsFolder() || item.has_index_root || !item.index_runs.empty();
    // A plain file with no named streams gets no Side at all.
    if (!folder && item.streams.empty()) return;
    Side side;
    if (folder) {
        side.buffer_size = item.index_buffer_size;
        side.entries_first = m_entries.size();
        side.entries_count = Count32(item.children.size());
        for (size_t i = 0; i < side.entries_count; ++i) {
            const NtfsIndexEntry& e = item.children[i];
            m_entries.push_back({e.record, m_names.Add(e.name), e.sequence, e.name_space});
        }
        side.runs_first = m_runs.size();
        side.runs_count = Count32(item.index_runs.size());
        m_runs.insert(m_runs.end(), item.index_runs.begin(),
                      item.index_runs.begin() + side.runs_count);
        side.bitmap_first = m_bitmaps.size();
        // Keeps the bitmap pool within bitmap_budget; the test is written as subtraction so it
        // cannot overflow. For example, a budget of 1000 with 900 bytes used refuses a 200-byte
        // bitmap.
        if (item.index_bitmap.size() <= bitmap_budget &&
            m_bitmaps.size() <= bitmap_budget - item.index_bitmap.size()) {
            side.bitmap_bytes = Count32(item.index_bitmap.size());
            m_bitmaps.insert(m_bitmaps.end(), item.index_bitmap.begin(),
                             item.index_bitmap.begin() + side.bitmap_bytes);
        } else {
            // The bitmap is not kept, and Folder reports bitmap_elsewhere for it.
            r.flags |= INDEX_BITMAP_ELSEWHERE;
        }
    }
    side.streams_first = m_streams.size();
    side.streams_count = Count32(item.streams.size());
    for (size_t i = 0; i < side.streams_count; ++i) {
        const NtfsStream& s = item.streams[i];
        // Only each stream's name and size are kept.
        m_streams.push_back({m_names.Add(s.name), s.size});
    }
    if (m_sides.size() >= UINT32_MAX - 1) return;  // never on a volume that fits a disk
    // The slot records its Side's position only once the Side is stored.
    r.side = static_cast<uint32_t>(m_sides.size());
    m_sides.push_back(side);
}

void CRecordIndex::MarkReused(uint64_t record) {
    if (record >= m_records.size()) return;
    IndexedRecord& r = m_records[static_cast<size_t>(record)];
    // Only a parsed record that is not in use can be marked reused.
    if (r.state == static_cast<uint8_t>(RecordState::Parsed) && !(r.flags & INDEX_IN_USE))
        r.flags |= INDEX_REUSED;
}

void CRecordIndex::MarkUnusable(uint64_t record) {
    if (record >= m_records.size()) return;
    // Wipes every stored field, leaving only the state, so Get refuses the slot from then on.
    m_records[static_cast<size_t>(record)] = IndexedRecord{};
    m_records[static_cast<size_t>(record)].state = static_cast<uint8_t>(RecordState::Unusable);
}

void CRecordIndex::MarkExtension(uint64_t record) {
    if (record >= m_records.size()) return;
    m_records[static_cast<size_t>(record)] = IndexedRecord{};
    m_records[static_cast<size_t>(record)].state = static_cast<uint8_t>(RecordState::Extension);
}

const IndexedRecord* CRecordIndex::Get(uint64_t record) const {
    if (record >= m_records.size()) return nullptr;
    const IndexedRecord& r = m_records[static_cast<size_t>(record)];
    // Unusable, extension and unknown slots all give null, so every getter built on Get treats
    // them as absent.
    return r.state == static_cast<uint8_t>(RecordState::Parsed) ? &r : nullptr;
}

RecordState CRecordIndex::State(uint64_t record) const {
    if (record >= m_records.size()) return RecordState::Unknown;
    // Out-of-range records are Unknown rather than an error.
    return static_cast<RecordState>(m_records[static_cast<size_t>(record)].state);
}

bool CRecordIndex::Summary(uint64_t record, NtfsFileItem& item) const {
    const IndexedRecord* r = Get(record);
    if (!r) return false;
    item = NtfsFileItem{};
    item.record_number = record;
    // A record without the in-use flag reads back as deleted.
    item.deleted = (r->flags & INDEX_IN_USE) ? 0 : 1;
    // Only the folder flag survives, so type is rebuilt as "d" or "f".
    item.type.assign(1, (r->flags & INDEX_FOLDER) ? 'd' : 'f');
    item.has_index_root = (r->flags & INDEX_HAS_INDEX_ROOT) != 0;
    item.data_size = r->data_size;
    item.sequence = r->sequence;
    item.parent_record = r->parent_record;
    item.parent_sequence = r->parent_sequence;
    // Only the creation and MFT-change times are stored. Other times come back as a default
    // NtfsFileItem leaves them.
    item.times.creation = r->created;
    item.times.mft_change = r->changed;
    if (r->long_length + r->short_length > 0) {
        const std::string_view names = m_names.Get(r->name_offset);
        item.long_name.assign(names.substr(0, r->long_length));
        // The short name is whatever follows the long one in the joined string.
        item.short_name.assign(names.substr(r->long_length));
    }
    if (r->side < m_sides.size()) {
        const Side& side = m_sides[r->side];
        item.index_buffer_size = side.buffer_size;
        // Streams come back with name and size only. Their runs and resident data are not kept.
        for (uint64_t i = side.streams_first; i < side.streams_first + side.streams_count; ++i) {
            const Stream& s = m_streams[static_cast<size_t>(i)];
            NtfsStream stream;
            stream.name.assign(m_names.Get(s.name));
            stream.size = s.size;
            item.streams.push_back(std::move(stream));
        }
    }
    return true;
}

std::string_view CRecordIndex::Name(uint64_t record) const {
    const IndexedRecord* r = Get(record);
    if (!r || r->long_length + r->short_length == 0) return {};
    const std::string_view names = m_names.Get(r->name_offset);
    // The long name is preferred. With no long name, the substr from 0 gives the whole string,
    // which is the short name.
    return r->long_length > 0 ? names.substr(0, r->long_length) : names.substr(r->long_length);
}

bool CRecordIndex::Reused(uint64_t record) const {
    const IndexedRecord* r = Get(record);
    return r && (r->flags & INDEX_REUSED);
}

bool CRecordIndex::IsFolder(uint64_t record) const {
    const IndexedRecord* r = Get(record);
    return r && (r->flags & INDEX_FOLDER);
}

bool CRecordIndex::Folder(uint64_t record, FolderIndex& out) const {
    out = FolderIndex{};
    const IndexedRecord* r = Get(record);
    // false for a record with no Side, which includes every plain file.
    if (!r || r->side >= m_sides.size()) return false;
    const Side& side = m_sides[r->side];
    out.buffer_size = side.buffer_size;
    for (uint64_t i = side.entries_first; i < side.entries_first + side.entries_count; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        NtfsIndexEntry entry;
        entry.record = e.record;
        entry.sequence = e.sequence;
        entry.name_space = e.name_space;
        entry.name.assign(m_names.Get(e.name));
        out.root_entries.push_back(std::move(entry));
    }
    // Iterator arithmetic on the pools. Add stored runs_count and bitmap_bytes in full, so these
    // slices stay inside the pools.
    const auto runs = m_runs.begin() + static_cast<std::ptrdiff_t>(side.runs_first);
    out.runs.assign(runs, runs + side.runs_count);
    const auto bitmap = m_bitmaps.begin() + static_cast<std::ptrdiff_t>(side.bitmap_first);
    out.bitmap.assign(bitmap, bitmap + side.bitmap_bytes);
    // Tells the caller the bitmap was over budget and must be read from disk.
    out.bitmap_elsewhere = (r->flags & INDEX_BITMAP_ELSEWHERE) != 0;
    return true;
}

// Counts reserved capacity, not size, so it reflects memory held rather than memory used.
size_t CRecordIndex::Bytes() const {
    return m_records.capacity() * sizeof(IndexedRecord) + m_sides.capacity() * sizeof(Side) +
           m_entries.capacity() * sizeof(Entry) + m_runs.capacity() * sizeof(DataRun) +
           m_bitmaps.capacity() + m_streams.capacity() * sizeof(Stream) + m_names.Bytes();
}

}  // namespace ntfs
