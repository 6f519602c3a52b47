// The NTFS side of the signature scan: every sector of a range of an NTFS volume is looked
// at. Sectors that begin a "FILE" record outside the volume's live MFT are lost MFT records
// (the files and folders of an older file system, copies the MFT no longer maps); other
// sectors are matched against the signature table.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/progress.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_mft.h"
#include "scan/found_data.h"

namespace scan {

// The record number of a lost record whose number cannot be known (no number in its
// header, nothing in its contents that names it).
inline constexpr uint64_t UNKNOWN_RECORD = 99999999;

// Counters the scan keeps on its ProgressSink.
namespace ntfs_scan_counter {
constexpr size_t FOUND_FOLDERS = 0;  // "Found Folder"
constexpr size_t LOST_FILES = 1;
constexpr size_t FOUND_DATA = 2;  // signature hits
}  // namespace ntfs_scan_counter

// One lost MFT record as the scan keeps it: the entry the lists show, plus what decides
// between two copies of the same record.
struct LostRecord {
    ntfs::NtfsEntry entry;
    uint64_t lsn = 0;
    bool number_from_header = false;  // the record's own number (NTFS 3.1 headers)
    int64_t first_index_lcn = -1;     // where a folder's index buffers begin (-1: none)
};

enum class LostRecordVerdict {
    Accepted,   // a named file or folder: reported
    Extension,  // an extension record of another file: kept to complete its base record
    NotRecord,  // no "FILE" header
    Corrupt,    // header, fixup or attribute chain does not hold together
    Nameless,   // no $FILE_NAME: a spare record or a damaged one
    System,     // a record of the file system itself (number up to 14, the root, $MFT ...)
};

// Reads the parent folder named by the first entry of every index buffer in bytes (the
// folder's $INDEX_ALLOCATION clusters, one after another, buffer_bytes apiece); the last
// buffer that holds an entry gives the answer, UNKNOWN_RECORD when none does or when
// buffer_bytes is not a power of two from 512 to 65536.
uint64_t IndexBufferParent(std::span<const uint8_t> bytes, uint32_t buffer_bytes);

// Asked for a folder that carries no number of its own: the parent named by its index
// buffers (IndexBufferParent over its $INDEX_ALLOCATION runs), UNKNOWN_RECORD when unknown.
using IndexParentQuery = std::function<uint64_t(const std::vector<ntfs::DataRun>& index_runs,
                                                uint32_t index_buffer_size)>;

// Recognises one record found at sector (relative to the partition start): bytes hold
// record_size bytes (a copy: the fixup is applied to it). The record is believed only when
// its header checks, its fixup applies to every sector and its attributes walk to the end
// marker. max_records bounds the numbers a header may state (what the volume can hold).
// source serves extension records and clusters (may be null). out is filled for Accepted and
// Extension.
LostRecordVerdict RecogniseLostRecord(std::span<uint8_t> bytes, uint32_t record_size,
                                      uint64_t sector, uint64_t max_records,
                                      ntfs::RecordSource* source,
                                      const IndexParentQuery& index_parent, LostRecord& out);

// True for the names of the file system's own files ($MFT, $Bitmap, ...), ignoring case.
bool IsNtfsSystemName(const std::string& name);

// What a lost record's parse reads beyond the record: extension records found by the scan
// (by their number) and clusters of the volume, in the clusters of the file system the record
// came from (cluster_bytes; 0: the volume's own). Never the live MFT, which holds other files
// under the same numbers now.
class CLostRecordSource : public ntfs::RecordSource {
  public:
    CLostRecordSource(ntfs::CNtfsEngine& engine,
                      const std::unordered_map<uint64_t, uint64_t>& extension_sectors,
                      uint32_t cluster_bytes = 0);
    bool ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) override;
    bool ReadClusterBytes(uint64_t lcn, uint64_t count, std::vector<uint8_t>& buffer) override;
    uint32_t ClusterBytes() const override { return m_cluster_bytes; }
    uint64_t VolumeClusters() const override;

  private:
    ntfs::CNtfsEngine& m_engine;
    const std::unordered_map<uint64_t, uint64_t>& m_extensions;
    uint32_t m_cluster_bytes;
};

// Restates the runs of item, parsed in clusters of from_bytes, in clusters of to_bytes (the
// volume's now). False when a run does not fall on the new clusters' bounds (an older file
// system with smaller clusters); the runs are then left as they were.
bool RestateRuns(ntfs::NtfsFileItem& item, uint32_t from_bytes, uint32_t to_bytes);

// Reads the record at sector (relative to the partition start) of engine's volume into
// buffer (record size bytes). False when it cannot be read.
bool ReadRecordAt(ntfs::CNtfsEngine& engine, uint64_t sector, std::vector<uint8_t>& buffer);

struct NtfsScanRange {
    uint64_t first = 0;  // sectors relative to the partition start, [first, end)
    uint64_t end = 0;
    char prefix = '_';                 // the deleted-name character of found names
    uint64_t default_size = 1u << 20;  // bytes saved for a hit whose length is unknown
};

struct NtfsScanStats {
    uint64_t sectors = 0;
    uint64_t records_seen = 0;  // sectors beginning with "FILE"
    uint64_t in_live_mft = 0;   // passed over: records of the live MFT
    uint64_t corrupt = 0;       // passed over: did not hold together
    uint64_t nameless = 0;      // passed over: no name
    uint64_t system = 0;        // passed over: the file system's own
    uint64_t extensions = 0;    // extension records kept for their base records
    uint64_t duplicates = 0;    // a second copy of a record already found (one is kept)
    uint64_t unreadable = 0;    // sectors that read as zeros
    uint64_t next = 0;          // first sector not visited (where a later scan resumes)
    bool stopped = false;
    // The scan ended at ScanItemBudget of the range's bytes (records, hits and index buffers
    // kept together); next is where it ended.
    bool budget_reached = false;
};

// What the NTFS scan found.
struct NtfsScanLists {
    std::vector<ntfs::NtfsEntry> lost_files;
    std::vector<ntfs::NtfsEntry> lost_folders;
    FoundDataList found_data;
    // Extension records by their number: the first sector of each.
    std::unordered_map<uint64_t, uint64_t> extension_sectors;
    // The cluster size of the file system the lost records came from (the volume may have
    // been formatted again with other clusters), told by where the lost folders' index
    // buffers lie; 0 when it is the volume's own or unknown.
    uint32_t cluster_bytes = 0;
    NtfsScanStats stats;
};

// Scans range of engine's volume (its mft map loaded: records it maps are passed over) and
// fills lists (emptied first). Two copies of one record number keep the newer one: the
// higher sequence number, then the higher log sequence number, then the first found.
// progress gets the range, the position and the counters; running stops it between batches.
void ScanSectorsNtfs(ntfs::CNtfsEngine& engine, const NtfsScanRange& range, NtfsScanLists& lists,
                     disk::ProgressSink* progress, const disk::ContinueFlag* running);

}  // namespace scan
