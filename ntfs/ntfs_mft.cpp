/*
 * Turns raw MFT file records into NtfsFileItem values and notes what is damaged instead of
 * stopping at the first fault. ParseRecord first runs CheckAndFix, which checks the header with
 * CheckRecordHeader, applies the update-sequence fixup and looks for the end marker.
 * WalkAttributes then fills the item from each attribute. When a base record carries an attribute
 * list and a source is set, LoadExtensions reads the listed extension records and walks them too.
 * Runs are then put in VCN order and sizes are bounded by the runs. Every fault goes through Note
 * into the item's damage bits and a short, deduplicated diagnostics list, using the shared
 * m_record_size and m_source.
 */
#include "ntfs/ntfs_mft.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "format/diagnostic.h"
#include "ntfs/attribute_layout.h"
#include "ntfs/field_reader.h"
#include "ntfs/fixup.h"
#include "ntfs/index_layout.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

// A non-resident attribute list (or index bitmap) longer than this many bytes is not believed
// (real ones are a few KiB even for files of millions of fragments).
constexpr uint64_t MAX_ATTRIBUTE_LIST = 1u << 20;
// Extension records followed for one file.
constexpr size_t MAX_EXTENSIONS = 4096;
// Diagnostics kept per record: the first faults say what is wrong, the rest add nothing.
constexpr size_t MAX_RECORD_DIAGNOSTICS = 8;
// Named data streams kept per file. Real files carry a handful; a damaged attribute list
// could name thousands of extension records each full of them.
constexpr size_t MAX_STREAMS = 256;

// Formats an attribute type as uppercase hex without leading zeros, so 0x80 gives "80". Sixteen
// bytes hold any 32-bit value's eight digits plus the terminator.
std::string TypeTag(uint32_t type) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", type);
    return buf;
}

// The damage bits are always merged in, even when the text is dropped. Text is dropped when it
// repeats an earlier diagnostic or when MAX_RECORD_DIAGNOSTICS are already kept. A damage of 0
// adds a diagnostic but no damage bit.
void Note(NtfsFileItem& item, uint32_t damage, std::string text) {
    item.damage |= damage;
    if (item.diagnostics.size() < MAX_RECORD_DIAGNOSTICS &&
        std::find(item.diagnostics.begin(), item.diagnostics.end(), text) == item.diagnostics.end())
        item.diagnostics.push_back(std::move(text));
}

// Clusters per compression unit when flags and the unit's exponent say the stream is
// compressed (units above 2^8 clusters are not believed); 0 when it is not.
uint32_t CompressionUnitClusters(uint16_t flags, uint8_t unit) {
    // For example, exponent 4 gives 16 clusters. An exponent of 0 gives 0, meaning not compressed,
    // even when the compression flag is set.
    if ((flags & attr::FLAG_COMPRESSION_MASK) == 0 || unit == 0 || unit > 8) return 0;
    return 1u << unit;
}

// The named stream name of item, added when it is new; null past MAX_STREAMS (noted once).
NtfsStream* StreamNamed(NtfsFileItem& item, uint64_t record_number, const std::string& name) {
    // Names are compared as exact UTF-8 strings, so two names differing only in case become two
    // streams.
    for (NtfsStream& s : item.streams)
        if (s.name == name) return &s;
    // Note drops identical text, so repeated overflow within one record adds a single diagnostic
    // while still setting DAMAGE_ATTRIBUTE.
    if (item.streams.size() >= MAX_STREAMS) {
        Note(item, DAMAGE_ATTRIBUTE,
             format::Diagnostic("MFT record %" PRIu64
                                " has more named $DATA streams than %zu; the rest are left out",
                                record_number, MAX_STREAMS));
        return nullptr;
    }
    // emplace_back may reallocate and invalidate pointers returned by earlier calls, so callers
    // use the returned pointer at once and do not keep it.
    item.streams.emplace_back().name = name;
    return &item.streams.back();
}

// The fields of the record header this reader uses.
struct RecordHeader {
    uint16_t usa_offset = 0;
    uint16_t usa_count = 0;
    uint16_t sequence = 0;
    uint16_t link_count = 0;
    uint16_t first_attribute = 0;
    uint16_t flags = 0;
    uint32_t bytes_in_use = 0;
    uint32_t bytes_allocated = 0;
    uint64_t base_reference = 0;
};

// Reads every field before checking; any field that does not fit in rec leaves the reader not ok,
// and the whole header is then rejected as nullopt.
std::optional<RecordHeader> ReadRecordHeader(std::span<const uint8_t> rec) {
    FieldReader f(rec);
    RecordHeader h;
    h.usa_offset = f.U16(record::USA_OFFSET);
    h.usa_count = f.U16(record::USA_COUNT);
    h.sequence = f.U16(record::SEQUENCE);
    h.link_count = f.U16(record::LINK_COUNT);
    h.first_attribute = f.U16(record::FIRST_ATTRIBUTE);
    h.flags = f.U16(record::FLAGS);
    h.bytes_in_use = f.U32(record::BYTES_IN_USE);
    h.bytes_allocated = f.U32(record::BYTES_ALLOCATED);
    h.base_reference = f.U64(record::BASE_REFERENCE);
    if (!f.ok()) return std::nullopt;
    return h;
}

// The header of a non-resident attribute (after the common part).
struct NonResidentHeader {
    uint64_t lowest_vcn = 0;
    uint64_t highest_vcn = 0;
    uint16_t run_offset = 0;
    uint8_t compression_unit = 0;
    uint64_t allocated_size = 0;
    uint64_t data_size = 0;
    uint64_t initialized_size = 0;
};

// ok is set false when any of the four 64-bit times does not fit in value; the returned times are
// then not to be used.
NtfsTimes ReadTimes(std::span<const uint8_t> value, size_t creation, size_t modification,
                    size_t mft_change, size_t access, bool& ok) {
    FieldReader f(value);
    NtfsTimes t{f.U64(creation), f.U64(modification), f.U64(mft_change), f.U64(access)};
    ok = f.ok();
    return t;
}

// Puts the runs of all extents in VCN order; a run that overlaps one before it (a damaged or
// duplicated extent) is dropped. Extents come in order on sound volumes, so this is one pass
// then. Returns the first VCN mapped twice, if any.
std::optional<uint64_t> NormaliseRuns(std::vector<DataRun>& runs) {
    // stable_sort keeps extents with equal VCNs in the order they were appended, so the earlier
    // one is the one kept below. The is_sorted check skips the sort in the usual already-ordered
    // case.
    auto by_vcn = [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; };
    if (!std::is_sorted(runs.begin(), runs.end(), by_vcn))
        std::stable_sort(runs.begin(), runs.end(), by_vcn);
    std::optional<uint64_t> overlap;
    std::vector<DataRun> out;
    out.reserve(runs.size());
    // next is the first VCN after the last kept run. Gaps (a run starting past next) are kept;
    // only overlaps are dropped, and the first run is always kept.
    uint64_t next = 0;
    for (const auto& r : runs) {
        // Example: runs at VCN 0 length 4, VCN 2 length 3, VCN 4 length 2. The first sets next to
        // 4, the second starts at 2 < 4 and is dropped with overlap 2, and the third starts at 4
        // and is kept.
        if (!out.empty() && r.vcn < next) {
            if (!overlap) overlap = r.vcn;
            continue;
        }
        out.push_back(r);
        next = r.vcn + r.length;
    }
    runs.swap(out);
    return overlap;
}

bool IsI30(const std::string& name) {
    return name == "$I30";
}

// Wording for the status DecodeRunList returns, used inside the run-list diagnostic.
const char* RunListStatusText(RunListStatus status) {
    switch (status) {
        case RunListStatus::Ok:
            return "ok";
        case RunListStatus::BadRun:
            return "a run that cannot be decoded";
        case RunListStatus::Truncated:
            return "no end marker before the end of the attribute";
        case RunListStatus::TooLong:
            return "runs past the highest VCN";
    }
    return "?";
}

}  // namespace

// Short wording for each RecordCheck result, for callers that report a check by itself.
const char* RecordCheckText(RecordCheck check) {
    switch (check) {
        case RecordCheck::Ok:
            return "ok";
        case RecordCheck::BadMagic:
            return "no FILE magic";
        case RecordCheck::BadFlags:
            return "flags above 0x0100";
        case RecordCheck::BadAllocated:
            return "bytes allocated is not the record size";
        case RecordCheck::BadInUse:
            return "bytes in use outside the record";
        case RecordCheck::BadFirstAttribute:
            return "first attribute offset outside the record";
        case RecordCheck::BadUpdateSequence:
            return "update-sequence array does not fit";
        case RecordCheck::NoEndMarker:
            return "no end marker at bytes in use - 8";
    }
    return "?";
}

// Checks run in a fixed order and the first failing one is returned. A buffer shorter than
// record_size, a record_size below the header size, a missing "FILE" signature or an unreadable
// header all give BadMagic without setting why. Every other failure writes a message into why when
// it is non-null.
RecordCheck CheckRecordHeader(std::span<const uint8_t> rec, uint32_t record_size, std::string* why,
                              uint64_t record_number) {
    if (rec.size() < record_size || record_size < record::HEADER_SIZE ||
        std::memcmp(rec.data(), "FILE", 4) != 0) {
        return RecordCheck::BadMagic;
    }
    const std::optional<RecordHeader> h = ReadRecordHeader(rec);
    if (!h) return RecordCheck::BadMagic;
    auto fail = [&](RecordCheck check, const std::string& detail) {
        if (why)
            *why = format::Diagnostic("MFT record %" PRIu64 " has corrupt %s", record_number,
                                      detail.c_str());
        return check;
    };
    if (h->flags > record::FLAGS_MAX)
        return fail(RecordCheck::BadFlags,
                    format::Diagnostic("flags (0x%04X > 0x%04X)", h->flags, record::FLAGS_MAX));
    if (h->bytes_allocated != record_size)
        return fail(RecordCheck::BadAllocated,
                    format::Diagnostic("bytes allocated (%" PRIu32 " <> record size %" PRIu32 ")",
                                       h->bytes_allocated, record_size));
    const uint32_t first = h->first_attribute;
    const size_t first_min = record::HEADER_SIZE - 6;
    // The first attribute must lie on an 8-byte boundary at or above first_min and start inside
    // the record.
    if (first < first_min || first % 8 != 0 || first >= record_size)
        return fail(
            RecordCheck::BadFirstAttribute,
            format::Diagnostic("first attribute offset (%" PRIu32
                               ", not a multiple of 8 from %zu below the record size %" PRIu32 ")",
                               first, first_min, record_size));
    if (h->bytes_in_use > record_size)
        return fail(RecordCheck::BadInUse,
                    format::Diagnostic("bytes in use (%" PRIu32 " > record size %" PRIu32 ")",
                                       h->bytes_in_use, record_size));
    // Requiring at least 8 bytes past the first attribute offset keeps bytes in use - 8, where
    // CheckAndFix looks for the end marker, from wrapping below zero or falling before the first
    // attribute.
    if (h->bytes_in_use < first + 8)
        return fail(RecordCheck::BadInUse,
                    format::Diagnostic("bytes in use (%" PRIu32 " < first attribute offset %" PRIu32
                                       " + 8)",
                                       h->bytes_in_use, first));
    // One update-sequence word for the sequence number plus one per 512-byte sector. For example,
    // a 1024-byte record needs 3 words and a 4096-byte record needs 9.
    if (h->usa_count != record_size / 512 + 1)
        return fail(RecordCheck::BadUpdateSequence,
                    format::Diagnostic("update-sequence count (%u <> %" PRIu32 " for %" PRIu32
                                       "-byte records)",
                                       h->usa_count, record_size / 512 + 1, record_size));
    // The widening to size_t keeps offset + 2 * count from wrapping in 16 bits. The array must end
    // at or before the first attribute, so fixup never touches attribute bytes.
    if (h->usa_offset % 2 != 0 || size_t{h->usa_offset} + 2 * size_t{h->usa_count} > first)
        return fail(
            RecordCheck::BadUpdateSequence,
            format::Diagnostic("update-sequence offset (%u: odd, or its %u words pass the first "
                               "attribute offset %" PRIu32 ")",
                               h->usa_offset, h->usa_count, first));
    return RecordCheck::Ok;
}

// Returns NotRecord silently for BadMagic, so free slots and non-record data add no diagnostic.
// Other header faults are noted with no damage bit and return Corrupt. On Parsed, in_use holds
// bytes in use after fixup, for WalkAttributes to use as its end.
RecordOutcome CNtfsMft::CheckAndFix(std::span<uint8_t> buffer, uint64_t record_number,
                                    uint32_t& in_use, NtfsFileItem& item) {
    std::string why;
    const RecordCheck check = CheckRecordHeader(buffer, m_record_size, &why, record_number);
    if (check == RecordCheck::BadMagic) return RecordOutcome::NotRecord;
    if (check != RecordCheck::Ok) {
        Note(item, 0, why);
        return RecordOutcome::Corrupt;
    }
    // Only the first m_record_size bytes are fixed up, even when the buffer is longer. ApplyFixup
    // gets the writable bytes, so the buffer it leaves is the one parsed from here on.
    const FixupOutcome fixup = ApplyFixup(buffer.first(m_record_size));
    if (fixup.result == FixupResult::BadArray) {
        Note(item, 0,
             format::Diagnostic("MFT record %" PRIu64
                                " has a corrupt update-sequence array (it must lie in "
                                "the first sector, from offset 0x28, with one word per sector)",
                                record_number));
        return RecordOutcome::Corrupt;
    }
    // A torn sector is noted but the record is still parsed. torn is the zero-based index of the
    // first sector flagged damaged.
    if (fixup.result == FixupResult::Damaged) {
        size_t torn = 0;
        while (torn < fixup.damaged_sectors.size() && !fixup.damaged_sectors[torn]) ++torn;
        Note(item, DAMAGE_TORN_SECTOR,
             format::Diagnostic("MFT record %" PRIu64
                                " has a torn sector (sector %zu of %zu does not end "
                                "with the update sequence number)",
                                record_number, torn, fixup.damaged_sectors.size()));
    }
    // The header is read again after fixup so bytes in use and the later fields come from the
    // bytes as fixup left them.
    const std::optional<RecordHeader> h = ReadRecordHeader(buffer);
    in_use = h ? h->bytes_in_use : 0;
    // The header check already keeps in_use at 8 or more. LoadLe returns nullopt when the four
    // bytes do not fit in the buffer, and that case is reported like a wrong marker.
    const std::optional<uint32_t> marker = format::LoadLe<uint32_t>(buffer, size_t{in_use} - 8);
    if (!h || !marker || *marker != record::END_MARKER) {
        Note(item, 0,
             format::Diagnostic("MFT record %" PRIu64
                                " has no end marker at bytes in use - 8 (offset %" PRIu32 ")",
                                record_number, in_use - 8));
        return RecordOutcome::Corrupt;
    }
    return RecordOutcome::Parsed;
}

// Fills item from one record in a fixed order. First the header fields, then the record's
// attributes, then the extension records when an attribute list names them. Next the data and
// index runs are put in VCN order, and last the sizes are bounded. Anything other than Parsed from
// CheckAndFix is returned at once with item only partly filled.
RecordOutcome CNtfsMft::ParseRecord(NtfsFileItem& item, uint64_t record_number,
                                    std::span<uint8_t> buffer) {
    uint32_t in_use = 0;
    const RecordOutcome outcome = CheckAndFix(buffer, record_number, in_use, item);
    if (outcome != RecordOutcome::Parsed) return outcome;
    std::span<const uint8_t> rec = buffer.first(m_record_size);
    const std::optional<RecordHeader> h = ReadRecordHeader(rec);
    if (!h) return RecordOutcome::Corrupt;  // checked above: the header fits the record

    item.record_number = record_number;
    item.record_flags = h->flags;
    // type is the single letter 'd' for a record with the directory flag and 'f' otherwise.
    item.type.assign(1, (item.record_flags & record::FLAG_DIRECTORY) ? 'd' : 'f');
    item.deleted = (item.record_flags & record::FLAG_IN_USE) ? 0 : 1;
    item.sequence = h->sequence;
    item.link_count = h->link_count;
    // The base reference packs a record number and a sequence number. A base_record of 0 marks
    // this as a base record, which is what allows extensions to be loaded next.
    item.base_record = record::ReferenceRecord(h->base_reference);
    item.base_sequence = record::ReferenceSequence(h->base_reference);

    WalkAttributes(item, record_number, rec, h->first_attribute, in_use, false);
    // Only base records load extensions, and only when a source can read other records. An
    // extension record parsed on its own never follows the list.
    if (!item.attribute_list.empty() && m_source && item.base_record == 0) LoadExtensions(item);
    // Normalising waits until every extent, including those from extension records in any order,
    // has been appended. Overlaps are reported against the record being parsed.
    for (auto* runs : {&item.data_runs, &item.index_runs}) {
        if (const auto vcn = NormaliseRuns(*runs))
            Note(item, DAMAGE_RUN_LIST,
                 format::Diagnostic(
                     "MFT record %" PRIu64 " has %s extents that overlap (VCN %" PRIu64
                     " is mapped twice; the later run is dropped)",
                     record_number, runs == &item.data_runs ? "$DATA" : "$INDEX_ALLOCATION", *vcn));
    }
    // Bounding runs after normalising, so clusters mapped twice by overlapping extents are not
    // counted twice in the mapped size.
    BoundDataSize(item);
    // Resident streams keep the value length set in WalkAttributes, so only non-resident ones are
    // normalised and bounded.
    for (NtfsStream& stream : item.streams) {
        if (stream.resident) continue;
        const std::string what = "$DATA stream \"" + stream.name + "\"";
        if (const auto vcn = NormaliseRuns(stream.runs))
            Note(item, DAMAGE_RUN_LIST,
                 format::Diagnostic("MFT record %" PRIu64
                                    " has %s extents that overlap (VCN %" PRIu64
                                    " is mapped twice; the later run is dropped)",
                                    record_number, what.c_str(), *vcn));
        stream.size =
            BoundedSize(item, what, stream.claimed_size, stream.allocated_size, stream.runs);
    }
    return RecordOutcome::Parsed;
}

// Only a non-resident unnamed $DATA is bounded; a resident one's size is its value length, already
// exact.
void CNtfsMft::BoundDataSize(NtfsFileItem& item) {
    if (!item.has_data || item.resident) return;
    item.data_size =
        BoundedSize(item, "$DATA", item.claimed_data_size, item.allocated_size, item.data_runs);
}

// Keeps the claimed size unless it exceeds the allocated size or the bytes the runs map. In that
// case the result is min(claimed, mapped) and DAMAGE_SIZE is noted. Example: claimed 10000,
// allocated 12288, 4096-byte clusters and 2 mapped clusters give 8192. When claimed exceeds
// allocated but the runs map more than claimed, the claimed size is still kept.
uint64_t CNtfsMft::BoundedSize(NtfsFileItem& item, const std::string& what, uint64_t claimed,
                               uint64_t allocated, const std::vector<DataRun>& runs) {
    const uint64_t cb = m_source ? m_source->ClusterBytes() : 0;
    // Without the volume's geometry only the record's own sizes can be compared.
    const uint64_t mapped = cb ? MappedBytes(runs, cb) : allocated;
    std::string why;
    if (claimed > allocated) {
        why = format::Diagnostic("data size (%" PRIu64 " > allocated size %" PRIu64 ")", claimed,
                                 allocated);
    } else if (claimed > mapped) {
        why = format::Diagnostic("data size (%" PRIu64 " > %" PRIu64 " bytes its runs map)",
                                 claimed, mapped);
    }
    uint64_t size = claimed;
    if (!why.empty()) {
        size = std::min(claimed, mapped);
        Note(item, DAMAGE_SIZE,
             format::Diagnostic("MFT record %" PRIu64 " has corrupt %s %s; %" PRIu64
                                " bytes are listed and saved",
                                item.record_number, what.c_str(), why.c_str(), size));
    }
    // Runs holding more clusters than the whole volume are noted but do not change the returned
    // size.
    if (cb && m_source) {
        const uint64_t stored = ntfs::CountRunClusters(runs);
        if (stored > m_source->VolumeClusters())
            Note(item, DAMAGE_SIZE,
                 format::Diagnostic("MFT record %" PRIu64 " has corrupt %s runs (%" PRIu64
                                    " clusters on disk > %" PRIu64 " clusters of the volume)",
                                    item.record_number, what.c_str(), stored,
                                    m_source->VolumeClusters()));
    }
    return size;
}

// Reads a non-resident value of size bytes into out. It fails when there is no cluster size, size
// exceeds MAX_ATTRIBUTE_LIST, a run is sparse, a read fails or the runs end too soon. out is
// cleared first and may hold the bytes of earlier runs after a failure. A size of 0 succeeds with
// out empty.
bool CNtfsMft::ReadNonResidentValue(const std::vector<DataRun>& runs, uint64_t size,
                                    std::vector<uint8_t>& out) {
    out.clear();
    const uint64_t cb = m_source ? m_source->ClusterBytes() : 0;
    if (cb == 0 || size > MAX_ATTRIBUTE_LIST) return false;
    std::vector<uint8_t> piece;
    for (const auto& r : runs) {
        if (out.size() >= size) break;
        // Only the clusters the size still needs are read: the limit is in bytes, and so is
        // what is asked for.
        const uint64_t count = std::min(r.length, (size - out.size() + cb - 1) / cb);
        if (r.sparse || !m_source->ReadClusterBytes(static_cast<uint64_t>(r.lcn), count, piece))
            return false;
        out.insert(out.end(), piece.begin(), piece.end());
    }
    if (out.size() < size) return false;
    out.resize(size);
    return true;
}

// Walks the attributes from pos up to end, which is bytes in use clipped to the record. A bad
// attribute length stops the walk because the next attribute cannot be found. Faults inside an
// attribute skip only that attribute. extension is true for extension records, whose attribute
// lists are ignored.
void CNtfsMft::WalkAttributes(NtfsFileItem& item, uint64_t record_number,
                              std::span<const uint8_t> rec, size_t pos, size_t end,
                              bool extension) {
    end = std::min(end, rec.size());
    // At least four bytes must remain to read the type that might be the end marker.
    while (pos < end && end - pos >= 4) {
        FieldReader header(rec.subspan(pos, end - pos));
        const uint32_t type = header.U32(attr::TYPE);
        if (type == record::END_MARKER) break;
        const uint32_t length = header.U32(attr::LENGTH);
        // A length must cover the resident header, fit in the bytes left and keep the next
        // attribute 8-byte aligned.
        if (!header.ok() || end - pos < attr::RESIDENT_SIZE || length < attr::RESIDENT_SIZE ||
            length > end - pos || length % 8 != 0) {
            // Without a believable length the next attribute cannot be found.
            Note(item, DAMAGE_ATTRIBUTE,
                 format::Diagnostic(
                     "MFT record %" PRIu64 " has a corrupt %s attribute length at offset 0x%zX "
                     "(%" PRIu32 ", not a multiple of 8 from %zu to the %zu bytes in use left)",
                     record_number, attr::TypeName(type), pos, length, attr::RESIDENT_SIZE,
                     end - pos));
            break;
        }
        const auto a = rec.subspan(pos, length);
        const size_t at = pos;
        // pos moves past the attribute before its body is checked, so each continue below goes on
        // to the next attribute.
        pos += length;
        const char* type_name = attr::TypeName(type);

        FieldReader f(a);
        const bool non_resident = f.U8(attr::NON_RESIDENT) != 0;
        const size_t name_length = f.U8(attr::NAME_LENGTH);
        const size_t name_offset = f.U16(attr::NAME_OFFSET);
        const uint16_t flags = f.U16(attr::FLAGS);
        const uint32_t value_length = f.U32(attr::VALUE_LENGTH);
        const uint16_t value_offset = f.U16(attr::VALUE_OFFSET);
        if (!f.ok()) {  // the length check above makes the resident header fit
            Note(item, DAMAGE_ATTRIBUTE,
                 format::Diagnostic("MFT record %" PRIu64
                                    " has a cut %s attribute header at offset 0x%zX",
                                    record_number, type_name, at));
            continue;
        }
        std::string name;
        if (name_length > 0) {
            // The name offset and length come from one- and two-byte fields, so offset + 2 *
            // length cannot wrap in size_t.
            if (name_offset + 2 * name_length > a.size()) {
                Note(item, DAMAGE_ATTRIBUTE,
                     format::Diagnostic(
                         "MFT record %" PRIu64 " has a corrupt %s attribute name at offset 0x%zX "
                         "(offset %zu + %zu bytes > attribute length %zu)",
                         record_number, type_name, at, name_offset, 2 * name_length, a.size()));
                continue;
            }
            name = Utf16LeToUtf8(a.subspan(name_offset, 2 * name_length));
        }

        std::span<const uint8_t> value;
        NonResidentHeader nr;
        if (!non_resident) {
            // After value_offset <= size, the test compares the length with the room left, so no
            // sum can wrap.
            if (value_offset > a.size() || value_length > a.size() - value_offset) {
                Note(item, DAMAGE_ATTRIBUTE,
                     format::Diagnostic(
                         "MFT record %" PRIu64 " has a corrupt %s value at offset 0x%zX (value "
                         "offset %u + length %" PRIu32 " > attribute length %zu)",
                         record_number, type_name, at, value_offset, value_length, a.size()));
                continue;
            }
            value = a.subspan(value_offset, value_length);
        } else {
            nr.lowest_vcn = f.U64(attr::LOWEST_VCN);
            nr.highest_vcn = f.U64(attr::HIGHEST_VCN);
            nr.run_offset = f.U16(attr::RUN_LIST_OFFSET);
            nr.compression_unit = f.U8(attr::COMPRESSION_UNIT);
            nr.allocated_size = f.U64(attr::ALLOCATED_SIZE);
            nr.data_size = f.U64(attr::DATA_SIZE);
            nr.initialized_size = f.U64(attr::INITIALIZED_SIZE);
            if (!f.ok()) {
                Note(item, DAMAGE_ATTRIBUTE,
                     format::Diagnostic(
                         "MFT record %" PRIu64 " has a cut non-resident %s header at offset "
                         "0x%zX (attribute length %zu < %zu)",
                         record_number, type_name, at, a.size(), attr::NON_RESIDENT_SIZE));
                continue;
            }
        }

        // Decodes the run list of this extent and appends its runs (put in VCN order once the
        // whole record is read).
        auto decode_runs = [&](std::vector<DataRun>& runs) {
            // The run list must begin after the non-resident header and inside the attribute.
            if (nr.run_offset < attr::NON_RESIDENT_SIZE || nr.run_offset > a.size()) {
                Note(item, DAMAGE_RUN_LIST,
                     format::Diagnostic("MFT record %" PRIu64
                                        " has a corrupt %s run list offset at 0x%zX "
                                        "(%u, outside %zu..%zu)",
                                        record_number, type_name, at, nr.run_offset,
                                        attr::NON_RESIDENT_SIZE, a.size()));
                return;
            }
            // VCNs are signed; an extent that maps nothing has its highest VCN one below its
            // lowest (-1 for a stream without clusters).
            const auto lowest = static_cast<int64_t>(nr.lowest_vcn);
            const auto highest = static_cast<int64_t>(nr.highest_vcn);
            // An empty extent, such as lowest 0 and highest -1, adds no runs and no diagnostic. A
            // lowest of 5 with highest 3 is noted below instead.
            if (lowest >= 0 && highest == lowest - 1) return;
            if (lowest < 0 || highest < lowest) {
                // Without a bound the run list could map any number of clusters.
                Note(item, DAMAGE_RUN_LIST,
                     format::Diagnostic("MFT record %" PRIu64
                                        " has a corrupt %s extent at offset 0x%zX "
                                        "(highest VCN %" PRId64 " < lowest VCN %" PRId64 ")",
                                        record_number, type_name, at, highest, lowest));
                return;
            }
            // The number of clusters this extent may map. For example, VCNs 0..9 allow 10, and
            // DecodeRunList starts counting at the lowest VCN.
            const uint64_t bound = nr.highest_vcn - nr.lowest_vcn + 1;
            std::vector<DataRun> extent;
            const RunListStatus status =
                DecodeRunList(a, nr.run_offset, nr.lowest_vcn, bound, extent);
            if (status != RunListStatus::Ok)
                Note(item, DAMAGE_RUN_LIST,
                     format::Diagnostic(
                         "MFT record %" PRIu64 " has a corrupt %s run list at offset 0x%zX (%s; "
                         "VCNs %" PRId64 "..%" PRId64 ")",
                         record_number, type_name, at, RunListStatusText(status), lowest, highest));
            // Whatever runs DecodeRunList left in extent are appended even when it reported a
            // fault.
            runs.insert(runs.end(), extent.begin(), extent.end());
        };

        switch (type) {
            case attr::STANDARD_INFORMATION:
                // Times are taken only from a resident value at least DOS_ATTRIBUTES bytes long,
                // and only when all four fit.
                if (!non_resident && value.size() >= stdinfo::DOS_ATTRIBUTES) {
                    bool ok = false;
                    const NtfsTimes times =
                        ReadTimes(value, stdinfo::CREATION, stdinfo::MODIFICATION,
                                  stdinfo::MFT_CHANGE, stdinfo::ACCESS, ok);
                    if (ok) item.std_times = times;
                }
                break;
            case attr::ATTRIBUTE_LIST:
                // Lists inside extension records are skipped, so entries come only from the base
                // record.
                if (extension) break;
                if (!non_resident) {
                    ReadAttributeList(item, record_number, value);
                } else if (m_source) {
                    std::vector<DataRun> runs;
                    decode_runs(runs);
                    std::vector<uint8_t> bytes;
                    if (!ReadNonResidentValue(runs, nr.data_size, bytes)) {
                        Note(item, DAMAGE_ATTRIBUTE_LIST,
                             format::Diagnostic(
                                 "MFT record %" PRIu64 " has an $ATTRIBUTE_LIST that cannot be "
                                 "read (data size %" PRIu64 ", at most %" PRIu64 ", in %zu runs)",
                                 record_number, nr.data_size, MAX_ATTRIBUTE_LIST, runs.size()));
                    }
                    // The list is parsed even after a failed read, from whatever bytes were
                    // gathered, which may be none.
                    ReadAttributeList(item, record_number, bytes);
                }
                break;
            case attr::FILE_NAME: {
                if (non_resident || value.size() < filename::NAME) {
                    Note(item, DAMAGE_FILE_NAME,
                         format::Diagnostic(
                             "MFT record %" PRIu64 " has a corrupt $FILE_NAME at offset 0x%zX "
                             "(%s, value length %zu < %zu)",
                             record_number, at, non_resident ? "non-resident" : "resident",
                             value.size(), filename::NAME));
                    break;
                }
                // The name length counts UTF-16 units, so the name takes 2 * n bytes from
                // filename::NAME.
                const size_t n = value[filename::NAME_LENGTH];
                const uint8_t name_space = value[filename::NAMESPACE];
                if (n == 0 || filename::NAME + 2 * n > value.size() ||
                    name_space > filename::NAMESPACE_MAX) {
                    Note(item, DAMAGE_FILE_NAME,
                         format::Diagnostic(
                             "MFT record %" PRIu64 " has a corrupt $FILE_NAME at offset 0x%zX "
                             "(name length %zu, namespace %u; the value holds %zu bytes)",
                             record_number, at, n, name_space, value.size()));
                    break;
                }
                FieldReader fn(value);
                const uint64_t parent = fn.U64(filename::PARENT);
                bool times_ok = false;
                const NtfsTimes times = ReadTimes(value, filename::CREATION, filename::MODIFICATION,
                                                  filename::MFT_CHANGE, filename::ACCESS, times_ok);
                if (!fn.ok() || !times_ok) break;  // the value length was checked: never
                std::string file_name = Utf16LeToUtf8(value.subspan(filename::NAME, 2 * n));
                // With several $FILE_NAME attributes, the last DOS name becomes short_name and the
                // last other name becomes long_name. The parent and times always come from the
                // last valid attribute, of any namespace.
                if (name_space == filename::NAMESPACE_DOS) {
                    item.short_name = std::move(file_name);
                } else {
                    item.long_name = std::move(file_name);
                }
                item.parent_record = record::ReferenceRecord(parent);
                item.parent_sequence = record::ReferenceSequence(parent);
                item.times = times;
                break;
            }
            case attr::DATA:
                // Named $DATA goes to a stream entry; unnamed $DATA fills the item's own data
                // fields.
                if (!name.empty()) {
                    NtfsStream* stream = StreamNamed(item, record_number, name);
                    if (!stream) break;
                    stream->resident = !non_resident;
                    if (!non_resident) {
                        stream->size = stream->claimed_size = value.size();
                        stream->initialized_size = stream->allocated_size = value.size();
                        stream->resident_data.assign(value.begin(), value.end());
                        break;
                    }
                    // As for the unnamed stream: the first extent holds the sizes and flags,
                    // every extent adds its runs.
                    if (nr.lowest_vcn == 0) {
                        stream->allocated_size = nr.allocated_size;
                        stream->size = stream->claimed_size = nr.data_size;
                        stream->initialized_size = nr.initialized_size;
                        stream->encrypted = (flags & attr::FLAG_ENCRYPTED) != 0;
                        stream->compression_unit =
                            CompressionUnitClusters(flags, nr.compression_unit);
                        stream->compressed = stream->compression_unit != 0 ? 1 : 0;
                    }
                    decode_runs(stream->runs);
                    break;
                }
                item.has_data = true;
                if (!non_resident) {
                    item.resident = 1;
                    item.data_size = item.initialized_size = item.allocated_size = value.size();
                    item.claimed_data_size = value.size();
                    // The offset is relative to the record being walked, which is the extension
                    // record's buffer when the value came from one.
                    item.resident_data_offset = static_cast<uint32_t>(value.data() - rec.data());
                    item.resident_data.assign(value.begin(), value.end());
                    break;
                }
                item.resident = 0;
                // compressed is only ever set here, never cleared, and only by the extent starting
                // at VCN 0.
                if (nr.lowest_vcn == 0) {
                    item.allocated_size = nr.allocated_size;
                    item.data_size = item.claimed_data_size = nr.data_size;
                    item.initialized_size = nr.initialized_size;
                    item.encrypted = (flags & attr::FLAG_ENCRYPTED) != 0;
                    if (const uint32_t unit = CompressionUnitClusters(flags, nr.compression_unit)) {
                        item.compressed = 1;
                        item.compression_unit = unit;
                    }
                }
                decode_runs(item.data_runs);
                break;
            case attr::INDEX_ROOT: {
                // Only a resident $INDEX_ROOT named $I30 is read; other indexes are ignored.
                if (non_resident || !IsI30(name)) break;
                item.has_index_root = true;
                const std::optional<uint32_t> buffer_bytes =
                    format::LoadLe<uint32_t>(value, index::root::BUFFER_BYTES);
                if (!buffer_bytes) {
                    Note(item, DAMAGE_INDEX,
                         format::Diagnostic("MFT record %" PRIu64
                                            " has a cut $INDEX_ROOT at offset 0x%zX "
                                            "(value length %zu < %zu)",
                                            record_number, at, value.size(), index::root::NODE));
                    break;
                }
                item.index_buffer_size = *buffer_bytes;
                // Children are kept once per record number. The first entry seen stays, unless it
                // is a DOS name and a non-DOS entry for the same record follows.
                const IndexWalkStats stats = WalkIndexRoot(value, [&](const NtfsIndexEntry& e) {
                    for (auto& existing : item.children) {
                        if (existing.record != e.record) continue;
                        // The Win32 name of a file wins over its DOS alias.
                        if (existing.name_space == filename::NAMESPACE_DOS &&
                            e.name_space != filename::NAMESPACE_DOS)
                            existing = e;
                        return;
                    }
                    item.children.push_back(e);
                });
                if (stats.damaged)
                    Note(item, DAMAGE_INDEX,
                         format::Diagnostic("MFT record %" PRIu64
                                            " has %zu corrupt $INDEX_ROOT entries",
                                            record_number, stats.damaged));
                break;
            }
            case attr::INDEX_ALLOCATION:
                // Only non-resident $I30 allocation runs are collected; they are put in VCN order
                // in ParseRecord.
                if (non_resident && IsI30(name)) decode_runs(item.index_runs);
                break;
            case attr::BITMAP:
                // A non-resident $I30 bitmap must be read in full; otherwise index_bitmap is left
                // as it was, with no diagnostic.
                if (!IsI30(name)) break;
                if (!non_resident) {
                    item.index_bitmap.assign(value.begin(), value.end());
                } else if (m_source) {
                    std::vector<DataRun> runs;
                    decode_runs(runs);
                    std::vector<uint8_t> bytes;
                    if (ReadNonResidentValue(runs, nr.data_size, bytes))
                        item.index_bitmap = std::move(bytes);
                }
                break;
            default:
                // Other attributes carry nothing this reader needs; their length was checked.
                break;
        }
    }
}

// Appends one entry per list record to item.attribute_list. An entry length of 0 ends the list
// quietly. A length below the fixed part or past the value stops parsing with a diagnostic. A bad
// entry name skips just that entry.
void CNtfsMft::ReadAttributeList(NtfsFileItem& item, uint64_t record_number,
                                 std::span<const uint8_t> value) {
    size_t pos = 0;
    // pos never passes value.size(), because each length is checked against the bytes left, so
    // this subtraction cannot wrap.
    while (value.size() - pos >= attrlist::NAME) {
        auto rest = value.subspan(pos);
        FieldReader f(rest);
        const uint16_t length = f.U16(attrlist::LENGTH);
        // A zero length would never advance pos, so it is taken as the end of the list.
        if (!f.ok() || length == 0) break;
        if (length < attrlist::NAME || length > rest.size()) {
            Note(item, DAMAGE_ATTRIBUTE_LIST,
                 format::Diagnostic("MFT record %" PRIu64
                                    " has a corrupt $ATTRIBUTE_LIST entry length at "
                                    "offset %zu (%u, outside %zu..%zu)",
                                    record_number, pos, length, attrlist::NAME, rest.size()));
            break;
        }
        auto e = rest.first(length);
        FieldReader ef(e);
        NtfsAttrListEntry entry;
        entry.type = ef.U32(attrlist::TYPE);
        const size_t name_length = ef.U8(attrlist::NAME_LENGTH);
        const size_t name_offset = ef.U8(attrlist::NAME_OFFSET);
        entry.lowest_vcn = ef.U64(attrlist::LOWEST_VCN);
        const uint64_t reference = ef.U64(attrlist::REFERENCE);
        const size_t at = pos;
        // pos moves on before the name is checked, so the continue below skips only this entry.
        pos += length;
        if (!ef.ok()) break;  // the length check above makes the entry's fields fit
        entry.tag = TypeTag(entry.type);
        entry.record = record::ReferenceRecord(reference);
        entry.sequence = record::ReferenceSequence(reference);
        if (name_length > 0) {
            if (name_offset + 2 * name_length > e.size()) {
                Note(item, DAMAGE_ATTRIBUTE_LIST,
                     format::Diagnostic("MFT record %" PRIu64
                                        " has a corrupt $ATTRIBUTE_LIST entry name at "
                                        "offset %zu (offset %zu + %zu bytes > entry length %u)",
                                        record_number, at, name_offset, 2 * name_length, length));
                continue;
            }
            entry.name = Utf16LeToUtf8(e.subspan(name_offset, 2 * name_length));
        }
        item.attribute_list.push_back(std::move(entry));
    }
}

// Collects the distinct record numbers, other than the base itself, that list attributes this
// reader uses. std::set both removes duplicates and visits them in ascending order, up to
// MAX_EXTENSIONS. Each record must read in full, pass CheckAndFix and point back to this base
// record before its attributes are walked into item. The buffer is reused for each record.
void CNtfsMft::LoadExtensions(NtfsFileItem& item) {
    std::set<uint64_t> records;
    for (const auto& e : item.attribute_list) {
        if (e.record == item.record_number) continue;
        switch (e.type) {
            case attr::FILE_NAME:
            case attr::DATA:
            case attr::INDEX_ROOT:
            case attr::INDEX_ALLOCATION:
            case attr::BITMAP:
                records.insert(e.record);
                break;
            default:
                break;
        }
        // The cap is checked after each insertion, so at most MAX_EXTENSIONS records are kept.
        if (records.size() >= MAX_EXTENSIONS) break;
    }
    std::vector<uint8_t> buffer;
    for (uint64_t n : records) {
        if (!m_source->ReadRecordBytes(n, buffer) || buffer.size() < m_record_size) {
            Note(item, DAMAGE_EXTENSION,
                 format::Diagnostic("MFT record %" PRIu64 " names extension record %" PRIu64
                                    " in its $ATTRIBUTE_LIST, which cannot be read",
                                    item.record_number, n));
            continue;
        }
        uint32_t in_use = 0;
        // CheckAndFix notes its own faults on item, but NotRecord adds none, so DAMAGE_EXTENSION
        // is set here in every failing case.
        if (CheckAndFix(buffer, n, in_use, item) != RecordOutcome::Parsed) {
            item.damage |= DAMAGE_EXTENSION;
            continue;
        }
        const std::optional<RecordHeader> h = ReadRecordHeader(buffer);
        if (!h || record::ReferenceRecord(h->base_reference) != item.record_number) {
            // Gone, or reused by another file since.
            Note(item, DAMAGE_EXTENSION,
                 format::Diagnostic("MFT record %" PRIu64 " names extension record %" PRIu64
                                    ", whose base record is %" PRIu64,
                                    item.record_number, n,
                                    h ? record::ReferenceRecord(h->base_reference) : 0));
            continue;
        }
        // Only the first m_record_size bytes are walked, even when ReadRecordBytes returned more.
        std::span<const uint8_t> rec(buffer.data(), m_record_size);
        WalkAttributes(item, n, rec, h->first_attribute, in_use, true);
    }
}

// which selects the runs counted: 1 for the index allocation, 2 for $DATA, and any other value
// gives 0.
uint64_t CNtfsMft::CountRunClusters(const NtfsFileItem& item, int which) {
    if (which == 1) return ntfs::CountRunClusters(item.index_runs);
    if (which == 2) return ntfs::CountRunClusters(item.data_runs);
    return 0;
}

}  // namespace ntfs
