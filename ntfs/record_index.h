// CRecordIndex: what listings need of every MFT record, kept compact once the sweep has read
// it, so that folder listings and tree walks never read a record twice. A few dozen bytes per
// record plus its names in one shared pool; folders (and files with named streams) add a
// side entry with their index root entries, index runs and bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "disk/compact_items.h"
#include "ntfs/data_run.h"
#include "ntfs/ntfs_mft.h"

namespace ntfs {

// What one base record was when the sweep read it.
struct IndexedRecord {
    uint64_t parent_record = 0;
    uint64_t data_size = 0;
    uint64_t created = 0;        // $FILE_NAME creation time
    uint64_t changed = 0;        // $FILE_NAME MFT-change time
    uint64_t name_offset = 0;    // reference of the names in the pool
    uint32_t side = UINT32_MAX;  // folder and stream entry, UINT32_MAX when none
    uint16_t long_length = 0;    // the long name, then the short one, at name_offset
    uint16_t short_length = 0;
    uint16_t sequence = 0;
    uint16_t parent_sequence = 0;
    uint8_t state = 0;  // RecordState
    uint8_t flags = 0;  // IndexFlag bits
};

// What the sweep learnt of a record.
enum class RecordState : uint8_t {
    Unknown,    // not swept: read it from the disk
    Parsed,     // a base record, summarised here
    Extension,  // an extension record: not a file of its own
    Unusable,   // not a record, corrupt or unreadable
};

enum IndexFlag : uint8_t {
    INDEX_IN_USE = 1u << 0,
    INDEX_FOLDER = 1u << 1,
    INDEX_REUSED = 1u << 2,  // deleted, and some of its clusters are allocated again
    INDEX_HAS_INDEX_ROOT = 1u << 3,
    INDEX_BITMAP_ELSEWHERE = 1u << 4,  // its index bitmap was not kept: the record has it
};

// A folder's directory index as its record holds it.
struct FolderIndex {
    std::vector<NtfsIndexEntry> root_entries;
    std::vector<DataRun> runs;
    std::vector<uint8_t> bitmap;
    uint32_t buffer_size = 0;
    bool bitmap_elsewhere = false;  // bitmap is empty but the record has one: read it there
};

class CRecordIndex {
  public:
    // Forgets everything and makes room for count records, all Unknown.
    void Reset(uint64_t count);
    uint64_t Count() const { return m_records.size(); }

    // Keeps what listings need of a parsed record. A folder's index bitmap is kept while
    // all kept bitmaps stay within bitmap_budget bytes, else only flagged.
    void Add(const NtfsFileItem& item, uint64_t bitmap_budget);
    // Marks a deleted file some of whose clusters are allocated again.
    void MarkReused(uint64_t record);
    // Marks a record that is no file of its own.
    void MarkUnusable(uint64_t record);
    void MarkExtension(uint64_t record);

    RecordState State(uint64_t record) const;
    // The record's entry when it is Parsed, else null.
    const IndexedRecord* Get(uint64_t record) const;
    // The record as a summary item (no runs, no index entries): record number, flags,
    // sizes, sequence, parent, names, the two listed times and the named streams' names and
    // sizes. False unless the record is Parsed.
    bool Summary(uint64_t record, NtfsFileItem& item) const;
    bool Reused(uint64_t record) const;
    // The record's long name, else its short name (empty unless the record is Parsed); valid
    // until the index changes.
    std::string_view Name(uint64_t record) const;
    bool IsFolder(uint64_t record) const;
    // A folder's index, false when the record kept none.
    bool Folder(uint64_t record, FolderIndex& out) const;

    // Bytes held (records, side tables, pool).
    size_t Bytes() const;

  private:
    struct Entry {
        uint64_t record;
        uint64_t name;  // reference in the pool
        uint16_t sequence;
        uint8_t name_space;
    };
    struct Stream {
        uint64_t name;  // reference in the pool
        uint64_t size;
    };
    struct Side {
        uint64_t entries_first = 0;
        uint64_t runs_first = 0;
        uint64_t bitmap_first = 0;
        uint64_t streams_first = 0;
        uint32_t entries_count = 0;
        uint32_t runs_count = 0;
        uint32_t bitmap_bytes = 0;
        uint32_t streams_count = 0;
        uint32_t buffer_size = 0;
    };
    std::vector<IndexedRecord> m_records;
    std::vector<Side> m_sides;
    std::vector<Entry> m_entries;
    std::vector<DataRun> m_runs;
    std::vector<uint8_t> m_bitmaps;
    std::vector<Stream> m_streams;
    disk::StringPool m_names;
};

}  // namespace ntfs
