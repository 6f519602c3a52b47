#include "scan/ntfs_sector_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "disk/disk_access.h"
#include "format/byte_reader.h"
#include "ntfs/index_walk.h"
#include "ntfs/mft_record_layout.h"
#include "scan/batch_reader.h"
#include "scan/signature.h"

namespace scan {

namespace {

// Records 0 to 14 are the file system's own; a lost record with such a number is not offered.
constexpr uint64_t LAST_SYSTEM_RECORD = 14;
// The index buffers read to name a folder's parent: enough for any real folder's first
// buffers, bounded so a crafted run list cannot make the scan read the whole volume.
constexpr uint64_t MAX_INDEX_PARENT_BYTES = 16u << 20;
constexpr uint64_t READ_PIECE_BYTES = 4u << 20;

constexpr std::array<std::string_view, 14> SYSTEM_NAMES = {
    "$MFT",     "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap", "$Boot",
    "$BadClus", "$Secure",  "$UpCase",  "$Extend", "$Quota",   "$ObjId",  "$Reparse",
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The record's own number when its header carries one (the update-sequence array at 0x30 or
// later leaves room for it at 0x2C) and it is a number the volume can hold.
std::optional<uint64_t> HeaderNumber(std::span<const uint8_t> rec, uint64_t max_records) {
    const auto usa = format::LoadLe<uint16_t>(rec, ntfs::record::USA_OFFSET);
    const auto number = format::LoadLe<uint32_t>(rec, ntfs::record::RECORD_NUMBER);
    if (!usa || !number || *usa < ntfs::record::HEADER_SIZE) return std::nullopt;
    if (*number >= max_records) return std::nullopt;
    return uint64_t{*number};
}

// A header number agrees with what the record says about itself: a folder's index-root
// children name it as their parent, an attribute list names it for the pieces it holds.
bool HeaderNumberConsistent(const ntfs::NtfsFileItem& item, uint64_t number) {
    if (!item.children.empty() && item.children.front().parent != number) return false;
    if (!item.attribute_list.empty()) {
        bool named = false;
        for (const auto& e : item.attribute_list) named = named || e.record == number;
        if (!named) return false;
    }
    return true;
}

// The cluster size of the file system the lost folders came from: their index buffers begin
// at the first cluster of their $INDEX_ALLOCATION, so the size that puts the most of them on
// an "INDX" sector the scan saw is theirs. Another size than the volume's own is believed
// only when it places at least half of those folders, and twice as many as the volume's
// own does (an index buffer met by chance does not decide); else 0.
uint32_t OldClusterBytes(const std::vector<LostRecord>& found,
                         const std::vector<uint64_t>& indx_sectors, uint32_t volume_bytes) {
    std::vector<uint64_t> firsts;  // first index cluster of every folder that has buffers
    for (const LostRecord& r : found)
        if (r.first_index_lcn > 0) firsts.push_back(static_cast<uint64_t>(r.first_index_lcn));
    const auto hits = [&](uint64_t c) {
        size_t n = 0;
        for (uint64_t lcn : firsts)
            n += lcn <= UINT64_MAX / c &&
                 std::binary_search(indx_sectors.begin(), indx_sectors.end(), lcn * c / 512);
        return n;
    };
    const size_t own = hits(volume_bytes);
    uint32_t best = 0;
    size_t best_hits = 0;
    for (uint64_t c = 512; c <= (2u << 20); c *= 2) {
        const size_t n = c == volume_bytes ? 0 : hits(c);
        if (n > best_hits) {
            best_hits = n;
            best = static_cast<uint32_t>(c);
        }
    }
    return best_hits > 2 * own && 2 * best_hits >= firsts.size() ? best : 0;
}

}  // namespace

bool IsNtfsSystemName(const std::string& name) {
    if (name.empty() || name[0] != '$') return false;
    for (std::string_view s : SYSTEM_NAMES)
        if (EqualsIgnoreCase(name, s)) return true;
    return false;
}

namespace {

bool ValidIndexBufferBytes(uint32_t bytes) {
    return bytes >= 512 && bytes <= 65536 && std::has_single_bit(bytes);
}

}  // namespace

uint64_t IndexBufferParent(std::span<const uint8_t> bytes, uint32_t buffer_bytes) {
    // An index buffer is a power of two from 512 bytes to 64 KiB; any other size (it comes
    // from the disk) would only ask for a block the bytes cannot fill.
    if (!ValidIndexBufferBytes(buffer_bytes) || bytes.size() < buffer_bytes) return UNKNOWN_RECORD;
    uint64_t parent = UNKNOWN_RECORD;
    std::vector<uint8_t> block(buffer_bytes);
    for (size_t at = 0; at + buffer_bytes <= bytes.size(); at += buffer_bytes) {
        std::memcpy(block.data(), bytes.data() + at, buffer_bytes);
        bool first = true;
        ntfs::WalkIndexBuffer(block, [&](const ntfs::NtfsIndexEntry& e) {
            if (first) parent = e.parent;
            first = false;
        });
    }
    return parent;
}

LostRecordVerdict RecogniseLostRecord(std::span<uint8_t> bytes, uint32_t record_size,
                                      uint64_t sector, uint64_t max_records,
                                      ntfs::RecordSource* source,
                                      const IndexParentQuery& index_parent, LostRecord& out) {
    if (bytes.size() < record_size || std::memcmp(bytes.data(), "FILE", 4) != 0)
        return LostRecordVerdict::NotRecord;
    std::span<uint8_t> rec = bytes.first(record_size);
    const std::optional<uint64_t> header_number = HeaderNumber(rec, max_records);
    const uint64_t lsn = format::LoadLe<uint64_t>(rec, ntfs::record::LSN).value_or(0);
    ntfs::CNtfsMft mft(record_size, source);
    ntfs::NtfsFileItem item;
    const ntfs::RecordOutcome outcome = mft.ParseRecord(item, header_number.value_or(0), rec);
    if (outcome == ntfs::RecordOutcome::NotRecord) return LostRecordVerdict::NotRecord;
    // A lost record is believed only whole: every sector's fixup matched and every attribute
    // fitted the record (a live record may be read with damage; a stray one is likely junk).
    if (outcome != ntfs::RecordOutcome::Parsed ||
        (item.damage & (ntfs::DAMAGE_TORN_SECTOR | ntfs::DAMAGE_ATTRIBUTE)) != 0)
        return LostRecordVerdict::Corrupt;

    out = LostRecord{};
    out.lsn = lsn;
    ntfs::NtfsEntry& e = out.entry;
    e.sector = sector;
    e.parent_record = item.parent_record;
    e.parent_sequence = item.parent_sequence;
    e.base_record = item.base_record;
    e.base_sequence = item.base_sequence;
    e.sequence = item.sequence;
    e.name = item.Name();
    e.type = item.type;
    e.deleted = item.deleted;
    e.data_size = item.data_size;
    if (!item.index_runs.empty() && item.index_runs.front().vcn == 0 &&
        !item.index_runs.front().sparse)
        out.first_index_lcn = item.index_runs.front().lcn;

    if (item.base_record != 0) {
        if (!header_number) return LostRecordVerdict::Corrupt;  // cannot be matched to a base
        e.record_number = *header_number;
        out.number_from_header = true;
        return LostRecordVerdict::Extension;
    }
    if (e.name.empty()) return LostRecordVerdict::Nameless;

    if (header_number && HeaderNumberConsistent(item, *header_number)) {
        e.record_number = *header_number;
        out.number_from_header = true;
    } else if (item.IsFolder()) {
        if (!item.attribute_list.empty()) {
            e.record_number = item.attribute_list.front().record;
        } else if (!item.children.empty()) {
            e.record_number = item.children.front().parent;
        } else if (!item.index_runs.empty() && index_parent) {
            e.record_number = index_parent(item.index_runs, item.index_buffer_size);
        } else {
            e.record_number = UNKNOWN_RECORD;
        }
    } else {
        e.record_number = UNKNOWN_RECORD;
    }
    if (e.record_number <= LAST_SYSTEM_RECORD || IsNtfsSystemName(e.name) ||
        (e.name == "." && e.parent_record == ntfs::record::ROOT_RECORD))
        return LostRecordVerdict::System;
    return LostRecordVerdict::Accepted;
}

bool ReadRecordAt(ntfs::CNtfsEngine& engine, uint64_t sector, std::vector<uint8_t>& buffer) {
    const ntfs::NtfsVolume& v = engine.Volume();
    const uint32_t rs = v.record_size;
    if (rs < 512 || rs % 512 != 0) return false;
    buffer.resize(rs);
    return engine.Access().ReadSectors(v.disk_number, v.partition_start + sector, rs / 512,
                                       buffer.data()) != 0;
}

CLostRecordSource::CLostRecordSource(
    ntfs::CNtfsEngine& engine, const std::unordered_map<uint64_t, uint64_t>& extension_sectors,
    uint32_t cluster_bytes)
    : m_engine(engine),
      m_extensions(extension_sectors),
      m_cluster_bytes(cluster_bytes ? cluster_bytes : engine.ClusterBytes()) {}

uint64_t CLostRecordSource::VolumeClusters() const {
    return m_cluster_bytes ? m_engine.Volume().total_sectors * 512 / m_cluster_bytes : 0;
}

bool CLostRecordSource::ReadClusterBytes(uint64_t lcn, uint64_t count,
                                         std::vector<uint8_t>& buffer) {
    const ntfs::NtfsVolume& v = m_engine.Volume();
    const uint64_t per = m_cluster_bytes / 512;
    const uint64_t clusters = VolumeClusters();
    if (per == 0 || lcn >= clusters || count > clusters - lcn ||
        count * m_cluster_bytes > READ_PIECE_BYTES)
        return false;
    buffer.resize(count * m_cluster_bytes);
    return m_engine.Access().ReadSectors(v.disk_number, v.partition_start + lcn * per,
                                         static_cast<uint32_t>(count * per), buffer.data()) != 0;
}

bool RestateRuns(ntfs::NtfsFileItem& item, uint32_t from_bytes, uint32_t to_bytes) {
    if (from_bytes == to_bytes || from_bytes == 0 || to_bytes == 0) return true;
    const auto restate = [&](uint64_t v, uint64_t& out) {
        if (v > UINT64_MAX / from_bytes || (v * from_bytes) % to_bytes != 0) return false;
        out = v * from_bytes / to_bytes;
        return true;
    };
    std::vector<ntfs::DataRun> data = item.data_runs, index = item.index_runs;
    for (auto* runs : {&data, &index}) {
        for (ntfs::DataRun& r : *runs) {
            uint64_t vcn = 0, length = 0, lcn = 0;
            if (!restate(r.vcn, vcn) || !restate(r.length, length)) return false;
            if (!r.sparse && (r.lcn < 0 || !restate(static_cast<uint64_t>(r.lcn), lcn)))
                return false;
            r.vcn = vcn;
            r.length = length;
            if (!r.sparse) r.lcn = static_cast<int64_t>(lcn);
        }
    }
    uint64_t unit = 0;
    if (item.compression_unit && !restate(item.compression_unit, unit)) return false;
    item.data_runs = std::move(data);
    item.index_runs = std::move(index);
    if (item.compression_unit) item.compression_unit = static_cast<uint32_t>(unit);
    return true;
}

bool CLostRecordSource::ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) {
    const auto it = m_extensions.find(record);
    return it != m_extensions.end() && ReadRecordAt(m_engine, it->second, buffer);
}

void ScanSectorsNtfs(ntfs::CNtfsEngine& engine, const NtfsScanRange& range, NtfsScanLists& lists,
                     disk::ProgressSink* progress, const disk::ContinueFlag* running) {
    lists = NtfsScanLists{};
    const ntfs::NtfsVolume& v = engine.Volume();
    const uint32_t rs = v.record_size;
    if (range.end <= range.first || rs < 512 || rs % 512 != 0 || v.sectors_per_cluster == 0) return;
    const uint64_t cb = v.ClusterBytes();
    const uint64_t max_records = std::max<uint64_t>(1, v.total_clusters * cb / rs);
    const uint64_t device = engine.Access().DeviceSectors();
    const uint64_t readable = device > v.partition_start ? device - v.partition_start : 0;

    // Sectors beginning an index buffer, ascending (the scan goes up).
    std::vector<uint64_t> indx_sectors;
    // Kept in the order found; a later copy of a record number replaces an older one in place.
    std::vector<LostRecord> found;
    std::unordered_map<uint64_t, size_t> by_number;
    CLostRecordSource source(engine, lists.extension_sectors);
    const IndexParentQuery index_parent = [&](const std::vector<ntfs::DataRun>& runs,
                                              uint32_t buffer_size) {
        // The folder's index buffers, read a run (or a piece of one) per call.
        const uint32_t unit =
            ValidIndexBufferBytes(buffer_size) ? buffer_size : v.index_buffer_size;
        uint64_t parent = UNKNOWN_RECORD;
        uint64_t budget = MAX_INDEX_PARENT_BYTES;
        std::vector<uint8_t> bytes;
        for (const ntfs::DataRun& r : runs) {
            if (r.sparse || !v.ClustersInVolume(r.lcn, r.length)) continue;
            for (uint64_t done = 0; done < r.length && budget >= cb;) {
                const uint64_t n = std::min({r.length - done, READ_PIECE_BYTES / cb, budget / cb});
                if (n == 0 ||
                    !engine.ReadClusterBytes(static_cast<uint64_t>(r.lcn) + done, n, bytes))
                    break;
                const uint64_t p = IndexBufferParent(bytes, unit);
                if (p != UNKNOWN_RECORD) parent = p;
                done += n;
                budget -= n * cb;
            }
        }
        return parent;
    };

    BatchPlan plan;
    plan.first = range.first;
    plan.count = range.end - range.first;
    plan.batch_sectors = 8192;  // 4 MiB
    plan.lookahead = rs / 512 - 1;
    plan.device_sectors = std::max(readable, range.end);
    if (progress) {
        // Sector numbers of the volume, as the scope names them.
        progress->SetRange(static_cast<int64_t>(range.end));
        progress->SetPosition(static_cast<int64_t>(range.first));
        for (size_t c = 0; c < 3; ++c) progress->SetCounter(c, 0);
    }
    NtfsScanStats& st = lists.stats;
    const SectorReader read = [&](uint64_t first, uint32_t count, uint8_t* out) {
        return engine.Access().ReadSectors(v.disk_number, v.partition_start + first, count, out) !=
               0;
    };
    const auto count = [&](const ntfs::NtfsEntry& e, int64_t delta) {
        if (progress)
            progress->AddCounter(
                e.type == "d" ? ntfs_scan_counter::FOUND_FOLDERS : ntfs_scan_counter::LOST_FILES,
                delta);
    };
    std::vector<uint8_t> record(rs);
    // Records, hits and index buffers all come from the disk's bytes: together they are held
    // to what the range can hold.
    const uint64_t budget = ScanItemBudget((range.end - range.first) * 512);
    const auto kept = [&] {
        return found.size() + lists.found_data.size() + indx_sectors.size() +
               lists.extension_sectors.size();
    };
    const BatchStats bs = ReadInBatches(read, plan, running, [&](const SectorBatch& batch) {
        for (uint64_t s = batch.first; s < batch.first + batch.count; ++s) {
            if (kept() >= budget) {
                st.budget_reached = true;
                st.sectors += s - batch.first;
                st.next = s;
                return false;
            }
            const std::span<const uint8_t> sector = batch.Sector(s);
            if (std::memcmp(sector.data(), "FILE", 4) == 0) {
                ++st.records_seen;
                if (engine.SectorToRecord(s) >= 0) {
                    ++st.in_live_mft;
                    continue;
                }
                const size_t at = static_cast<size_t>(s - batch.first) * 512;
                if (at + rs <= batch.bytes.size()) {
                    std::memcpy(record.data(), batch.bytes.data() + at, rs);
                } else if (!ReadRecordAt(engine, s, record)) {
                    continue;  // the record runs past what can be read
                }
                LostRecord lost;
                switch (
                    RecogniseLostRecord(record, rs, s, max_records, &source, index_parent, lost)) {
                    case LostRecordVerdict::Accepted:
                        break;
                    case LostRecordVerdict::Extension:
                        ++st.extensions;
                        lists.extension_sectors.emplace(lost.entry.record_number, s);
                        continue;
                    case LostRecordVerdict::Corrupt:
                        ++st.corrupt;
                        continue;
                    case LostRecordVerdict::Nameless:
                        ++st.nameless;
                        continue;
                    case LostRecordVerdict::System:
                        ++st.system;
                        continue;
                    case LostRecordVerdict::NotRecord:
                        continue;
                }
                const uint64_t number = lost.entry.record_number;
                if (number != UNKNOWN_RECORD) {
                    const auto [it, fresh] = by_number.emplace(number, found.size());
                    if (!fresh) {
                        ++st.duplicates;
                        LostRecord& kept = found[it->second];
                        const bool newer =
                            lost.entry.sequence > kept.entry.sequence ||
                            (lost.entry.sequence == kept.entry.sequence && lost.lsn > kept.lsn);
                        if (newer) {
                            count(kept.entry, -1);
                            count(lost.entry, 1);
                            kept = std::move(lost);
                        }
                        continue;
                    }
                }
                count(lost.entry, 1);
                found.push_back(std::move(lost));
                continue;
            }
            if (std::memcmp(sector.data(), "INDX", 4) == 0) {
                indx_sectors.push_back(s);
                continue;
            }
            const int row = MatchSignature(sector);
            if (row > 0) {
                lists.found_data.push_back(
                    MakeFoundDataItem(row, sector, s, range.prefix, range.default_size));
                if (progress) progress->AddCounter(ntfs_scan_counter::FOUND_DATA);
            }
        }
        st.sectors += batch.count;
        if (progress) progress->SetPosition(static_cast<int64_t>(batch.first + batch.count));
        return true;
    });
    lists.cluster_bytes = OldClusterBytes(found, indx_sectors, v.ClusterBytes());
    st.unreadable = bs.unreadable;
    if (!st.budget_reached) st.next = bs.next;
    st.stopped = bs.stopped && !st.budget_reached;
    for (LostRecord& r : found) {
        auto& list = r.entry.type == "d" ? lists.lost_folders : lists.lost_files;
        list.push_back(std::move(r.entry));
    }
}

}  // namespace scan
