#include "ntfs/ntfs_mft.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "format/byte_reader.h"
#include "ntfs/attribute_layout.h"
#include "ntfs/fixup.h"
#include "ntfs/index_layout.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

// A non-resident attribute list longer than this is not believed (real ones are a few KiB
// even for files of millions of fragments).
constexpr uint64_t MAX_ATTRIBUTE_LIST = 1u << 20;
// Extension records followed for one file.
constexpr size_t MAX_EXTENSIONS = 4096;

std::string TypeTag(uint32_t type) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", type);
    return buf;
}

NtfsTimes ReadTimes(std::span<const uint8_t> value, size_t creation, size_t modification,
                    size_t mft_change, size_t access) {
    return NtfsTimes{format::Le64(value, creation), format::Le64(value, modification),
                     format::Le64(value, mft_change), format::Le64(value, access)};
}

// Merges runs of another extent into a VCN-ordered list; a run that overlaps one already
// present is dropped (a damaged or duplicated extent) and reported.
bool MergeRuns(std::vector<DataRun>& runs, std::vector<DataRun> extra) {
    bool overlap = false;
    runs.insert(runs.end(), extra.begin(), extra.end());
    std::stable_sort(runs.begin(), runs.end(),
                     [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; });
    std::vector<DataRun> out;
    out.reserve(runs.size());
    uint64_t next = 0;
    for (const auto& r : runs) {
        if (!out.empty() && r.vcn < next) {
            overlap = true;
            continue;
        }
        out.push_back(r);
        next = r.vcn + r.length;
    }
    runs.swap(out);
    return !overlap;
}

bool IsI30(const std::string& name) {
    return name == "$I30";
}

}  // namespace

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

RecordCheck CheckRecordHeader(std::span<const uint8_t> rec, uint32_t record_size) {
    if (rec.size() < record_size || record_size < record::HEADER_SIZE ||
        std::memcmp(rec.data(), "FILE", 4) != 0) {
        return RecordCheck::BadMagic;
    }
    if (format::Le16(rec, record::FLAGS) > record::FLAGS_MAX) return RecordCheck::BadFlags;
    if (format::Le32(rec, record::BYTES_ALLOCATED) != record_size) return RecordCheck::BadAllocated;
    const uint32_t in_use = format::Le32(rec, record::BYTES_IN_USE);
    const uint16_t first = format::Le16(rec, record::FIRST_ATTRIBUTE);
    if (first < record::HEADER_SIZE - 6 || first % 8 != 0 || first >= record_size)
        return RecordCheck::BadFirstAttribute;
    if (in_use > record_size || in_use < size_t{first} + 8) return RecordCheck::BadInUse;
    const uint16_t usa_offset = format::Le16(rec, record::USA_OFFSET);
    const uint16_t usa_count = format::Le16(rec, record::USA_COUNT);
    if (usa_count != record_size / 512 + 1 || usa_offset % 2 != 0 ||
        size_t{usa_offset} + 2 * size_t{usa_count} > first) {
        return RecordCheck::BadUpdateSequence;
    }
    return RecordCheck::Ok;
}

RecordOutcome CNtfsMft::CheckAndFix(std::span<uint8_t> buffer, uint32_t& in_use, uint32_t& damage) {
    const RecordCheck check = CheckRecordHeader(buffer, m_record_size);
    if (check == RecordCheck::BadMagic) return RecordOutcome::NotRecord;
    if (check != RecordCheck::Ok) return RecordOutcome::Corrupt;
    const FixupOutcome fixup = ApplyFixup(buffer.first(m_record_size));
    if (fixup.result == FixupResult::BadArray) return RecordOutcome::Corrupt;
    if (fixup.result == FixupResult::Damaged) damage |= DAMAGE_TORN_SECTOR;
    in_use = format::Le32(buffer, record::BYTES_IN_USE);
    if (format::Le32(buffer, in_use - 8) != record::END_MARKER) return RecordOutcome::Corrupt;
    return RecordOutcome::Parsed;
}

RecordOutcome CNtfsMft::ParseRecord(NtfsFileItem& item, uint64_t record_number,
                                    std::span<uint8_t> buffer) {
    uint32_t in_use = 0;
    uint32_t damage = 0;
    const RecordOutcome outcome = CheckAndFix(buffer, in_use, damage);
    if (outcome != RecordOutcome::Parsed) return outcome;
    std::span<const uint8_t> rec = buffer.first(m_record_size);

    item.record_number = record_number;
    item.damage |= damage;
    item.record_flags = format::Le16(rec, record::FLAGS);
    item.type.assign(1, (item.record_flags & record::FLAG_DIRECTORY) ? 'd' : 'f');
    item.deleted = (item.record_flags & record::FLAG_IN_USE) ? 0 : 1;
    item.sequence = format::Le16(rec, record::SEQUENCE);
    item.link_count = format::Le16(rec, record::LINK_COUNT);
    const uint64_t base = format::Le64(rec, record::BASE_REFERENCE);
    item.base_record = record::ReferenceRecord(base);
    item.base_sequence = record::ReferenceSequence(base);

    WalkAttributes(item, rec, format::Le16(rec, record::FIRST_ATTRIBUTE), in_use, false);
    if (!item.attribute_list.empty() && m_source && item.base_record == 0) LoadExtensions(item);
    return RecordOutcome::Parsed;
}

void CNtfsMft::WalkAttributes(NtfsFileItem& item, std::span<const uint8_t> rec, size_t pos,
                              size_t end, bool extension) {
    end = std::min(end, rec.size());
    while (pos < end && end - pos >= 4) {
        const uint32_t type = format::Le32(rec, pos + attr::TYPE);
        if (type == record::END_MARKER) break;
        const uint32_t length = format::Le32(rec, pos + attr::LENGTH);
        if (end - pos < attr::RESIDENT_SIZE || length < attr::RESIDENT_SIZE || length > end - pos ||
            length % 8 != 0) {
            // Without a believable length the next attribute cannot be found.
            item.damage |= DAMAGE_ATTRIBUTE;
            break;
        }
        const auto a = rec.subspan(pos, length);
        pos += length;

        const bool non_resident = a[attr::NON_RESIDENT] != 0;
        const size_t name_length = a[attr::NAME_LENGTH];
        const size_t name_offset = format::Le16(a, attr::NAME_OFFSET);
        std::string name;
        if (name_length > 0) {
            if (name_offset + 2 * name_length > a.size()) {
                item.damage |= DAMAGE_ATTRIBUTE;
                continue;
            }
            name = Utf16LeToUtf8(a.subspan(name_offset, 2 * name_length));
        }
        const uint16_t flags = format::Le16(a, attr::FLAGS);

        std::span<const uint8_t> value;
        if (!non_resident) {
            const uint32_t value_length = format::Le32(a, attr::VALUE_LENGTH);
            const uint16_t value_offset = format::Le16(a, attr::VALUE_OFFSET);
            if (value_offset > a.size() || value_length > a.size() - value_offset) {
                item.damage |= DAMAGE_ATTRIBUTE;
                continue;
            }
            value = a.subspan(value_offset, value_length);
        } else if (a.size() < attr::NON_RESIDENT_SIZE) {
            item.damage |= DAMAGE_ATTRIBUTE;
            continue;
        }

        // Decodes the run list of a non-resident attribute into runs; false when the header
        // does not hold one.
        auto decode_runs = [&](std::vector<DataRun>& runs) {
            const uint64_t lowest = format::Le64(a, attr::LOWEST_VCN);
            const uint64_t highest = format::Le64(a, attr::HIGHEST_VCN);
            const uint16_t run_offset = format::Le16(a, attr::RUN_LIST_OFFSET);
            if (run_offset < attr::NON_RESIDENT_SIZE || run_offset > a.size()) {
                item.damage |= DAMAGE_RUN_LIST;
                return;
            }
            const uint64_t bound =
                (highest >= lowest && highest - lowest < UINT64_MAX) ? highest - lowest + 1 : 0;
            std::vector<DataRun> extent;
            if (DecodeRunList(a, run_offset, lowest, bound, extent) != RunListStatus::Ok)
                item.damage |= DAMAGE_RUN_LIST;
            if (!MergeRuns(runs, std::move(extent))) item.damage |= DAMAGE_RUN_LIST;
        };

        switch (type) {
            case attr::STANDARD_INFORMATION:
                if (!non_resident && value.size() >= stdinfo::DOS_ATTRIBUTES)
                    item.std_times = ReadTimes(value, stdinfo::CREATION, stdinfo::MODIFICATION,
                                               stdinfo::MFT_CHANGE, stdinfo::ACCESS);
                break;
            case attr::ATTRIBUTE_LIST:
                if (extension) break;
                if (!non_resident) {
                    ReadAttributeList(item, value);
                } else if (m_source) {
                    std::vector<DataRun> runs;
                    decode_runs(runs);
                    const uint64_t size = format::Le64(a, attr::DATA_SIZE);
                    if (size > MAX_ATTRIBUTE_LIST) {
                        item.damage |= DAMAGE_ATTRIBUTE_LIST;
                        break;
                    }
                    std::vector<uint8_t> bytes;
                    std::vector<uint8_t> piece;
                    for (const auto& r : runs) {
                        if (bytes.size() >= size) break;
                        if (r.sparse || r.length > MAX_ATTRIBUTE_LIST / 512 ||
                            !m_source->ReadClusterBytes(static_cast<uint64_t>(r.lcn), r.length,
                                                        piece)) {
                            item.damage |= DAMAGE_ATTRIBUTE_LIST;
                            break;
                        }
                        bytes.insert(bytes.end(), piece.begin(), piece.end());
                    }
                    if (bytes.size() > size) bytes.resize(size);
                    ReadAttributeList(item, bytes);
                }
                break;
            case attr::FILE_NAME: {
                if (non_resident || value.size() < filename::NAME) {
                    item.damage |= DAMAGE_FILE_NAME;
                    break;
                }
                const size_t n = value[filename::NAME_LENGTH];
                const uint8_t name_space = value[filename::NAMESPACE];
                if (n == 0 || filename::NAME + 2 * n > value.size() ||
                    name_space > filename::NAMESPACE_MAX) {
                    item.damage |= DAMAGE_FILE_NAME;
                    break;
                }
                std::string file_name = Utf16LeToUtf8(value.subspan(filename::NAME, 2 * n));
                if (name_space == filename::NAMESPACE_DOS) {
                    item.short_name = std::move(file_name);
                } else {
                    item.long_name = std::move(file_name);
                }
                const uint64_t parent = format::Le64(value, filename::PARENT);
                item.parent_record = record::ReferenceRecord(parent);
                item.parent_sequence = record::ReferenceSequence(parent);
                item.times = ReadTimes(value, filename::CREATION, filename::MODIFICATION,
                                       filename::MFT_CHANGE, filename::ACCESS);
                break;
            }
            case attr::DATA:
                if (!name.empty()) {
                    if (std::find(item.stream_names.begin(), item.stream_names.end(), name) ==
                        item.stream_names.end())
                        item.stream_names.push_back(name);
                    break;
                }
                item.has_data = true;
                if (!non_resident) {
                    item.resident = 1;
                    item.data_size = item.initialized_size = item.allocated_size = value.size();
                    item.resident_data_offset = static_cast<uint32_t>(value.data() - rec.data());
                    item.resident_data.assign(value.begin(), value.end());
                    break;
                }
                item.resident = 0;
                if (format::Le64(a, attr::LOWEST_VCN) == 0) {
                    item.allocated_size = format::Le64(a, attr::ALLOCATED_SIZE);
                    item.data_size = format::Le64(a, attr::DATA_SIZE);
                    item.initialized_size = format::Le64(a, attr::INITIALIZED_SIZE);
                    item.encrypted = (flags & attr::FLAG_ENCRYPTED) != 0;
                    const uint8_t unit = a[attr::COMPRESSION_UNIT];
                    if ((flags & attr::FLAG_COMPRESSION_MASK) != 0 && unit != 0 && unit <= 8) {
                        item.compressed = 1;
                        item.compression_unit = 1u << unit;
                    }
                }
                decode_runs(item.data_runs);
                break;
            case attr::INDEX_ROOT:
                if (non_resident || !IsI30(name)) break;
                item.has_index_root = true;
                item.index_buffer_size = format::Le32(value, index::root::BUFFER_BYTES);
                {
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
                    if (stats.damaged) item.damage |= DAMAGE_INDEX;
                }
                break;
            case attr::INDEX_ALLOCATION:
                if (non_resident && IsI30(name)) decode_runs(item.index_runs);
                break;
            case attr::BITMAP:
                if (!IsI30(name)) break;
                if (!non_resident) {
                    item.index_bitmap.assign(value.begin(), value.end());
                } else if (m_source) {
                    std::vector<DataRun> runs;
                    decode_runs(runs);
                    const uint64_t size = format::Le64(a, attr::DATA_SIZE);
                    std::vector<uint8_t> piece;
                    if (size <= MAX_ATTRIBUTE_LIST && runs.size() == 1 && !runs[0].sparse &&
                        runs[0].length <= MAX_ATTRIBUTE_LIST / 512 &&
                        m_source->ReadClusterBytes(static_cast<uint64_t>(runs[0].lcn),
                                                   runs[0].length, piece)) {
                        piece.resize(std::min<uint64_t>(piece.size(), size));
                        item.index_bitmap = std::move(piece);
                    }
                }
                break;
            default:
                // Other attributes carry nothing this reader needs; their length was checked.
                break;
        }
    }
}

void CNtfsMft::ReadAttributeList(NtfsFileItem& item, std::span<const uint8_t> value) {
    size_t pos = 0;
    while (value.size() - pos >= attrlist::NAME) {
        const uint16_t length = format::Le16(value, pos + attrlist::LENGTH);
        if (length == 0) break;
        if (length < attrlist::NAME || length > value.size() - pos) {
            item.damage |= DAMAGE_ATTRIBUTE_LIST;
            break;
        }
        auto e = value.subspan(pos, length);
        pos += length;
        NtfsAttrListEntry entry;
        entry.type = format::Le32(e, attrlist::TYPE);
        entry.tag = TypeTag(entry.type);
        const uint64_t reference = format::Le64(e, attrlist::REFERENCE);
        entry.record = record::ReferenceRecord(reference);
        entry.sequence = record::ReferenceSequence(reference);
        entry.lowest_vcn = format::Le64(e, attrlist::LOWEST_VCN);
        const size_t name_length = e[attrlist::NAME_LENGTH];
        const size_t name_offset = e[attrlist::NAME_OFFSET];
        if (name_length > 0) {
            if (name_offset + 2 * name_length > e.size()) {
                item.damage |= DAMAGE_ATTRIBUTE_LIST;
                continue;
            }
            entry.name = Utf16LeToUtf8(e.subspan(name_offset, 2 * name_length));
        }
        item.attribute_list.push_back(std::move(entry));
    }
}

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
        if (records.size() >= MAX_EXTENSIONS) break;
    }
    std::vector<uint8_t> buffer;
    for (uint64_t n : records) {
        if (!m_source->ReadRecordBytes(n, buffer) || buffer.size() < m_record_size) {
            item.damage |= DAMAGE_EXTENSION;
            continue;
        }
        uint32_t in_use = 0;
        uint32_t damage = 0;
        if (CheckAndFix(buffer, in_use, damage) != RecordOutcome::Parsed ||
            record::ReferenceRecord(format::Le64(buffer, record::BASE_REFERENCE)) !=
                item.record_number) {
            // Gone, or reused by another file since.
            item.damage |= DAMAGE_EXTENSION;
            continue;
        }
        item.damage |= damage;
        std::span<const uint8_t> rec(buffer.data(), m_record_size);
        WalkAttributes(item, rec, format::Le16(rec, record::FIRST_ATTRIBUTE), in_use, true);
    }
}

uint64_t CNtfsMft::CountRunClusters(const NtfsFileItem& item, int which) {
    if (which == 1) return ntfs::CountRunClusters(item.index_runs);
    if (which == 2) return ntfs::CountRunClusters(item.data_runs);
    return 0;
}

}  // namespace ntfs
