// The start-cluster wizards of FAT32. When Windows 9x deletes a file on FAT32 it clears the
// high word of the entry's first cluster, so a found item of a deleted file may name only the
// low 16 bits of where its data starts. The file and folder wizards list the free clusters
// with those low bits, best first by a look at each candidate's first cluster, and save the
// item from the candidates the user picks; the defragmented-file view lists the clusters a
// file would occupy in the free clusters that follow its first one.
//
// The work here reads the volume through the FAT engine and knows no window: the window's
// dialogs and the tests call it through the recovery session.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "disk/volume_info.h"

namespace fat {
class CFatVolume;
}

namespace app {

enum class WizardKind { File = 1, Folder = 2 };

// What a wizard command does with the file list's selection: open on the item, show the
// message string_id and stop, or (neither) do nothing.
struct WizardGate {
    bool open = false;
    int string_id = 0;
};

// The file or folder wizard's entry checks, in order: a volume other than FAT32 gets the
// wizard's "FAT32 only" message; anything but exactly one row of the wizard's type (a folder
// for the folder wizard, a file for the file wizard, from a FAT directory entry, not a row
// of the Lost Data category) is ignored; a recorded first cluster of 65536 or more gets the
// "cannot be recovered by the wizard" message.
WizardGate CheckWizardEntry(WizardKind kind, disk::FsKind fs, size_t selected_rows,
                            const disk::FoundItem& item);

// The highest recorded first cluster the wizards take: its high word is 0.
inline constexpr uint64_t WIZARD_MAX_RECORDED = 0xFFFF;

// The free clusters whose low 16 bits are those of recorded, in ascending order: for h = 0,
// 1, 2, ... the cluster h × 65536 + low when it is above 2, not beyond the last cluster on
// the device, and free in the FAT the engine follows; the folder wizard takes only those
// whose first sector reads as directory entries. Stops early when running is cleared.
std::vector<uint64_t> FindStartCandidates(fat::CFatVolume& volume, uint64_t recorded,
                                          WizardKind kind,
                                          const disk::ContinueFlag* running = nullptr);

// What a candidate's first cluster holds, judged against the item. The order is the
// ranking's: a lower verdict is shown first.
enum class ContentVerdict : uint8_t {
    Expected,        // the file type's signature, text for a text file; for a folder, a "."
                     // entry that names the candidate itself
    Plain,           // nothing recognised either way
    OtherSignature,  // the signature of another type: likely another file's first cluster
    Zeroed,          // all zeros: never written, or wiped
    Unread,          // not read (a read error, or a search cancelled before it)
};

// What the first cluster of a file should hold, from the extension of its name: rows of the
// signature table (the table's own tags and extensions, and the common names of the same
// formats), and whether the file is text.
struct ExpectedContent {
    std::vector<int> signature_rows;
    bool text = false;
};
ExpectedContent ExpectedContentOf(std::string_view name);

// Whether bytes read as text: no zero byte and at most one in a hundred other control
// characters (tab, line ends, form feed and escape count as text); UTF-16 after its byte
// order mark is judged by its code units. Any 8-bit code page passes. Empty: false.
bool LooksLikeText(std::span<const uint8_t> bytes);

struct ContentCheck {
    ContentVerdict verdict = ContentVerdict::Unread;
    int signature_row = 0;  // the signature table's row the cluster starts with, 0 for none
    bool text = false;      // the file's bytes in the cluster read as text
};

// Judges the first cluster of a file of size bytes (the text test covers the bytes of the
// file that lie in it). A cluster shorter than a sector matches no signature.
ContentCheck CheckFileCluster(std::span<const uint8_t> cluster, uint64_t size,
                              const ExpectedContent& expected);

// The signature table's tag of a row ("JPG"), empty for 0 or a row the table lacks.
std::string_view SignatureTag(int row);

// What follows the end of a file whose size is not a whole number of sectors, in the sector
// that holds its last byte were it to start at the candidate. A system writes the rest of that
// sector as zeros, so the true start has zeros there; where old data shows, the file is likely
// not there. The order is the ranking's, after the verdict.
enum class EndCheck : uint8_t {
    Zeros,    // the rest of the last sector is zeros
    Unknown,  // nothing to look at (a folder, a size of whole sectors) or not readable
    Data,     // something other than zeros follows the end
};

struct StartCandidate {
    uint64_t cluster = 0;
    ContentCheck check;
    EndCheck end = EndCheck::Unknown;
};

// Reads the first cluster of every candidate (and, for a file, the sector of its last byte)
// and orders them by verdict, then by the end check, keeping the search's ascending order
// among equals. A folder's candidate is Expected when its first entry is a "." entry naming
// the candidate. Reports the candidates judged through sink (may be null); once running is
// cleared the rest stay Unread.
std::vector<StartCandidate> RankStartCandidates(fat::CFatVolume& volume,
                                                const disk::FoundItem& item, WizardKind kind,
                                                const std::vector<uint64_t>& clusters,
                                                disk::ProgressSink* sink = nullptr,
                                                const disk::ContinueFlag* running = nullptr);

// The row a save writes for a candidate: named "<cluster>_<name>" and starting at cluster. It
// is saved as a deleted item (read from the clusters that follow the candidate, which are
// free, not along a chain), also when the entry is live.
disk::FoundItem CandidateRow(const disk::FoundItem& item, uint64_t cluster);

// The defragmented-file view: a file of size bytes takes one cluster when it is smaller than
// a cluster, else size / cluster_bytes rounded up (0 without a cluster size).
uint64_t DefragClusterCount(uint64_t size, uint64_t cluster_bytes);
// start, then for each further cluster of the count the next free cluster after the last one
// listed; without a FAT to follow, the clusters that follow start. The list is shorter than
// the count when the volume has no more free clusters after start.
std::vector<uint64_t> DefragmentedClusters(const fat::CFatVolume& volume, uint64_t start,
                                           uint64_t size);

}  // namespace app
