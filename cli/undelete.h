// ferromax-cli undelete: the parts the FAT and NTFS halves share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/save_target.h"

namespace disk {
class CDiskAccess;
class ProgressSink;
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
    std::string replacement = "@";  // the "DeleteFileChar" setting
    int code_page = 437;            // OEM code page of short names
    std::string source_path;        // the image or device opened for SOURCE (set once selected)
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

// The collision answer of --on-collision, as the save's decision callback.
disk::CollisionDecider CollisionDeciderFor(OnCollision choice);

// Checks the --out folder against the volume being read (source_path: the image or device
// opened; volume: the selection and geometry) with the machine installed for the process,
// then makes it. false, with the reason on stderr, when the folder is refused or cannot be
// made.
bool PrepareOutFolder(const std::string& out, const disk::VolumeInfo& volume,
                      const std::string& source_path);

// Draws a one-line progress display of sink (its four counters under labels, and its text)
// on stderr while it lives, when stderr is a terminal.
class ProgressLine {
  public:
    ProgressLine(const disk::ProgressSink& sink, std::vector<std::string> labels);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

  private:
    struct State;
    State* m_state;
};

// The NTFS half, called once the volume is opened and recognised as NTFS. Returns the exit
// code.
int RunNtfsUndelete(const UndeleteOptions& options, disk::CDiskAccess& access,
                    disk::VolumeInfo& volume);

}  // namespace cli
