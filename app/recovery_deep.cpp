// The recovery session's Data Recovery: the scope of the signature scan, the scan itself,
// the folder rebuild and the lost data they leave for the result tree and the save.
#include <algorithm>

#include "app/recovery_engines.h"
#include "app/recovery_session.h"
#include "disk/disk_access.h"

namespace app {

bool CRecoverySession::HasVolume() const {
    return m_engines->volume_open;
}

SessionError CRecoverySession::SelectRaw(uint32_t cluster_bytes) {
    if (!m_access.HasDevice()) return {STR_BAD_FORMAT, "no device is selected"};
    if (cluster_bytes < 512 || cluster_bytes % 512 != 0 || cluster_bytes > (1u << 21)) {
        return {STR_BAD_FORMAT, "the cluster size must be a multiple of 512 bytes up to 2 MiB"};
    }
    const uint64_t sectors = m_access.DeviceSectors();
    const uint32_t per_cluster = cluster_bytes / 512;
    if (sectors < per_cluster) return {STR_BAD_FORMAT, m_engines->name + ": the source is empty"};
    m_engines->fat_engine.reset();
    m_engines->ntfs_engine.reset();
    m_engines->volume_open = false;
    // The area is a volume of clusters numbered from 0 at its first sector; nothing but the
    // signature scan and the save of what it finds reads it.
    m_volume.Kind = disk::FsKind::None;
    m_volume.PartitionStart = 0;
    m_volume.PartitionEnd = sectors;
    m_volume.BytesPerSector = 512;
    m_volume.BpbBytesPerSector = 512;
    m_volume.SectorsPerCluster = per_cluster;
    m_volume.TotalSectors = sectors;
    m_volume.FirstDataSector = 0;
    m_volume.MaxCluster = sectors / per_cluster - 1;
    m_volume.FatOk = 0;
    m_volume.VolumeSizeText = std::to_string(sectors / 2048);
    m_raw = true;
    m_raw_cluster_bytes = cluster_bytes;
    return {};
}

ScanScope CRecoverySession::DefaultScope() const {
    ScanScope scope;
    if (IsFat() || IsRaw()) {
        scope.clusters = true;
        scope.start = IsRaw() ? 0 : 2;
        scope.end = m_volume.MaxCluster;
    } else {
        scope.start = 0;
        scope.end = m_volume.TotalSectors;
    }
    return scope;
}

ScopeFault CRecoverySession::CheckScope(const ScanScope& scope) const {
    const ScanScope whole = DefaultScope();
    if (scope.start < whole.start || scope.start > whole.end) return ScopeFault::Start;
    if (scope.end < whole.start || scope.end > whole.end) return ScopeFault::End;
    if (scope.end < scope.start) return ScopeFault::Order;
    return ScopeFault::None;
}

}  // namespace app
