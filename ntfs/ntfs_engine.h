// CNtfsEngine: the NTFS engine the document owns. It maps the MFT (where each record lies),
// sweeps it for deleted records, and lists folders with their live and deleted children.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "ntfs/ntfs_mft.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs/record_index.h"

namespace disk {
class CDiskAccess;
struct VolumeInfo;
}  // namespace disk

namespace ntfs {

// One entry of the root-entry list and of the deleted-files and deleted-folders lists.
struct NtfsEntry {
    uint64_t record_number = 0;
    uint64_t parent_record = 0;
    uint16_t parent_sequence = 0;
    uint64_t sector = 0;  // first sector of the record, relative to the partition start
    uint64_t base_record = 0;
    uint32_t base_sequence = 0;
    uint16_t sequence = 0;
    std::string name;  // long name, else the short name
    std::string type;  // "d" folder, "f" file
    int deleted = 0;
    uint64_t data_size = 0;
};

// Counters of the sweep's progress (the "Undelete" dialog with its bar).
namespace sweep_counter {
constexpr size_t DELETED_FOLDERS = 0;  // "Delete Folder"
constexpr size_t DELETED_FILES = 1;    // "Delete File"
}  // namespace sweep_counter

// Counters of the recursive walk's progress (the dialog shared with the FAT scan).
namespace walk_counter {
constexpr size_t DELETED_FILES = 0;
constexpr size_t DELETED_FOLDERS = 1;
constexpr size_t NORMAL_FILES = 2;
constexpr size_t NORMAL_FOLDERS = 3;
}  // namespace walk_counter

// What the engine met that a user should hear about (nothing here stops the work).
struct NtfsReport {
    uint64_t read_errors = 0;          // sectors or records that could not be read
    uint64_t corrupt_records = 0;      // "FILE" records whose header did not hold together
    uint64_t damaged_records = 0;      // accepted records with damaged parts
    uint64_t runs_outside_volume = 0;  // runs pointing past the volume, read as zeros
    uint64_t mft_runs_refused = 0;     // $MFT runs that overlapped earlier ones or left the volume
    uint64_t damaged_index_entries = 0;
    uint64_t cycles_refused = 0;      // folders met again on their own path
    uint64_t corrupt_sizes = 0;       // files claiming more data than their runs hold (bounded)
    uint64_t bitmap_pieces_read = 0;  // pieces of $Bitmap read from the disk for the reuse check
    // What the sweep found wrong, one text per fault ("MFT record 70 has corrupt ..."), the
    // first MAX_REPORT_DIAGNOSTICS of them; the rest are only counted.
    std::vector<std::string> diagnostics;
    uint64_t diagnostics_dropped = 0;
};

// Diagnostics a report keeps in full.
constexpr size_t MAX_REPORT_DIAGNOSTICS = 64;

// A child of a folder, as a listing finds it.
struct FolderChild {
    disk::FoundItem row;  // the found-item record shown for it
    // Its record: once the sweep has indexed the volume a summary (no runs, no index
    // entries; ReadRecord gives the whole record), before that the parsed record.
    NtfsFileItem item;
};

class CNtfsEngine : public RecordSource {
  public:
    explicit CNtfsEngine(disk::CDiskAccess& access);
    ~CNtfsEngine() override;

    // Reads the boot sector of the selected volume (volume.PartitionStart on
    // volume.DiskNumber) and fills the NTFS geometry into volume.
    BootCheck Open(disk::VolumeInfo& volume);
    // The same for a volume whose first sector is gone: its boot sector is read at
    // boot_sector (the backup in the volume's last sector, as a device sector), the volume
    // still starts at volume.PartitionStart.
    BootCheck OpenFromBackup(disk::VolumeInfo& volume, uint64_t boot_sector);
    // A volume inferred from its MFT records, with no boot sector at all: the geometry the
    // user confirmed (PartitionStart, SectorsPerCluster, TotalSectors, the MFT's cluster in
    // RootStart); the record size is what the $MFT record there says of itself.
    BootCheck OpenInferred(disk::VolumeInfo& volume);
    const NtfsVolume& Volume() const { return m_volume; }
    CNtfsMft& Mft() { return m_mft; }
    disk::CDiskAccess& Access() { return m_access; }
    NtfsReport& Report() { return m_report; }

    // Builds the mft map (where every record lies) and the cluster map, then the root
    // entries (with the orphans of the deleted lists). False when $MFT cannot be read.
    // running, when cleared, stops the root listing early.
    bool LoadMftMap(const disk::ContinueFlag* running = nullptr);
    // First sector of record i relative to the partition start; 0 when it has no place.
    uint64_t RecordSector(int64_t i) const;
    // True when record i lies in more than one run of the MFT (read piece by piece).
    bool RecordStraddles(uint64_t i) const;
    // The record whose first sector is s, -1 when none.
    int64_t SectorToRecord(uint64_t sector) const;
    uint64_t RecordCount() const { return m_mft_map.size(); }
    // One flag per cluster of the volume: set for the clusters of the MFT.
    const std::vector<bool>& ClusterMap() const { return m_cluster_map; }

    // Reads and parses record n.
    RecordOutcome ReadRecord(uint64_t n, NtfsFileItem& item);
    // Record n as listings need it: the sweep's summary when it indexed the record, else
    // the record read and parsed.
    RecordOutcome ListedRecord(uint64_t n, NtfsFileItem& item);
    // What the sweep kept of every record.
    const CRecordIndex& Index() const { return m_index; }

    // The deleted-record sweep: reads every record of the map once (in whole runs of the
    // MFT), keeps every base record in the record index, marks deleted files whose clusters
    // $Bitmap shows allocated again, and collects the deleted ones into the deleted-files and
    // deleted-folders lists (user records with a name: not extension records, system records
    // nor the MFT's never-used spare records). progress
    // gets the two counters and the bar; running is polled before every batch of records.
    void SweepDeletedRecords(disk::ProgressSink* progress, const disk::ContinueFlag* running);

    const std::vector<NtfsEntry>& RootEntries() const { return m_root_entries; }
    // The sweep's deleted files and folders, by record number in record order.
    const std::vector<uint64_t>& DeletedFileRecords() const { return m_deleted_files; }
    const std::vector<uint64_t>& DeletedFolderRecords() const { return m_deleted_folders; }
    // The same as entries (made from the record index on each call).
    std::vector<NtfsEntry> DeletedFiles() const;
    std::vector<NtfsEntry> DeletedFolders() const;
    // The row of a deleted record of the sweep, under the path of its parent; false when the
    // index holds no such record. With streams, the rows of its named streams follow it there.
    bool DeletedRow(uint64_t record, disk::FoundItem& row, disk::FoundItemList* streams = nullptr);
    disk::FoundItemList& Listing() { return m_listing; }
    disk::FoundItemList& Display() { return m_display; }

    // The live children of a folder (its index root, the index roots of its extension
    // records and its index buffers), each once. running may stop it.
    bool CollectLiveChildren(uint64_t folder, const std::string& path,
                             std::vector<FolderChild>& out,
                             const disk::ContinueFlag* running = nullptr);
    void CollectLiveChildren(const NtfsFileItem& folder, const std::string& path,
                             std::vector<FolderChild>& out, const disk::ContinueFlag* running);
    // The deleted children of a folder from the deleted lists (folders first), skipping
    // record numbers in skip. running may stop it.
    void CollectDeletedChildren(const NtfsFileItem& folder, const std::string& path,
                                const std::vector<uint64_t>& skip, std::vector<FolderChild>& out,
                                const disk::ContinueFlag* running = nullptr);

    struct ListFolderParams {
        uint64_t record = 5;
        std::string path;
        bool fill_listing = true;                // empty the current listing and fill it
        bool stop_at_first_subfolder = false;    // only answer whether a sub-folder exists
        disk::ProgressSink* progress = nullptr;  // recursive walk with the four counters
        const disk::ContinueFlag* running = nullptr;
    };
    // Lists one folder (live children, then the deleted ones) into the current listing and
    // publishes it to the display list; with progress, walks the whole tree below it and
    // counts. Returns 1, or 0 when the folder's record cannot be read; with
    // stop_at_first_subfolder, 1 when a sub-folder exists.
    int ListFolder(const ListFolderParams& params);

    // Adds the deleted children of folder to the current listing (or only checks whether a
    // deleted sub-folder exists). found_folder is set when one was seen.
    void ListDeletedChildren(uint64_t folder, bool check_only, bool& found_folder);
    void AddRootOrphans();
    // 1 when the folder record holds a live or deleted sub-folder. running may stop it.
    int HasSubfolders(uint64_t record, const disk::ContinueFlag* running = nullptr);

    // The whole tree below folder, depth first: visit(child, depth) for every live child and
    // every deleted child; returning true enters a folder child. A folder already on the
    // current path is refused (reported), and the depth is capped.
    using TreeVisitor = std::function<bool(const FolderChild& child, int depth)>;
    void WalkTree(uint64_t folder, const std::string& path, const TreeVisitor& visit,
                  disk::ProgressSink* progress, const disk::ContinueFlag* running);

    // The whole volume: the tree below the root, then every deleted record whose parent is
    // gone (placed under the root, deleted folders with their own subtrees). Each record is
    // visited once.
    void WalkWholeVolume(const TreeVisitor& visit, disk::ProgressSink* progress,
                         const disk::ContinueFlag* running);

    // The path of the folder a record names as its parent ("\\a\\b"; empty for the root),
    // from the parents' own parent references. Empty as well when the chain breaks (a parent
    // that cannot be read, is no folder or was reused) or is deeper than MAX_FOLDER_DEPTH:
    // the walk places such a record under the root too. Paths are remembered until the next
    // sweep.
    std::string FolderPathOf(uint64_t parent_record, uint16_t parent_sequence);

    // Fills the found-item record of a child from its parsed record.
    disk::FoundItem MakeRow(const NtfsFileItem& item, const std::string& name,
                            const std::string& path) const;
    // Appends the rows of a file's named streams (after its own row, file_row): each a copy
    // of file_row with Stream set and the stream's size. Folders add none.
    static void AddStreamRows(const NtfsFileItem& item, const disk::FoundItem& file_row,
                              disk::FoundItemList& out);

    // RecordSource.
    bool ReadRecordBytes(uint64_t record, std::vector<uint8_t>& buffer) override;
    bool ReadClusterBytes(uint64_t lcn, uint64_t count, std::vector<uint8_t>& buffer) override;
    uint32_t ClusterBytes() const override { return m_volume.ClusterBytes(); }
    uint64_t VolumeClusters() const override { return m_volume.total_clusters; }

    // Reads size bytes of a non-resident stream from byte offset into out, following its
    // runs: sparse parts, parts no run maps and runs outside the volume read as zeros (the
    // last are counted in the report), as do clusters that cannot be read. Returns false
    // only when nothing could be read because of I/O errors.
    bool ReadStream(const std::vector<DataRun>& runs, uint64_t offset, uint64_t size, uint8_t* out,
                    uint64_t* unreadable_bytes = nullptr);

    // True when a deleted child's parent reference (record, sequence) names this folder as
    // it was: a live folder must carry the same sequence, a deleted one the same or the one
    // before (freeing a record bumps its sequence).
    static bool ParentMatches(const NtfsFileItem& folder, uint16_t parent_sequence);
    static bool ParentMatches(bool deleted, uint16_t sequence, uint16_t parent_sequence);

  private:
    BootCheck OpenBootSector(disk::VolumeInfo& volume, std::optional<uint64_t> boot_sector);
    bool MapMftRuns(const std::vector<DataRun>& runs, uint64_t record_limit);
    void BuildRootEntries(const disk::ContinueFlag* running);
    // Parses one record the sweep read, indexes it and lists it when it is deleted.
    void SweepRecord(uint64_t record, std::span<uint8_t> bytes, disk::ProgressSink* progress);
    // Keeps a record's diagnostics in the report: each text once, up to the limit.
    void NoteDiagnostics(const NtfsFileItem& item);
    void ReadIndexBuffers(const FolderIndex& folder,
                          const std::function<void(const NtfsIndexEntry&)>& visit,
                          const disk::ContinueFlag* running);
    // The folder's directory index: from the record index, else from the parsed record.
    FolderIndex IndexOf(const NtfsFileItem& folder);
    // Read-ahead: the device starts fetching the index buffers of a folder that the walk
    // will list soon (up to 4 MiB of them), so that its listing seldom waits for the disk.
    void WillReadIndex(uint64_t folder_record);
    // Bytes of a folder's index bitmap that its buffers can use: one bit per buffer the
    // listing may read.
    uint64_t IndexBitmapLimit(const std::vector<DataRun>& runs, uint32_t buffer_size) const;
    // How many index buffers of block bytes (set here: the folder's buffer size, or the
    // volume's when that is not believable) a listing reads from the runs.
    uint64_t IndexBufferCount(const std::vector<DataRun>& runs, uint32_t buffer_size,
                              uint64_t& block) const;
    NtfsEntry EntryOf(uint64_t record) const;
    // One bit per record, grown on demand.
    struct RecordBits {
        std::vector<bool> bits;
        bool Test(uint64_t record) const { return record < bits.size() && bits[record]; }
        // Sets the bit; false when it was set already.
        bool Set(uint64_t record) {
            if (record >= bits.size()) bits.resize(record + 1);
            if (bits[record]) return false;
            bits[record] = true;
            return true;
        }
    };
    struct WalkState {
        std::vector<uint64_t> on_path;
        RecordBits entered;  // folders entered once per walk
        RecordBits placed;   // deleted records already visited
    };
    // Keeps the cluster stretches of a deleted file's non-resident streams (its data and
    // named streams) for the reuse check after the sweep.
    void NoteFileClusters(const NtfsFileItem& item);
    // Reads $Bitmap once, in order, over the pieces the kept stretches touch, and marks in
    // the index each file any of whose clusters are allocated again.
    void MarkReusedFiles(const disk::ContinueFlag* running);
    // Reads piece `piece` of $Bitmap (BITMAP_CHUNK_BYTES each, the last one shorter).
    bool ReadBitmapPiece(uint64_t piece, std::vector<uint8_t>& out);
    void WalkTreeInner(const NtfsFileItem& folder, const std::string& path,
                       const TreeVisitor& visit, disk::ProgressSink* progress,
                       const disk::ContinueFlag* running, WalkState& state, int depth);
    void IndexDeletedByParent();

    disk::CDiskAccess& m_access;
    NtfsVolume m_volume;
    CNtfsMft m_mft;
    NtfsReport m_report;
    // Sector per record relative to the partition start; NO_PLACE, or with STRADDLES set
    // for a record whose bytes lie in two or more runs of the MFT.
    std::vector<uint64_t> m_mft_map;
    std::vector<DataRun> m_mft_runs;  // the usable runs of $MFT's data, by VCN
    std::vector<bool> m_cluster_map;
    CRecordIndex m_index;
    // The MFT runs the index was swept through: a map with other runs makes it stale.
    std::vector<DataRun> m_swept_mft_runs;
    // $Bitmap: its runs and size (from the sweep's reading of record 6).
    std::vector<DataRun> m_bitmap_runs;
    std::vector<uint8_t> m_bitmap_resident;
    uint64_t m_bitmap_bytes = 0;
    bool m_bitmap_known = false;
    // [first, end) cluster stretches of deleted files, checked against $Bitmap after the
    // sweep.
    struct ClusterSpan {
        uint64_t first;
        uint64_t end;
        uint64_t record;
    };
    std::vector<ClusterSpan> m_reuse_spans;
    mutable std::unordered_map<uint64_t, int64_t> m_sector_index;  // built on first use
    std::vector<NtfsEntry> m_root_entries;
    std::vector<uint64_t> m_deleted_files;
    std::vector<uint64_t> m_deleted_folders;
    // (parent record, 0 folder / 1 file, record) of every deleted entry, sorted: the deleted
    // children of a parent, folders first, in record order.
    struct DeletedByParent {
        uint64_t parent;
        uint64_t is_file;
        uint64_t record;
        auto operator<=>(const DeletedByParent&) const = default;
    };
    std::vector<DeletedByParent> m_deleted_by_parent;
    // FolderPathOf's answers by folder record.
    struct KnownFolder {
        bool deleted = false;  // as read (for ParentMatches)
        uint16_t sequence = 0;
        std::string path;
    };
    std::unordered_map<uint64_t, KnownFolder> m_folder_paths;
    disk::FoundItemList m_listing;
    disk::FoundItemList m_display;
};

// Depth below which folder walks do not go (a damaged tree cannot exhaust the stack).
constexpr int MAX_FOLDER_DEPTH = 512;

}  // namespace ntfs
