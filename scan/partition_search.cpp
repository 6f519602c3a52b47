/*
 * Finds the volumes a disk still holds, first from its partition tables and then by probing the
 * sectors where partitioning tools put boot sectors. Run resets the counters and calls TablePass
 * before ProbePass, so a row named by a table takes its start sector first. Every row passes
 * through AddRow, which keeps one row per start sector in m_starts and m_rows. Offer and
 * OfferBackup each turn one sector into a row; the backup form moves the row to the volume's
 * computed start and prefers the boot sector found at that start. All reads go through Read, which
 * keeps them inside the disk and counts them.
 */
#include "scan/partition_search.h"

#include <algorithm>

#include "format/partition_table.h"
#include "scan/volume_recognise.h"

namespace scan {

namespace {

// A track of 63 sectors: the second probe series sits one track past each cylinder boundary.
constexpr uint64_t TRACK = 63;
constexpr uint64_t ALIGNMENT = 2048;  // 1 MiB
// Probes whose sectors lie at most this far apart are read together: 32 KiB more in one
// request costs less than a second request.
constexpr uint64_t MERGE_GAP = 64;
// A merged group never spans more than this many sectors, which keeps the count passed to Read
// well inside uint32_t.
constexpr uint64_t MAX_GROUP = 2048;
// Around each probe P: P - 1 (an NTFS backup ending the volume before), P, and P + 6 (a
// FAT32 backup).
constexpr uint64_t FAT32_BACKUP = 6;
// The window read around each probe runs from P - 1 up to, but not including, P + 7, so both
// backups fall inside it.
constexpr uint64_t WINDOW_BEFORE = 1;
constexpr uint64_t WINDOW_AFTER = FAT32_BACKUP + 1;

// The first value of base + k x step above x (k >= 0).
uint64_t NextOf(uint64_t base, uint64_t step, uint64_t x) {
    // A base above x is itself the answer; otherwise k is the smallest index past x. Example: base
    // 63, step 16065, x 100 gives k = 1 and 16128. A result beyond 64 bits becomes UINT64_MAX,
    // which callers read as past the end.
    if (x < base) return base;
    const uint64_t k = (x - base) / step + 1;
    if (k > (UINT64_MAX - base) / step) return UINT64_MAX;
    return base + k * step;
}

}  // namespace

uint64_t CylinderSectors(uint64_t disk_sectors) {
    // The disk size in MiB decides the geometry: above 8601 it is 16065 sectors, otherwise 15120.
    return disk_sectors * 512 / 1048576 > 8601 ? 16065 : 15120;
}

uint64_t NextProbe(uint64_t disk_sectors, uint64_t after, bool first) {
    // The first probe is sector 0; an empty disk has none.
    if (first) return disk_sectors > 0 ? 0 : UINT64_MAX;
    const uint64_t c = CylinderSectors(disk_sectors);
    // The smallest position of the three series above after. Example on a disk above 8601 MB:
    // after 0 gives min(16065, 63, 2048) = 63, and after 63 gives min(16065, 16128, 2048) = 2048.
    // A position shared by two series comes out once.
    const uint64_t next =
        std::min({NextOf(0, c, after), NextOf(TRACK, c, after), NextOf(0, ALIGNMENT, after)});
    return next < disk_sectors ? next : UINT64_MAX;
}

CPartitionSearch::CPartitionSearch(SectorReader read, PartitionSearchOptions options)
    : m_read(std::move(read)), m_options(options) {}

std::vector<VolumeCandidate> CPartitionSearch::Candidates() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
}

bool CPartitionSearch::Read(uint64_t first, uint32_t count, uint8_t* out) {
    // Refuses empty reads, starts past the end and runs that would cross the disk's end; the check
    // is a subtraction, so first + count cannot overflow. m_reads counts only the reads that reach
    // the reader.
    if (count == 0 || first >= m_options.disk_sectors || m_options.disk_sectors - first < count) {
        return false;
    }
    ++m_reads;
    return m_read(first, count, out);
}

bool CPartitionSearch::AddRow(const VolumeCandidate& row, const CandidateSink& on_row) {
    if (row.start_sector >= m_options.disk_sectors) return false;
    {
        std::lock_guard lock(m_mutex);
        // A start sector already taken drops the row, whichever pass offered it first.
        if (!m_starts.insert(row.start_sector).second) return false;
        m_rows.push_back(row);
    }
    // on_row runs after the lock is released, so it may call Candidates without deadlocking on the
    // non-recursive mutex.
    if (on_row) on_row(row);
    return true;
}

void CPartitionSearch::Offer(std::span<const uint8_t> bytes, uint64_t at,
                             const CandidateSink& on_row) {
    // Skips the parse when a row already starts here, for example a table volume met again by the
    // probes.
    if (m_starts.count(at)) return;
    if (std::optional<VolumeCandidate> row = CandidateFromBootSector(bytes, at)) {
        AddRow(*row, on_row);
    }
}

void CPartitionSearch::OfferBackup(std::span<const uint8_t> bytes, uint64_t at, CandidateFs fs,
                                   const CandidateSink& on_row) {
    std::optional<VolumeCandidate> row = CandidateFromBootSector(bytes, at);
    // A sector that is not a boot sector of the expected file system is no backup of it.
    if (!row || row->fs != fs) return;
    const std::optional<uint64_t> start = BackupVolumeStart(*row, at);
    if (!start || m_starts.count(*start)) return;
    // The volume's own boot sector, when it is still there, is the better source.
    std::vector<uint8_t> first(512);
    if (Read(*start, 1, first.data())) {
        if (std::optional<VolumeCandidate> own = CandidateFromBootSector(first, *start);
            own && own->fs == fs) {
            AddRow(*own, on_row);
            return;
        }
    }
    // Without a readable boot sector of its own, the backup's row is moved to the computed start,
    // keeps its length and is flagged as coming from the backup.
    const uint64_t total = row->TotalSectors();
    row->start_sector = *start;
    row->end_sector = *start + total;
    row->from_backup = true;
    AddRow(*row, on_row);
}

void CPartitionSearch::TablePass(const CandidateSink& on_row) {
    std::vector<uint8_t> mbr(512);
    // Without sector 0 no table can be walked, and the pass yields nothing.
    if (!Read(0, 1, mbr.data())) return;
    const auto read_sector = [this](uint64_t sector, std::span<uint8_t> buffer) {
        return buffer.size() >= 512 && Read(sector, 1, buffer.data());
    };
    const std::vector<format::PartitionEntry> entries =
        format::WalkPartitionTable(mbr, m_options.disk_sectors, read_sector);
    std::vector<uint8_t> sector(512);
    // An entry whose first sector parses is offered as is; otherwise both of its possible backups
    // are tried, each read into the same buffer.
    for (const format::PartitionEntry& e : entries) {
        if (Read(e.start_sector, 1, sector.data()) &&
            CandidateFromBootSector(sector, e.start_sector)) {
            Offer(sector, e.start_sector, on_row);
            continue;
        }
        // The first sector is gone: the backups the volume keeps.
        const uint64_t last = e.start_sector + e.sector_count - 1;
        if (e.sector_count > 1 && Read(last, 1, sector.data())) {
            OfferBackup(sector, last, CandidateFs::Ntfs, on_row);
        }
        if (Read(e.start_sector + FAT32_BACKUP, 1, sector.data())) {
            OfferBackup(sector, e.start_sector + FAT32_BACKUP, CandidateFs::Fat32, on_row);
        }
    }
}

void CPartitionSearch::ProbePass(disk::ProgressSink* sink, const disk::ContinueFlag* running,
                                 const CandidateSink& on_row) {
    const uint64_t disk = m_options.disk_sectors;
    std::vector<uint8_t> buffer;
    std::vector<uint64_t> group;
    uint64_t probe = NextProbe(disk, 0, true);
    while (probe != UINT64_MAX) {
        if (running && !running->load()) return;
        // Probes close together are read with one request.
        group.clear();
        // A group starts at its first probe's window. It grows while the next probe's window
        // begins within MERGE_GAP sectors of the group's end and the whole group stays within
        // MAX_GROUP. Example: probes 0 and 63 give windows 0..7 and 62..70; since 62 <= 7 + 64,
        // one read of 70 sectors covers both, while 2048 starts a new group at 2047.
        const uint64_t group_first = probe >= WINDOW_BEFORE ? probe - WINDOW_BEFORE : 0;
        uint64_t group_end = std::min(disk, probe + WINDOW_AFTER);
        group.push_back(probe);
        probe = NextProbe(disk, probe, false);
        while (probe != UINT64_MAX && probe - WINDOW_BEFORE <= group_end + MERGE_GAP &&
               probe + WINDOW_AFTER - group_first <= MAX_GROUP) {
            group.push_back(probe);
            group_end = std::min(disk, probe + WINDOW_AFTER);
            probe = NextProbe(disk, probe, false);
        }
        const uint64_t count = group_end - group_first;
        buffer.assign(count * 512, 0);
        std::vector<bool> readable(count, true);
        // A failed group read falls back to single sectors and marks each sector that fails, so
        // its bytes are never offered.
        if (!Read(group_first, static_cast<uint32_t>(count), buffer.data())) {
            // One sector at a time, so a bad sector costs only itself.
            for (uint64_t i = 0; i < count; ++i) {
                readable[i] = Read(group_first + i, 1, buffer.data() + i * 512);
            }
        }
        auto sector = [&](uint64_t s) -> std::span<const uint8_t> {
            // A sector outside the group, or one that is unreadable, comes back empty, which skips
            // that check; P + 6 is cut off this way when the disk ends first.
            if (s < group_first || s >= group_end || !readable[s - group_first]) return {};
            return std::span<const uint8_t>(buffer).subspan((s - group_first) * 512, 512);
        };
        for (uint64_t p : group) {
            ++m_probes;
            if (p >= 1) {
                if (auto b = sector(p - 1); !b.empty())
                    OfferBackup(b, p - 1, CandidateFs::Ntfs, on_row);
            }
            if (auto b = sector(p); !b.empty()) Offer(b, p, on_row);
            if (auto b = sector(p + FAT32_BACKUP); !b.empty()) {
                OfferBackup(b, p + FAT32_BACKUP, CandidateFs::Fat32, on_row);
            }
        }
        if (sink) sink->SetPosition(static_cast<int64_t>(group.back()));
    }
    // The last volume's NTFS backup lies in the disk's last sector.
    std::vector<uint8_t> last(512);
    // Read apart from the probe windows, because a volume ending at the disk's end has no probe
    // just past it.
    if (disk > 0 && Read(disk - 1, 1, last.data())) {
        OfferBackup(last, disk - 1, CandidateFs::Ntfs, on_row);
    }
    if (sink) sink->SetPosition(static_cast<int64_t>(disk));
}

void CPartitionSearch::Run(disk::ProgressSink* sink, const disk::ContinueFlag* running,
                           const CandidateSink& on_row) {
    m_probes = 0;
    m_reads = 0;
    if (sink) {
        sink->SetRange(static_cast<int64_t>(m_options.disk_sectors));
        sink->SetPosition(0);
    }
    TablePass(on_row);
    // With probing off, only the tables' volumes are listed.
    if (m_options.probe) ProbePass(sink, running, on_row);
}

}  // namespace scan
