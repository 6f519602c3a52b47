/*
 * Writes NTFS records found on a disk out as host files and folders. SaveNtfsSelection sends each
 * selected row down one path: a stream row to SaveNtfsStream, a folder row to SaveFolderInner, a
 * lost file to SaveLostFile, and any other row to SaveNtfsFile. SaveFolderInner walks a folder's
 * children recursively, and every file or stream ends in SaveData. SaveData opens the target after
 * the collision decision and hands the bytes to WriteStream. WriteStream copies resident bytes
 * directly or follows the data runs, marking holes and recording SaveProblem entries in the shared
 * context. Loops check Running between steps, so a cancel stops at the next chunk or unit and the
 * file being written is not counted.
 */
#include "ntfs/ntfs_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "disk/disk_access.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

// Size of each read and write for uncompressed streams and lost files. WriteStream raises it to
// one cluster when a cluster is larger.
constexpr uint64_t CHUNK_BYTES = 1u << 20;

// Keeps whole seconds and drops the nanoseconds. It returns nullopt when NtfsTimeToUnix rejects
// the value, so SetRecoveredFileTimes gets no time for that field.
std::optional<std::time_t> UnixTime(uint64_t ntfs_time) {
    int64_t s = 0;
    uint32_t ns = 0;
    if (!NtfsTimeToUnix(ntfs_time, s, ns)) return std::nullopt;
    return static_cast<std::time_t>(s);
}

// What Windows shows as a file's times lives in $STANDARD_INFORMATION; $FILE_NAME's copy
// is older. The first that is set wins.
const NtfsTimes& ShownTimes(const NtfsFileItem& item) {
    // Only the modification field decides, and the whole set comes from one source, so creation
    // and modification are never mixed from two attributes.
    return item.std_times.modification ? item.std_times : item.times;
}

// Steps back from cut to the start of a UTF-8 character.
size_t CharacterStart(const std::string& text, size_t cut) {
    // Continuation bytes have the top bits 10. If cut lands on the second byte of a two-byte
    // character at index 5, it steps back to 4, so resize drops the whole character. A cut of 0,
    // or one at or past the end, comes back unchanged.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

}  // namespace

// What WriteStream reads: a record's unnamed data or one of its named streams.
struct StreamData {
    // Used only in the text of the size-corruption error.
    uint64_t record = 0;
    uint64_t size = 0;          // what is written (bounded by what the runs hold)
    uint64_t claimed_size = 0;  // what the record claims
    // Bytes from here up to size are written as a hole of zeros, not read from the runs.
    uint64_t initialized_size = 0;
    bool resident = false;
    // Both pointers point into the NtfsFileItem or NtfsStream it was built from, so a StreamData
    // must not outlive that item.
    const std::vector<uint8_t>* resident_data = nullptr;
    const std::vector<DataRun>* runs = nullptr;
    uint32_t compression_unit = 0;  // clusters per unit; 0 when not compressed
    bool encrypted = false;

    // compression_unit is zeroed unless the item is compressed, so WriteStream picks its branch
    // from that one field.
    static StreamData Unnamed(const NtfsFileItem& item) {
        return {item.record_number,     item.data_size,
                item.claimed_data_size, item.initialized_size,
                item.resident != 0,     &item.resident_data,
                &item.data_runs,        item.compressed ? item.compression_unit : 0,
                item.encrypted};
    }
    // Same mapping for a named stream; record is the owning file's.
    static StreamData Named(const NtfsFileItem& item, const NtfsStream& stream) {
        return {item.record_number,  stream.size,
                stream.claimed_size, stream.initialized_size,
                stream.resident,     &stream.resident_data,
                &stream.runs,        stream.compressed ? stream.compression_unit : 0,
                stream.encrypted};
    }
};

// Were the limit 100, a head of 90 and a tail of 30 give tail_room = max(50, 10) = 50: the tail
// stays 30 and the head is cut to 70. A head of 40 and a tail of 80 give max(50, 60) = 60: the
// tail is cut to 60 and the head keeps 40.
std::string StreamFileName(const std::string& file_name, const std::string& stream) {
    std::string head = disk::SafeFileName(file_name);
    // The separator counts toward the tail's length and sits at index 0, so a cut never removes
    // it.
    std::string tail = STREAM_SEPARATOR + disk::SafeFileName(stream);
    // SafeFileName's own limit, which leaves room for a collision suffix.
    const size_t limit = disk::SAFE_NAME_MAX - 12;
    if (head.size() + tail.size() > limit) {
        // The file's part gives way first: the stream's part keeps what the file's name
        // leaves, and at least half.
        const size_t tail_room = std::max(limit / 2, limit - std::min(head.size(), limit));
        if (tail.size() > tail_room) tail.resize(CharacterStart(tail, tail_room));
        // tail is at most tail_room, which is at most limit, so the subtraction cannot wrap.
        // CharacterStart may step back a few more bytes, leaving the name under the limit, never
        // over.
        head.resize(CharacterStart(head, limit - tail.size()));
    }
    return head + tail;
}

// Describes the item about to be written for the collision decision. Its modification time is
// formatted through a FoundItem marked as NTFS origin.
disk::CollisionQuestion CNtfsSaver::Question(const NtfsFileItem& item, uint64_t size) const {
    disk::CollisionQuestion q;
    q.new_size = size;
    q.new_is_folder = item.IsFolder();
    disk::FoundItem shown;
    shown.Origin = disk::ItemOrigin::Ntfs;
    shown.Modified = NtfsItemTime(ShownTimes(item).modification);
    q.new_modified = disk::ModifiedText(shown);
    return q;
}

// An existing directory succeeds at once. Otherwise the whole chain is created, and a failure is
// noted with the path and the system's message.
bool CNtfsSaver::EnsureFolder(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        m_ctx.state.NoteError(disk::STR_SAVE_FOLDER_FAILED, path + ": " + ec.message());
        return false;
    }
    return true;
}

// Two passes: the first collects the records of whole-file rows, and the second saves.
void CNtfsSaver::SaveNtfsSelection(const std::vector<disk::FoundItem>& rows) {
    // A file's row saves its streams too: a selected stream row of the same file adds none.
    std::unordered_set<uint64_t> files;
    // Lost-file rows are saved by sector, without streams, so their record does not cover a stream
    // row.
    for (const auto& row : rows)
        if (row.Stream.empty() && !row.IsFolder() && row.Status != disk::ItemStatus::LostFile)
            files.insert(row.Record);
    for (const auto& row : rows) {
        if (!Running()) break;
        const uint64_t record = row.Record;
        const bool live = !row.IsDeleted();
        if (!row.Stream.empty()) {
            // A lone stream row is saved in the destination as the file's name joined to the
            // stream's name. It is skipped in deleted-only mode when its file is live.
            if (!files.count(record) && !(m_ctx.deleted_only && live))
                SaveNtfsStream(record, m_ctx.destination, row.Name, row.Stream);
        } else if (row.IsFolder()) {
            std::string path = disk::JoinSafe(m_ctx.destination, row.Name);
            // A live folder in deleted-only mode is not created here. SaveData's EnsureFolder
            // makes the path only when a deleted file below it is actually written.
            if (m_ctx.deleted_only && live) {
                SaveNtfsFolder(record, path);  // made only if it holds something deleted
                continue;
            }
            // path is passed by reference and may be renamed by the collision decision, so the
            // contents go into the final path. 0 skips the whole folder.
            if (CreateNtfsFolder(record, path) == 1) SaveNtfsFolder(record, path);
        } else if (row.Status == disk::ItemStatus::LostFile) {
            SaveLostFile(row);
        } else if (!(m_ctx.deleted_only && live)) {
            SaveNtfsFile(record, m_ctx.destination, row.Name);
        }
    }
}

// A record that does not parse gives 0, so that folder and everything below it are skipped.
int CNtfsSaver::CreateNtfsFolder(uint64_t record, std::string& path) {
    NtfsFileItem item;
    if (m_engine.ReadRecord(record, item) != RecordOutcome::Parsed) return 0;
    return CreateItemFolder(item, path);
}

int CNtfsSaver::CreateItemFolder(const NtfsFileItem& item, std::string& path) {
    return disk::CreateSaveFolder(m_ctx.state, Question(item, item.data_size), path);
}

void CNtfsSaver::SaveNtfsFolder(uint64_t record, const std::string& path) {
    NtfsFileItem folder;
    if (m_engine.ReadRecord(record, folder) != RecordOutcome::Parsed) return;
    // Seeded with the starting folder, so a child that lists it back is refused as a cycle.
    std::unordered_set<uint64_t> entered{record};
    SaveFolderInner(folder, path, entered, 0);
}

void CNtfsSaver::SaveFolderInner(const NtfsFileItem& folder, const std::string& path,
                                 std::unordered_set<uint64_t>& entered, int depth) {
    // Folders deeper than MAX_FOLDER_DEPTH are not saved, and nothing is reported for them.
    if (depth >= MAX_FOLDER_DEPTH) return;
    if (m_ctx.state.progress) m_ctx.state.progress->SetText(path);
    std::vector<FolderChild> children;
    // Live children come first. Their record numbers go to CollectDeletedChildren as listed, and
    // it appends to the same vector.
    m_engine.CollectLiveChildren(folder, "", children, m_ctx.state.running);
    std::vector<uint64_t> listed;
    for (const auto& c : children) listed.push_back(c.item.record_number);
    m_engine.CollectDeletedChildren(folder, "", listed, children, m_ctx.state.running);
    for (const FolderChild& child : children) {
        if (!Running()) return;
        const uint64_t rec = child.item.record_number;
        const bool live = !child.item.deleted;
        if (!child.item.IsFolder()) {
            // Files are saved by record number through SaveNtfsFile, which reads the record again
            // rather than using child.item.
            if (!(m_ctx.deleted_only && live)) SaveNtfsFile(rec, path, child.row.Name);
            continue;
        }
        // Each folder is entered once per save: one inside itself, or one that a damaged
        // index lists under several parents, would otherwise be saved without end or over
        // and over.
        if (!entered.insert(rec).second) {
            // Counted in the engine's report. The repeated folder and its contents are not saved
            // again.
            ++m_engine.Report().cycles_refused;
            continue;
        }
        std::string sub = disk::JoinSafe(path, child.row.Name);
        if (!(m_ctx.deleted_only && live)) {
            // The parent is ensured before the child folder is made, and a skip decision drops the
            // child's whole subtree. In deleted-only mode a live folder passes here without being
            // made: sub stays the joined name and is created later only if something below it is
            // written.
            if (!EnsureFolder(path) || CreateNtfsFolder(rec, sub) != 1) continue;
        }
        SaveFolderInner(child.item, sub, entered, depth + 1);
    }
}

int CNtfsSaver::SaveNtfsFile(uint64_t record, const std::string& folder, const std::string& name) {
    // Checked before the record is read, so a cancel costs no disk access.
    if (!Running()) return 0;
    NtfsFileItem item;
    if (m_engine.ReadRecord(record, item) != RecordOutcome::Parsed) return 0;
    return SaveFileItem(item, folder, name);
}

int CNtfsSaver::SaveFileItem(const NtfsFileItem& item, const std::string& folder,
                             const std::string& name) {
    std::string target;
    // SaveData fills target only once the target is open, and it is the path after any collision
    // rename.
    const int saved = SaveData(item, StreamData::Unnamed(item), folder, name, target);
    // An empty target means the file was skipped or failed before opening, and its streams are not
    // saved either. If the write itself failed, saved is 0 but the streams are still attempted.
    if (target.empty()) return saved;
    // The streams go beside the file as it was saved (under its new name after a collision),
    // each through its own collision decision.
    if (!item.IsFolder())
        for (const NtfsStream& stream : item.streams) SaveStream(item, stream, target);
    return saved;
}

int CNtfsSaver::SaveNtfsStream(uint64_t record, const std::string& folder, const std::string& name,
                               const std::string& stream) {
    if (!Running()) return 0;
    NtfsFileItem item;
    if (m_engine.ReadRecord(record, item) != RecordOutcome::Parsed) return 0;
    for (const NtfsStream& s : item.streams)
        if (s.name == stream) return SaveStream(item, s, disk::JoinSafe(folder, name));
    // No stream of that name: nothing is written.
    return 0;
}

int CNtfsSaver::SaveStream(const NtfsFileItem& item, const NtfsStream& stream,
                           const std::string& file_target) {
    // Splits at the last '/'. For example, "out/a/report.txt" gives the folder "out/a" and the
    // name "report.txt". Without a slash, the folder is empty.
    const size_t slash = file_target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file_target.substr(0, slash);
    const std::string file_name = file_target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string target;
    // The returned target is discarded, since a stream has no streams of its own.
    return SaveData(item, StreamData::Named(item, stream), folder,
                    StreamFileName(file_name, stream.name), target);
}

int CNtfsSaver::SaveData(const NtfsFileItem& item, const StreamData& data,
                         const std::string& folder, const std::string& file_name,
                         std::string& target) {
    // Cleared first, so every early return leaves the caller with an empty target.
    target.clear();
    if (!Running()) return 0;
    if (!EnsureFolder(folder)) return 0;
    std::string path = disk::JoinSafe(folder, file_name);
    if (m_ctx.state.progress) m_ctx.state.progress->SetText(path);
    disk::RecoveredFile file;
    // Anything but 1 is a skip or a failure. On success, path may have been changed to the name
    // the collision decision chose.
    if (disk::OpenSaveTarget(m_ctx.state, Question(item, data.size), path, file) != 1) return 0;
    target = path;
    const bool written = WriteStream(data, file);
    // Cancelled: the file is dropped (the destructor deletes it) and does not count as saved.
    if (written && !Running()) return 0;
    // Finish gets data.size, the size bounded by the runs, not the size the record claims.
    if (!written || !file.Finish(data.size)) {
        m_ctx.state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
        file.Abort();
        return 0;
    }
    const NtfsTimes& t = ShownTimes(item);
    // Creation and modification times come from ShownTimes. A time that does not convert is passed
    // as nullopt.
    disk::SetRecoveredFileTimes(path, UnixTime(t.creation), UnixTime(t.modification));
    // Counted only after the data, Finish and times are done.
    ++m_ctx.state.saved_files;
    return 1;
}

// Writes the unnamed stream into a file the caller opened, with no folder, collision decision or
// saved-file count.
bool CNtfsSaver::WriteData(const NtfsFileItem& item, disk::RecoveredFile& file) {
    return WriteStream(StreamData::Unnamed(item), file);
}

bool CNtfsSaver::WriteStream(const StreamData& data, disk::RecoveredFile& file) {
    const uint64_t size = data.size;
    const std::string& target = file.Path();
    if (data.resident) {
        // Resident bytes are written at offset 0, cut to size. This path marks no holes, sets no
        // progress and records no problems.
        const uint64_t n = std::min<uint64_t>(data.resident_data->size(), size);
        return file.WriteAt(0, std::span<const uint8_t>(data.resident_data->data(), n));
    }
    // Encrypted data is written as stored, and the problem covers the whole size.
    if (data.encrypted) m_ctx.problems.push_back({SaveProblem::Kind::Encrypted, target, size});
    // The shortfall is recorded as a problem of the file and also noted as an error of the save,
    // so it shows in both places.
    if (data.claimed_size > size) {
        // The record claims more than its runs can hold: the file gets what they hold and
        // the save says so, as a problem of the file and an error of the save.
        m_ctx.problems.push_back(
            {SaveProblem::Kind::SizeBeyondRuns, target, data.claimed_size - size});
        m_ctx.state.NoteError(disk::STR_SAVE_DISK_CORRUPT,
                              target + ": record " + std::to_string(data.record) + " claims " +
                                  std::to_string(data.claimed_size) + " bytes; its runs hold " +
                                  std::to_string(size));
    }
    const NtfsVolume& vol = m_engine.Volume();
    const uint64_t cb = vol.ClusterBytes();
    // Bytes past the initialized size read as zeros: a hole.
    const uint64_t init = std::min(data.initialized_size, size);
    // For example, size 10000 with initialized 4096 marks 4096..10000 as a hole, and no run is
    // read past 4096.
    if (init < size) file.MarkHole(init, size - init);
    const auto& runs = *data.runs;
    disk::ProgressSink* progress = m_ctx.state.progress;
    if (progress) {
        progress->SetRange(static_cast<int64_t>(size));
        progress->SetPosition(0);
    }
    // mapped_end is the byte end of the last run, so runs are expected in VCN order. It stays 0
    // when there are no runs or when the product would overflow.
    uint64_t mapped_end = 0;
    if (!runs.empty() && runs.back().vcn <= UINT64_MAX / cb &&
        runs.back().vcn + runs.back().length <= UINT64_MAX / cb)
        mapped_end = (runs.back().vcn + runs.back().length) * cb;
    // With 4096-byte clusters and runs ending at cluster 10, mapped_end is 40960. An init of 50000
    // then reports 9040 bytes missing.
    if (mapped_end < init)
        m_ctx.problems.push_back({SaveProblem::Kind::MissingRuns, target, init - mapped_end});
    uint64_t unreadable = 0;
    uint64_t outside = 0;
    uint64_t damaged_units = 0;

    if (data.compression_unit > 0) {
        // Unit by unit: a unit whose clusters are all on disk is stored as it is, a unit
        // with none is sparse, a unit with some holds LZNT1 data. The walk follows the runs:
        // units inside a sparse run, a gap or a run outside the volume are passed over in
        // one step, however many the run claims.
        const uint64_t unit_clusters = data.compression_unit;
        // For example, 16 clusters of 4096 bytes give a unit of 65536 bytes.
        const uint64_t unit_bytes = unit_clusters * cb;
        std::vector<uint8_t> source(unit_bytes);
        std::vector<uint8_t> unit(unit_bytes);
        // Rounds up, so an init of 100000 needs 2 units and the last one is partly used.
        const uint64_t units = (init + unit_bytes - 1) / unit_bytes;
        auto it = runs.begin();
        uint64_t u = 0;
        while (u < units) {
            if (!Running()) return true;
            const uint64_t first = u * unit_clusters;
            const uint64_t last = first + unit_clusters;
            const uint64_t offset = u * unit_bytes;
            while (it != runs.end() && it->vcn + it->length <= first) ++it;
            // The loop before this line skips runs that end before this unit; none left means the
            // rest is unmapped.
            if (it == runs.end()) break;  // no run maps the rest (reported as missing)
            const bool outside_run = !it->sparse && !vol.ClustersInVolume(it->lcn, it->length);
            if (it->vcn > first || it->sparse || outside_run) {
                // For a gap, the empty part ends where this run starts. For a sparse or outside
                // run, it ends at the run's end.
                const uint64_t empty_end = it->vcn > first ? it->vcn : it->vcn + it->length;
                // Rounds down, so a unit only partly covered by the empty part goes through the
                // per-unit path. For example, with 16-cluster units, a sparse run over clusters
                // 0..39 makes units 0 and 1 holes, and unit 2 is counted cluster by cluster.
                const uint64_t next = std::min(units, empty_end / unit_clusters);
                // next equal to u means the empty part ends inside this unit, so this unit falls
                // through to the count below.
                if (next > u) {
                    const uint64_t to = std::min(init, next * unit_bytes);
                    // Only a run lying outside the volume counts as outside. A gap before a run
                    // does not.
                    if (outside_run && it->vcn <= first) outside += to - offset;
                    file.MarkHole(offset, to - offset);
                    u = next;
                    continue;
                }
            }
            // The last unit is cut at init, so the write does not run past the initialized size.
            const uint64_t length = std::min(unit_bytes, init - offset);
            uint64_t stored = 0;
            // Counts the non-sparse clusters of this unit across every run that touches it.
            // Clusters outside the volume are counted as stored and also as outside bytes.
            for (auto r = it; r != runs.end() && r->vcn < last; ++r) {
                if (r->sparse) continue;
                const uint64_t a = std::max(first, r->vcn);
                const uint64_t b = std::min(last, r->vcn + r->length);
                if (!vol.ClustersInVolume(r->lcn, r->length)) outside += (b - a) * cb;
                stored += b - a;
            }
            ++u;
            // A unit with no stored cluster is sparse and becomes a hole.
            if (stored == 0) {
                file.MarkHole(offset, length);
                continue;
            }
            // Reads the stored clusters from the unit's first VCN. Bytes that cannot be read add
            // to unreadable.
            m_engine.ReadStream(runs, first * cb, stored * cb, source.data(), &unreadable);
            bool ok = true;
            // DecompressRun is given the stored and total cluster counts. A false ok counts the
            // unit as damaged, but its output is still written.
            DecompressRun(unit, std::span<const uint8_t>(source.data(), stored * cb), stored,
                          unit_clusters, static_cast<uint32_t>(cb), &ok);
            if (!ok) ++damaged_units;
            // A write error stops the file. SaveData then reports it and aborts.
            if (!file.WriteAt(offset, std::span<const uint8_t>(unit.data(), length))) return false;
            if (progress) progress->SetPosition(static_cast<int64_t>(offset + length));
        }
    } else {
        // A cluster larger than CHUNK_BYTES makes each chunk one cluster.
        const uint64_t chunk = std::max<uint64_t>(CHUNK_BYTES, cb);
        std::vector<uint8_t> buffer(chunk);
        for (const DataRun& r : runs) {
            if (!Running()) return true;
            // A run whose byte range would overflow stops the walk, and neither it nor any later
            // run is written.
            if (r.vcn > UINT64_MAX / cb || r.length > (UINT64_MAX - r.vcn * cb) / cb) break;
            const uint64_t from = r.vcn * cb;
            // Clamped to init: bytes past it were already marked as a hole, and a run lying wholly
            // past it is skipped on the next line.
            const uint64_t to = std::min(from + r.length * cb, init);
            if (from >= to) continue;
            if (r.sparse) {
                file.MarkHole(from, to - from);
                continue;
            }
            if (!vol.ClustersInVolume(r.lcn, r.length)) {
                // Not followed: read as zeros and reported.
                outside += to - from;
                // The run's range is not followed: it becomes a hole and is reported as outside.
                file.MarkHole(from, to - from);
                continue;
            }
            for (uint64_t at = from; at < to; at += chunk) {
                // Cancelling returns true, leaving the drop to SaveData's cancel check rather than
                // its error path.
                if (!Running()) return true;
                const uint64_t n = std::min(chunk, to - at);
                // ReadStream gets the whole run list and a virtual offset, so each chunk is mapped
                // through the runs again.
                m_engine.ReadStream(runs, at, n, buffer.data(), &unreadable);
                if (!file.WriteAt(at, std::span<const uint8_t>(buffer.data(), n))) return false;
                if (progress) progress->SetPosition(static_cast<int64_t>(at + n));
            }
        }
    }
    if (outside) {
        ++m_engine.Report().runs_outside_volume;
        // One problem per file per kind, with the bytes summed. The engine's count goes up once
        // per file.
        m_ctx.problems.push_back({SaveProblem::Kind::RunOutsideVolume, target, outside});
    }
    if (unreadable)
        m_ctx.problems.push_back({SaveProblem::Kind::UnreadableData, target, unreadable});
    if (damaged_units)
        m_ctx.problems.push_back({SaveProblem::Kind::DamagedCompression, target,
                                  damaged_units * data.compression_unit * cb});
    // Ends the bar at the full size even when holes or skipped runs were never written.
    if (progress) progress->SetPosition(static_cast<int64_t>(size));
    return true;
}

// Copies bytes straight from the row's sectors, without reading an MFT record. No times are set on
// the result.
int CNtfsSaver::SaveLostFile(const disk::FoundItem& row) {
    if (!Running()) return 0;
    std::string target = disk::JoinSafe(m_ctx.destination, row.Name);
    if (m_ctx.state.progress) m_ctx.state.progress->SetText(target);
    const uint64_t size = row.Size;
    disk::CollisionQuestion q;
    q.new_size = size;
    q.new_modified = disk::ModifiedText(row);
    disk::RecoveredFile file;
    if (disk::OpenSaveTarget(m_ctx.state, q, target, file) != 1) return 0;
    const uint64_t first = row.EntrySector;
    const NtfsVolume& vol = m_engine.Volume();
    std::vector<uint8_t> buffer(CHUNK_BYTES);
    for (uint64_t at = 0; at < size; at += CHUNK_BYTES) {
        // Returning without Finish leaves the file to be dropped, and it is not counted.
        if (!Running()) return 0;  // a cancelled file is dropped
        const uint64_t n = std::min<uint64_t>(CHUNK_BYTES, size - at);
        // Rounds up to whole sectors. Only n bytes of the final sector are written.
        const uint64_t sectors = (n + disk::SECTOR_SIZE - 1) / disk::SECTOR_SIZE;
        // EntrySector is relative to the partition, so partition_start is added. at / SECTOR_SIZE
        // steps through the file.
        const uint64_t sector = vol.partition_start + first + at / disk::SECTOR_SIZE;
        // The whole chunk is read first. Only when that read fails is it read again one sector at
        // a time.
        if (!m_engine.Access().ReadSectors(vol.disk_number, sector, static_cast<uint32_t>(sectors),
                                           buffer.data())) {
            // One sector at a time; a sector that cannot be read counts as zeros.
            for (uint64_t s = 0; s < sectors; ++s) {
                uint8_t* p = buffer.data() + s * disk::SECTOR_SIZE;
                if (!m_engine.Access().ReadSectors(vol.disk_number, sector + s, 1, p))
                    std::memset(p, 0, disk::SECTOR_SIZE);
            }
        }
        if (!file.WriteAt(at, std::span<const uint8_t>(buffer.data(), n))) {
            m_ctx.state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
            return 0;
        }
    }
    if (!file.Finish(size)) {
        m_ctx.state.NoteError(disk::STR_SAVE_FILE_FAILED, file.Error());
        return 0;
    }
    // Counted only after Finish succeeds.
    ++m_ctx.state.saved_files;
    return 1;
}

}  // namespace ntfs
