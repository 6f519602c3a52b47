// ferromax-cli undelete: the parts the FAT and NTFS halves share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disk {
class CDiskAccess;
struct VolumeInfo;
}  // namespace disk

namespace cli {

enum class OnCollision { NewName, Overwrite, Skip };

struct UndeleteOptions {
    std::string source;
    int partition = -1;  // --partition N (1-based), -1 = first FAT or NTFS partition
    bool json = false;
    std::string out;  // --out DIR, empty = list only
    bool deleted_only = false;
    OnCollision on_collision = OnCollision::NewName;
};

// One row of the listing. path is volume-relative and "/"-separated.
struct ListedEntry {
    std::string path;
    std::string name;
    char type = 'f';    // 'f' file, 'd' folder
    char status = 'n';  // 'n', 'd', 's'
    bool deleted = false;
    uint64_t size = 0;
    uint64_t cluster_or_record = 0;
};

// Prints the listing as text or as the JSON array; ntfs selects "record" over "cluster".
void PrintListing(const std::vector<ListedEntry>& entries, bool json, bool ntfs);

// Summary line of a save: files saved, folders, errors.
struct SaveSummary {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t errors = 0;
};
void PrintSaveSummary(const SaveSummary& summary);

// The NTFS half, called once the volume is opened and recognised as NTFS. Returns the exit
// code.
int RunNtfsUndelete(const UndeleteOptions& options, disk::CDiskAccess& access,
                    disk::VolumeInfo& volume);

}  // namespace cli
