#include "ntfs/ntfs_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "disk/disk_access.h"
#include "ntfs/lznt1.h"
#include "ntfs/mft_record_layout.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_name.h"

namespace ntfs {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t CHUNK_BYTES = 1u << 20;
constexpr size_t MAX_COMPONENT_BYTES = 255;

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool WriteAll(int fd, const uint8_t* data, uint64_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, std::min<uint64_t>(size, 1u << 30),
                                   static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

void RestoreTimes(int fd, const NtfsFileItem& item) {
    const NtfsTimes& t = item.std_times.modification ? item.std_times : item.times;
    struct timespec times[2];
    int64_t s = 0;
    uint32_t ns = 0;
    if (!NtfsTimeToUnix(t.modification, s, ns)) return;
    times[1] = {static_cast<time_t>(s), static_cast<long>(ns)};
    if (NtfsTimeToUnix(t.access, s, ns)) {
        times[0] = {static_cast<time_t>(s), static_cast<long>(ns)};
    } else {
        times[0] = times[1];
    }
    ::futimens(fd, times);
}

}  // namespace

std::string SafeComponent(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '\0' || u < 0x20) ? '_' : c;
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    if (out.size() > MAX_COMPONENT_BYTES) {
        const size_t dot = out.rfind('.');
        std::string ext;
        if (dot != std::string::npos && out.size() - dot <= 16) ext = out.substr(dot);
        out = CutUtf8(out.substr(0, out.size() - ext.size()), MAX_COMPONENT_BYTES - ext.size()) +
              ext;
    }
    return out;
}

std::string MakeUniqueName(const std::string& path) {
    std::string base = path;
    std::string ext;
    const size_t slash = path.rfind('/');
    if (path.size() >= 4 && path[path.size() - 4] == '.' &&
        (slash == std::string::npos || slash < path.size() - 4)) {
        base = path.substr(0, path.size() - 4);
        ext = path.substr(path.size() - 3);
    }
    for (unsigned d = 1;; ++d) {
        std::string candidate = base + "~" + std::to_string(d);
        if (!ext.empty()) candidate += "." + ext;
        if (!Exists(candidate)) return candidate;
    }
}

bool CNtfsSaver::Running() const {
    return m_ctx.go_on && (!m_ctx.running || m_ctx.running->load(std::memory_order_relaxed));
}

int CNtfsSaver::Resolve(const disk::FoundItem& row, std::string& target) {
    if (!Exists(target)) return 1;
    if (m_ctx.resolve_collision) return m_ctx.resolve_collision(row, target);
    target = MakeUniqueName(target);
    return 1;
}

bool CNtfsSaver::EnsureFolder(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return true;
    fs::create_directories(path, ec);
    if (ec) {
        ++m_ctx.errors;
        m_ctx.problems.push_back({SaveProblem::Kind::Error, MSG_CANNOT_CREATE_FOLDER, path, 0});
        return false;
    }
    return true;
}

void CNtfsSaver::SaveNtfsSelection(const std::vector<disk::FoundItem>& rows) {
    for (const auto& row : rows) {
        if (!Running()) break;
        const uint64_t record = std::strtoull(row.EntrySector.c_str(), nullptr, 10);
        if (row.Type == "d") {
            if (m_ctx.deleted_only && row.Status == "n") {
                SaveNtfsFolder(record, m_ctx.destination + "/" + SafeComponent(row.Name));
                continue;
            }
            std::string path = m_ctx.destination + "/" + SafeComponent(row.Name);
            if (CreateNtfsFolder(record, path) == 1) SaveNtfsFolder(record, path);
        } else if (row.Status == "lfile") {
            SaveLostFile(row);
        } else {
            if (m_ctx.deleted_only && row.Status == "n") continue;
            SaveNtfsFile(record, m_ctx.destination, row.Name);
        }
    }
}

int CNtfsSaver::CreateNtfsFolder(uint64_t record, std::string& path) {
    NtfsFileItem item;
    if (m_engine.ReadRecord(record, item) != RecordOutcome::Parsed) return 0;
    const disk::FoundItem row = m_engine.MakeRow(item, item.Name(), "");
    std::error_code ec;
    if (Exists(path)) {
        const int go = Resolve(row, path);
        if (go != 1) return go;
        if (fs::is_directory(path, ec)) return 1;  // overwrite: the folder is used as it is
    }
    if (!EnsureFolder(path)) return 0;
    ++m_ctx.saved_folders;
    return 1;
}

void CNtfsSaver::SaveNtfsFolder(uint64_t record, const std::string& path) {
    NtfsFileItem folder;
    if (m_engine.ReadRecord(record, folder) != RecordOutcome::Parsed) return;
    std::vector<uint64_t> on_path{record};
    SaveFolderInner(folder, path, on_path, 0);
}

void CNtfsSaver::SaveFolderInner(const NtfsFileItem& folder, const std::string& path,
                                 std::vector<uint64_t>& on_path, int depth) {
    if (depth >= MAX_FOLDER_DEPTH) return;
    if (m_ctx.progress) m_ctx.progress->SetText(path);
    std::vector<FolderChild> children;
    m_engine.CollectLiveChildren(folder, "", children, m_ctx.running);
    std::vector<uint64_t> listed;
    for (const auto& c : children) listed.push_back(c.item.record_number);
    m_engine.CollectDeletedChildren(folder, "", listed, children);
    for (const FolderChild& child : children) {
        if (!Running()) return;
        const uint64_t rec = child.item.record_number;
        if (rec < record::FIRST_USER_RECORD) continue;  // the file system's own files
        if (!child.item.IsFolder()) {
            if (m_ctx.deleted_only && !child.item.deleted) continue;
            SaveNtfsFile(rec, path, child.row.Name);
            continue;
        }
        if (std::find(on_path.begin(), on_path.end(), rec) != on_path.end()) {
            ++m_engine.Report().cycles_refused;  // a folder inside itself
            continue;
        }
        std::string sub = path + "/" + SafeComponent(child.row.Name);
        if (!(m_ctx.deleted_only && !child.item.deleted)) {
            if (CreateNtfsFolder(rec, sub) != 1) continue;
        }
        on_path.push_back(rec);
        SaveFolderInner(child.item, sub, on_path, depth + 1);
        on_path.pop_back();
    }
}

int CNtfsSaver::SaveNtfsFile(uint64_t record, const std::string& folder, const std::string& name) {
    if (!Running()) return 0;
    NtfsFileItem item;
    if (m_engine.ReadRecord(record, item) != RecordOutcome::Parsed) return 0;
    if (!EnsureFolder(folder)) return 0;
    std::string target = folder + "/" + SafeComponent(name);
    if (m_ctx.progress) m_ctx.progress->SetText(target);
    const disk::FoundItem row = m_engine.MakeRow(item, item.Name(), "");
    if (Resolve(row, target) != 1) return 0;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          0644);
    if (fd < 0) {
        ++m_ctx.errors;
        m_ctx.problems.push_back({SaveProblem::Kind::Error, MSG_CANNOT_SAVE_FILE, target, 0});
        return 0;
    }
    bool ok = WriteData(item, fd, target);
    if (ok && m_ctx.restore_times) RestoreTimes(fd, item);
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(target.c_str());
        ++m_ctx.errors;
        m_ctx.problems.push_back({SaveProblem::Kind::Error, MSG_CANNOT_SAVE_FILE, target, 0});
        return 0;
    }
    ++m_ctx.saved_files;
    return 1;
}

bool CNtfsSaver::WriteData(const NtfsFileItem& item, int fd, const std::string& target) {
    const uint64_t size = item.data_size;
    if (item.resident) {
        const uint64_t n = std::min<uint64_t>(item.resident_data.size(), size);
        if (!WriteAll(fd, item.resident_data.data(), n, 0)) return false;
        return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    if (item.encrypted)
        m_ctx.problems.push_back({SaveProblem::Kind::Encrypted, 0, target, size});
    const NtfsVolume& vol = m_engine.Volume();
    const uint64_t cb = vol.ClusterBytes();
    // Bytes past the initialized size read as zeros; they are left as a hole.
    const uint64_t init = std::min(item.initialized_size, size);
    const auto& runs = item.data_runs;
    if (m_ctx.progress) {
        m_ctx.progress->SetRange(static_cast<int64_t>(size));
        m_ctx.progress->SetPosition(0);
    }
    uint64_t mapped_end = 0;
    if (!runs.empty() && runs.back().vcn <= UINT64_MAX / cb &&
        runs.back().vcn + runs.back().length <= UINT64_MAX / cb)
        mapped_end = (runs.back().vcn + runs.back().length) * cb;
    if (mapped_end < init)
        m_ctx.problems.push_back({SaveProblem::Kind::MissingRuns, 0, target, init - mapped_end});
    uint64_t unreadable = 0;
    uint64_t outside = 0;

    if (item.compressed && item.compression_unit > 0) {
        const uint64_t unit_clusters = item.compression_unit;
        const uint64_t unit_bytes = unit_clusters * cb;
        std::vector<uint8_t> source(unit_bytes);
        std::vector<uint8_t> unit(unit_bytes);
        const uint64_t units = (init + unit_bytes - 1) / unit_bytes;
        auto it = runs.begin();
        for (uint64_t u = 0; u < units; ++u) {
            if (!Running()) return true;
            const uint64_t first = u * unit_clusters;
            const uint64_t last = first + unit_clusters;
            while (it != runs.end() && it->vcn + it->length <= first) ++it;
            // Clusters of this unit that are on disk; the rest of the unit is sparse.
            uint64_t stored = 0;
            for (auto r = it; r != runs.end() && r->vcn < last; ++r) {
                if (r->sparse) continue;
                const uint64_t a = std::max(first, r->vcn);
                const uint64_t b = std::min(last, r->vcn + r->length);
                if (!vol.ClustersInVolume(r->lcn, r->length)) outside += (b - a) * cb;
                stored += b - a;
            }
            if (stored == 0) continue;  // a sparse unit: zeros, left as a hole
            m_engine.ReadStream(runs, first * cb, stored * cb, source.data(), &unreadable);
            DecompressRun(unit, std::span<const uint8_t>(source.data(), stored * cb), stored,
                          unit_clusters, static_cast<uint32_t>(cb));
            const uint64_t offset = u * unit_bytes;
            if (!WriteAll(fd, unit.data(), std::min(unit_bytes, init - offset), offset))
                return false;
            if (m_ctx.progress) m_ctx.progress->SetPosition(static_cast<int64_t>(offset));
        }
    } else {
        const uint64_t chunk = std::max<uint64_t>(CHUNK_BYTES, cb);
        std::vector<uint8_t> buffer(chunk);
        for (const DataRun& r : runs) {
            if (!Running()) return true;
            if (r.sparse) continue;  // zeros, left as a hole
            if (r.vcn > UINT64_MAX / cb || r.length > (UINT64_MAX - r.vcn * cb) / cb) break;
            const uint64_t from = r.vcn * cb;
            const uint64_t to = std::min(from + r.length * cb, init);
            if (from >= to) continue;
            if (!vol.ClustersInVolume(r.lcn, r.length)) {
                outside += to - from;
                continue;
            }
            for (uint64_t at = from; at < to; at += chunk) {
                if (!Running()) return true;
                const uint64_t n = std::min(chunk, to - at);
                m_engine.ReadStream(runs, at, n, buffer.data(), &unreadable);
                if (!WriteAll(fd, buffer.data(), n, at)) return false;
                if (m_ctx.progress) m_ctx.progress->SetPosition(static_cast<int64_t>(at + n));
            }
        }
    }
    if (outside) {
        ++m_engine.Report().runs_outside_volume;
        m_ctx.problems.push_back({SaveProblem::Kind::RunOutsideVolume, 0, target, outside});
    }
    if (unreadable)
        m_ctx.problems.push_back({SaveProblem::Kind::UnreadableData, 0, target, unreadable});
    if (m_ctx.progress) m_ctx.progress->SetPosition(static_cast<int64_t>(size));
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

int CNtfsSaver::SaveLostFile(const disk::FoundItem& row) {
    if (!Running()) return 0;
    std::string target = m_ctx.destination + "/" + SafeComponent(row.Name);
    if (m_ctx.progress) m_ctx.progress->SetText(target);
    if (Resolve(row, target) != 1) return 0;
    const uint64_t size = std::strtoull(row.Size.c_str(), nullptr, 10);
    const uint64_t first = std::strtoull(row.FirstCluster.c_str(), nullptr, 10);
    const NtfsVolume& vol = m_engine.Volume();
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          0644);
    bool ok = fd >= 0;
    std::vector<uint8_t> buffer(CHUNK_BYTES);
    for (uint64_t at = 0; ok && at < size; at += CHUNK_BYTES) {
        if (!Running()) break;
        const uint64_t n = std::min<uint64_t>(CHUNK_BYTES, size - at);
        const uint64_t sectors = (n + disk::SECTOR_SIZE - 1) / disk::SECTOR_SIZE;
        const uint64_t sector = vol.partition_start + first + at / disk::SECTOR_SIZE;
        if (!m_engine.Access().ReadSectors(vol.disk_number, sector, static_cast<uint32_t>(sectors),
                                           buffer.data())) {
            // One sector at a time; a sector that cannot be read counts as zeros.
            for (uint64_t s = 0; s < sectors; ++s) {
                uint8_t* p = buffer.data() + s * disk::SECTOR_SIZE;
                if (!m_engine.Access().ReadSectors(vol.disk_number, sector + s, 1, p))
                    std::memset(p, 0, disk::SECTOR_SIZE);
            }
        }
        ok = WriteAll(fd, buffer.data(), n, at);
    }
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) {
        if (fd >= 0) ::unlink(target.c_str());
        ++m_ctx.errors;
        m_ctx.problems.push_back({SaveProblem::Kind::Error, MSG_CREATE_FILE_FAIL, target, 0});
        return 0;
    }
    ++m_ctx.saved_files;
    return 1;
}

}  // namespace ntfs
