// Recover-result files as the application fills and reads them: which list each record
// kind carries and how an entry's fields map onto a record's texts and numbers, and the 35
// values of the volume description. The byte layout is format/result_archive.h; the save
// and the load over a recovery session are CRecoverySession::SaveResult and LoadResult.
//
// Kinds and their mapping ("pN" payload text N, "nN" number N; numbers are 32-bit):
//  "erfolder", "erfile"  FAT deleted folders and files: p1-p12 the classic texts 0-11 (name,
//      size, first cluster, status, creation time, modification time, folder path, creation
//      date, modification date, type, entry sector, text 11). The classic text 11 is unused
//      on FAT: p12 carries the long-name sector. n1 = entry offset | long-name offset << 16,
//      n2 = long-name count, n3 = file-type index (the rest of the entry, so that a loaded
//      entry can still be found on the disk).
//  "root"  the FAT root listing: as "erfile"; read, never written (the root is listed from
//      the volume when a result is loaded).
//  "nterfolder", "nterfile"  NTFS deleted folders and files: p1 name, p2 "0", p3 sector of
//      the record, p4 "d", p7 parent record, p10 type, p11 record. Beyond these: p5 and p6
//      the creation and change stamps (date, a blank, time), p8 folder path, p9 the named
//      stream of a stream's row, p12 size in bytes; n1 sequence number, n2 1 for an entry
//      whose clusters are reused ("s").
//  "ntroot"  the NTFS root listing as the scan left it (its deleted entries come from the
//      sweep, which a load does not run again): as "nterfile", but p4 is the entry's status.
//  Data Recovery:
//  "ltroot"  FAT lost folders (the "Lost Folder" rows of the rebuild): as "erfolder"; n1 the
//      parent cluster of the folder's ".." entry, n2 1 when the folder holds sub-folders.
//  "ltfile"  signature hits shown in the tree ("Lost File"; FAT, NTFS and raw areas): p1
//      name, p2 size, p3 position (cluster or sector), p4 the signature table's row, p8 the
//      type tag; n1 type code, n2 1 when the size was read from the file's own structure.
//  "lt_mft", "lt_mft_file"  NTFS lost folders and lost files of the sector scan: p1 name,
//      p3 sector, p4 "TRUE"/"FALSE" deleted, p10 type, p11 record; n1 base record, n2 base
//      sequence, n3 parent record. Beyond these: p2 data size, p5 sequence, p6 parent
//      sequence, p7 parent record (n3 keeps only 32 bits), p12 cluster size in bytes of the
//      file system the records came from (0: the volume's own).
//  "lt_mft_ext"  extension records the lost records need: p3 sector, p11 record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/found_item.h"
#include "disk/volume_info.h"
#include "format/result_archive.h"
#include "ntfs/ntfs_engine.h"
#include "scan/fat_cluster_scan.h"
#include "scan/found_data.h"
#include "scan/ntfs_sector_scan.h"

namespace app {

// Everything a result file carries, list by list.
struct ResultLists {
    disk::FoundItemList deleted_folders;  // FAT or NTFS, by the kinds' origin
    disk::FoundItemList deleted_files;
    // The root listing: "root" records (FAT, read only); NTFS "ntroot" records, written.
    disk::FoundItemList root_entries;
    // Data Recovery.
    std::vector<scan::LostFatFolder> lost_fat_folders;
    scan::FoundDataList found_data;  // shown hits only
    std::vector<ntfs::NtfsEntry> lost_mft_folders;
    std::vector<ntfs::NtfsEntry> lost_mft_files;
    std::vector<std::pair<uint64_t, uint64_t>> mft_extensions;  // record, sector
    uint32_t lost_cluster_bytes = 0;

    bool HasLostData() const {
        return !lost_fat_folders.empty() || !found_data.empty() || !lost_mft_folders.empty() ||
               !lost_mft_files.empty();
    }
};

// The records of lists in the order kinds are saved: "erfolder", "erfile", "nterfolder",
// "nterfile", "ntroot", "ltroot", "ltfile", "lt_mft", "lt_mft_file", "lt_mft_ext"; keys "0", "1",
// ... in that order (the map order of the archive is format::ResultMapOrder over them).
std::vector<format::ResultRecord> MakeResultRecords(const ResultLists& lists);
// Appends each record to the end of the list of its kind. Records are untrusted: numbers
// that do not read as numbers read as 0, nothing is allocated beyond the records' own size.
ResultLists ReadResultRecords(const std::vector<format::ResultRecord>& records);

// The volume description of a result.
struct ResultVolume {
    disk::VolumeInfo volume;
    bool raw = false;         // the selection was a raw area (value 2)
    std::string destination;  // where recovered files go (value 9)
    std::string source;       // image or device the selection lies on (value 10)
    char found_prefix = '@';  // the deleted-name character of found names (value 11)
    uint64_t scope_start = 0, scope_end = 0;
    bool removable = false;
};

// The 35 values: texts that cannot hold a comma have it replaced (a disk model), the
// source path has '%' and ',' written as "%25" and "%2C"; the destination must hold no
// comma (CheckResultDestination).
std::array<std::string, format::DFN_VALUES> DfnValues(const ResultVolume& v);
ResultVolume FromDfnValues(const std::array<std::string, format::DFN_VALUES>& values);

// Empty, or the sentence refusing a destination folder that the description cannot carry.
std::string CheckResultDestination(const std::string& destination);

// The values a load compares between the result and the volume as it is now: empty when
// they agree, else the first that differs ("FirstDataSector: 2048 in the result, 4096 on
// the volume").
std::string CompareResultVolume(const disk::VolumeInfo& saved, const disk::VolumeInfo& now);

// Writes each (path, bytes) to a temporary file in the path's folder, and only when all of
// them are complete renames them over their paths. False with the reason in *error; the
// paths are then left as they were (unless a rename itself fails midway).
bool ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& files,
                  std::string* error);

// The .dfn path of a .dat path: the same folder and name, extension ".dfn".
std::string DfnPathOf(const std::string& dat_path);

}  // namespace app
