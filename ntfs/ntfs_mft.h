// CNtfsMft, the MFT record reader: turns one raw MFT record into an NtfsFileItem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ntfs/data_run.h"
#include "ntfs/index_walk.h"

namespace ntfs {

// One entry of a record's $ATTRIBUTE_LIST: which record holds (a piece of) an attribute.
struct NtfsAttrListEntry {
    uint32_t type = 0;
    std::string tag;  // the type in upper-case hex without leading zeros: "10", "80", "A0"
    uint64_t record = 0;
    uint16_t sequence = 0;
    uint64_t lowest_vcn = 0;
    std::string name;
};

struct NtfsTimes {
    uint64_t creation = 0;
    uint64_t modification = 0;
    uint64_t mft_change = 0;
    uint64_t access = 0;
};

// What was wrong inside a record that was still accepted (bits).
enum RecordDamage : uint32_t {
    DAMAGE_TORN_SECTOR = 1u << 0,     // a sector's fixup did not match
    DAMAGE_ATTRIBUTE = 1u << 1,       // an attribute header or value did not fit the record
    DAMAGE_RUN_LIST = 1u << 2,        // a run list was cut short
    DAMAGE_ATTRIBUTE_LIST = 1u << 3,  // an attribute list entry did not fit
    DAMAGE_EXTENSION = 1u << 4,       // an extension record was missing or not this file's
    DAMAGE_FILE_NAME = 1u << 5,       // a $FILE_NAME did not hold a name
    DAMAGE_INDEX = 1u << 6,           // index entries were skipped
    DAMAGE_SIZE = 1u << 7,  // the data size is above the allocated size or what the runs or the
                            // volume can hold
};

// A named $DATA attribute of a file (an alternate data stream), as its record holds it.
struct NtfsStream {
    std::string name;
    uint64_t size = 0;          // data size, bounded like the unnamed stream's
    uint64_t claimed_size = 0;  // the data size as the record states it
    uint64_t initialized_size = 0;
    uint64_t allocated_size = 0;
    bool resident = false;
    std::vector<uint8_t> resident_data;
    std::vector<DataRun> runs;  // non-resident: by VCN, sparse runs included
    int compressed = 0;
    uint32_t compression_unit = 0;
    bool encrypted = false;
};

// A parsed MFT record.
struct NtfsFileItem {
    uint64_t record_number = 0;
    std::vector<NtfsIndexEntry> children;  // entries of the resident index root ($I30)
    std::vector<NtfsAttrListEntry> attribute_list;
    std::string long_name;              // from a $FILE_NAME whose namespace is not DOS
    std::string short_name;             // from a DOS-namespace $FILE_NAME
    std::vector<DataRun> data_runs;     // unnamed $DATA, sparse runs included, by VCN
    std::vector<DataRun> index_runs;    // $INDEX_ALLOCATION $I30, by VCN
    std::vector<uint8_t> index_bitmap;  // $BITMAP $I30: which index buffers are in use
    uint32_t index_buffer_size = 0;     // from the index root; 0 when unknown
    bool has_index_root = false;
    std::string type = "f";  // "d" when the record is a directory
    int deleted = 0;         // 1 when the in-use flag is clear
    NtfsTimes times;         // from the last $FILE_NAME
    NtfsTimes std_times;     // from $STANDARD_INFORMATION (what Windows shows)
    uint64_t parent_record = 0;
    uint16_t parent_sequence = 0;
    uint64_t base_record = 0;  // 0 for a base record
    uint16_t base_sequence = 0;
    bool has_data = false;  // an unnamed $DATA was seen
    // The size listed and saved: the record's data size, bounded by what the runs hold when
    // the record claims more (DAMAGE_SIZE). Sound records list their own size.
    uint64_t data_size = 0;
    uint64_t claimed_data_size = 0;  // the data size as the record states it
    uint64_t initialized_size = 0;
    uint64_t allocated_size = 0;
    uint16_t sequence = 0;
    uint16_t link_count = 0;
    int resident = 0;
    uint32_t resident_data_offset = 0;  // offset of the resident value in the record
    std::vector<uint8_t> resident_data;
    uint16_t record_flags = 0;
    int compressed = 0;
    uint32_t compression_unit = 0;  // clusters per compression unit when compressed
    bool encrypted = false;
    std::vector<NtfsStream> streams;  // named $DATA streams, in the order met
    uint32_t damage = 0;              // RecordDamage bits
    // What was wrong, one text per fault ("MFT record 70 has corrupt ..."), naming the
    // structure, the field, its value and the limit it broke; a few per record at most.
    std::vector<std::string> diagnostics;

    std::string Name() const { return long_name.empty() ? short_name : long_name; }
    std::vector<std::string> StreamNames() const {
        std::vector<std::string> names;
        for (const NtfsStream& s : streams) names.push_back(s.name);
        return names;
    }
    bool IsFolder() const { return type == "d"; }
    // The stored texts of the run lists (result files).
    std::string DataRunStarts() const { return RunStartsText(data_runs); }
    std::string DataRunLengths() const { return RunLengthsText(data_runs); }
    size_t DataRunCount() const { return NonSparseRunCount(data_runs); }
};

// Where CNtfsMft reads the records and clusters it needs beyond the one it parses (extension
// records, non-resident attribute lists). The engine serves it.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // Reads record n (record size bytes); false when it has no place or cannot be read.
    virtual bool ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) = 0;
    // Reads count clusters at lcn; false when they leave the volume or cannot be read.
    virtual bool ReadClusterBytes(uint64_t lcn, uint64_t count, std::vector<uint8_t>& buffer) = 0;
    virtual uint32_t ClusterBytes() const = 0;
    // Clusters of the volume: no file stores more.
    virtual uint64_t VolumeClusters() const = 0;
};

// The header checks of a record, before its fixup.
enum class RecordCheck {
    Ok,
    BadMagic,           // not "FILE": never used, or not a record at all
    BadFlags,           // flags above 0x0100
    BadAllocated,       // bytes allocated is not the record size
    BadInUse,           // bytes in use past the record or before the first attribute
    BadFirstAttribute,  // first attribute offset outside the record or misaligned
    BadUpdateSequence,  // the update-sequence array does not fit the record
    NoEndMarker,        // FF FF FF FF is not at bytes in use - 8 (after the fixup)
};
const char* RecordCheckText(RecordCheck check);

// The named predicate: checks a raw record's header against the record size. When why is
// given, a failed check is described there for record record_number (field, value, limit).
RecordCheck CheckRecordHeader(std::span<const uint8_t> record, uint32_t record_size,
                              std::string* why = nullptr, uint64_t record_number = 0);

enum class RecordOutcome {
    Parsed,
    IoError,    // the record's sectors could not be read
    NotRecord,  // no "FILE" magic: a never-used slot
    Corrupt,    // a "FILE" record whose header does not hold together
};

class CNtfsMft {
  public:
    explicit CNtfsMft(uint32_t record_size = 1024, RecordSource* source = nullptr)
        : m_record_size(record_size), m_source(source) {}

    void SetSource(RecordSource* source) { m_source = source; }
    uint32_t RecordSize() const { return m_record_size; }

    // Parses the record_size bytes of record record_number in buffer (the fixup is applied
    // in place) into item, which should be fresh. Extension records named by the attribute
    // list are read through the source, when there is one, and merged. What was wrong goes to
    // item.diagnostics, for a Corrupt record too; with a source, a data size the runs or the
    // volume cannot hold is bounded (DAMAGE_SIZE).
    RecordOutcome ParseRecord(NtfsFileItem& item, uint64_t record_number,
                              std::span<uint8_t> buffer);

    // Sum of the non-sparse run lengths: which = 1 the index allocation, 2 the data.
    static uint64_t CountRunClusters(const NtfsFileItem& item, int which);

  private:
    RecordOutcome CheckAndFix(std::span<uint8_t> buffer, uint64_t record_number, uint32_t& in_use,
                              NtfsFileItem& item);
    void WalkAttributes(NtfsFileItem& item, uint64_t record_number, std::span<const uint8_t> record,
                        size_t first, size_t end, bool extension);
    void ReadAttributeList(NtfsFileItem& item, uint64_t record_number,
                           std::span<const uint8_t> value);
    bool ReadNonResidentValue(const std::vector<DataRun>& runs, uint64_t size,
                              std::vector<uint8_t>& out);
    void LoadExtensions(NtfsFileItem& item);
    void BoundDataSize(NtfsFileItem& item);
    // The size of a non-resident stream (what names it in a diagnostic) bounded by its
    // allocated size and what its runs map; a larger claim is noted (DAMAGE_SIZE).
    uint64_t BoundedSize(NtfsFileItem& item, const std::string& what, uint64_t claimed,
                         uint64_t allocated, const std::vector<DataRun>& runs);

    uint32_t m_record_size;
    RecordSource* m_source;
};

}  // namespace ntfs
