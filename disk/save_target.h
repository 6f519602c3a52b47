// Writing recovered files and folders to a destination folder: the pieces every engine's
// save shares (FAT, NTFS, the signature scan), whatever user interface drives it.
//
// - SaveState: the collision state of one save (one "File Save" run): mode, the remembered
//   choice, the last choice, the go-on flag and the counts.
// - ResolveNameCollision / MakeUniqueName: what happens when the target exists. The answer
//   comes from a decision callback, so the GUI asks with its dialog and the CLI answers from
//   a flag.
// - SafeFileName: turns a name read from a disk into one that stays inside the destination
//   folder (names on a disk are outside input).
// - CheckSaveFolder: the destination checks (never save onto the drive being read, never
//   into a drive's root) as pure logic over an injected machine.
// - RecoveredFile: writes data at offsets, leaves holes for zero runs, deletes the partial
//   file on a write failure; SetRecoveredFileTimes restores the entry's times.
//
// Host paths are native ("/home/me/rescue/a.txt"); folders are joined with "/".
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "disk/progress.h"

namespace platform {
class Machine;
}

namespace disk {

struct VolumeInfo;

// String-table numbers of the save's messages. Engines return these numbers; the user
// interface words them (SaveText gives the English texts for tools without a string table).
enum SaveStringId : int {
    STR_SAVE_OK = 0,
    STR_SAVE_SAME_DRIVE = 32403,      // "Cannot save in the same drive."
    STR_SAVE_DISK_CORRUPT = 32404,    // "This disk is improperly formatted or corrupt."
    STR_SAVE_SAME_PARTITION = 32405,  // "Cannot save in the same drive."
    STR_SAVE_ROOT = 32406,            // "Cannot save in Root"
    STR_SAVE_ERROR_CAPTION = 32408,   // "Error"
    STR_SAVE_FILE_FAILED = 32409,     // "Cannot save the file."
    STR_SAVE_FOLDER_FAILED = 32410,   // "cannot be created Folder"
};

// The English text of one of the numbers above ("" for STR_SAVE_OK or an unknown number).
const char* SaveText(int string_id);

// How a save was started.
enum class SaveMode : int {
    Selection = 0,  // the user saves a selection: collisions are asked
    Preview = 1,    // a file written for preview into the temporary folder: overwrite
    Prepared = 2,   // the caller prepared the selection: overwrite
};

// The answer to one collision. None only as the initial last choice.
enum class CollisionChoice : int { None = 0, Overwrite = 1, Skip = 2, NewName = 3 };

// What the decision callback is told about a collision.
struct CollisionQuestion {
    std::string target;  // the existing path
    bool existing_is_folder = false;
    uint64_t existing_size = 0;      // bytes
    std::time_t existing_mtime = 0;  // last-write time of the existing file
    uint64_t new_size = 0;           // size of the item to be written
    std::string new_modified;        // the item's modification date and time as shown
    bool new_is_folder = false;
};

// The callback's answer: a choice, whether to stop the whole save (the dialog's Cancel;
// the choice is then ignored), and whether to apply the choice to every later collision
// ("No longer display this dialog box").
struct CollisionAnswer {
    CollisionChoice choice = CollisionChoice::NewName;
    bool cancel = false;
    bool remember = false;
};

using CollisionDecider = std::function<CollisionAnswer(const CollisionQuestion&)>;

// A decider that always gives the same answer, remembered (the CLI's --on-collision).
CollisionDecider FixedCollisionAnswer(CollisionChoice choice);

// The state of one save. Lives as long as one save run; starts empty each time.
struct SaveState {
    SaveMode mode = SaveMode::Selection;
    bool remember_choice = false;
    CollisionChoice last_choice = CollisionChoice::None;
    // The choice applied to every later collision once remember_choice is set.
    CollisionChoice remembered_choice = CollisionChoice::None;
    bool go_on = true;  // cleared when the user cancels in the collision dialog
    uint64_t saved_files = 0;
    uint64_t saved_folders = 0;
    uint64_t skipped = 0;
    uint64_t errors = 0;
    // Asked when a target exists and no choice is remembered; without one, NewName.
    CollisionDecider decide;
    // The running flag of the save's worker (Cancel clears it); may be null.
    const ContinueFlag* running = nullptr;
    // Reports the current file and folder (texts) and the bar of the current file; may be
    // null.
    ProgressSink* progress = nullptr;
    // The last error, with its string number (0 when none) and a detail (a path, errno text).
    int last_error_id = 0;
    std::string last_error_detail;

    // True while the save may go on: not cancelled in the collision dialog nor by Cancel.
    bool Running() const { return go_on && (!running || running->load()); }
    void NoteError(int string_id, std::string detail) {
        ++errors;
        last_error_id = string_id;
        last_error_detail = std::move(detail);
    }
};

// Decides what to do when something exists at target. 1 = write (target may have been
// changed to a new name), 0 = do not write (skip, or the save was cancelled: go_on is then
// false). Sets last_choice. question carries the item's size and times; its target field
// is filled here.
int ResolveNameCollision(SaveState& state, CollisionQuestion question, std::string& target);

// Makes the folder for an item about to be saved: resolves a collision at path first (an
// existing folder kept under Overwrite is used as it is), then creates the directory.
// 1 when the folder exists afterwards (path may have changed to a new name), 0 when it is
// skipped or cannot be created (then the error STR_SAVE_FOLDER_FAILED is noted).
int CreateSaveFolder(SaveState& state, CollisionQuestion question, std::string& path);

// The first free name "%s~%d.%s" (when the fourth character from the end is '.', a
// three-character extension) or "%s~%d" (otherwise), for d = 1, 2, 3 ... exists tells
// whether a candidate is taken; by default the host file system is asked. Empty when no
// free name was found within a million tries.
std::string MakeUniqueName(const std::string& path);
std::string MakeUniqueName(const std::string& path,
                           const std::function<bool(const std::string&)>& exists);

// Longest file name the destination takes, in bytes (NAME_MAX on Linux).
constexpr size_t SAFE_NAME_MAX = 255;

// A name read from a disk made safe as one component of a host path, deterministically:
// '/', '\\' and control characters (below 0x20, and 0x7F) become '_'; a name of only dots
// ("." "..") gets each dot replaced by '_'; an empty name becomes "_"; a name longer than
// SAFE_NAME_MAX − 12 bytes is cut at a UTF-8 character boundary, keeping a short extension,
// so that MakeUniqueName's suffix still fits. Any other name is returned unchanged.
std::string SafeFileName(std::string_view name);

// folder + "/" + SafeFileName(name).
std::string JoinSafe(const std::string& folder, std::string_view name);

// What the destination checks need to know about the machine; the platform layer (or a
// test) supplies it.
class SaveMachine {
  public:
    virtual ~SaveMachine() = default;
    // The drive letter (one character) whose volume holds the host path, or "" when the
    // path lies on no drive of the machine.
    virtual std::string DriveLetterOfPath(const std::string& path) = 0;
    // True when the path lies on a network file system.
    virtual bool IsNetworkPath(const std::string& path) = 0;
    // True when the path lies on the program's RAM disk.
    virtual bool IsRamDiskPath(const std::string& path) = 0;
    // The disk number of the drive letter's volume, -1 when it lies on no known disk.
    virtual int GetVolumeDiskNumber(const std::string& drive_letter) = 0;
    // 1 when the letter's volume holds the selected partition's first sector.
    virtual int IsPartitionOnVolume(const std::string& drive_letter) = 0;
    // True when the host path is the root of a drive or of the host file system.
    virtual bool IsRootPath(const std::string& path) = 0;
    // True when writing below the path would write into the very device being read (the
    // path's file system is backed by the device or image opened for recovery).
    virtual bool IsOnSourceDevice(const std::string& path) = 0;
};

// The destination checks of a save, in order: a logical drive selected and the folder on
// that drive → STR_SAVE_SAME_DRIVE; a physical disk selected: a network folder is
// accepted, the RAM disk is not looked up, otherwise a folder on no disk →
// STR_SAVE_DISK_CORRUPT and a folder on the drive holding the selected partition →
// STR_SAVE_SAME_PARTITION; a folder on the device being read → STR_SAVE_SAME_DRIVE; a
// drive's root → STR_SAVE_ROOT. STR_SAVE_OK (0) when the folder may be used.
int CheckSaveFolder(const VolumeInfo& selection, const std::string& folder, SaveMachine& machine);

// A SaveMachine for this host: a path is on the source when its file system's device is
// the block device being read (or one of its partitions, or a loop device backed by the
// image being read); drive letters come from the supplied lookup (may be null: no path
// lies on a drive then, and the letter checks pass).
class HostSaveMachine : public SaveMachine {
  public:
    // source_path: the image file or block device opened for recovery (may be empty).
    explicit HostSaveMachine(std::string source_path,
                             std::function<std::string(const std::string&)> letter_of_path = {});
    std::string DriveLetterOfPath(const std::string& path) override;
    bool IsNetworkPath(const std::string& path) override;
    bool IsRamDiskPath(const std::string& path) override;
    int GetVolumeDiskNumber(const std::string& drive_letter) override;
    int IsPartitionOnVolume(const std::string& drive_letter) override;
    bool IsRootPath(const std::string& path) override;
    bool IsOnSourceDevice(const std::string& path) override;

  private:
    std::string m_source;
    std::function<std::string(const std::string&)> m_letter_of_path;
};

// The save checks over the installed machine model: drive letters and disks of the machine
// (a volume mounted on the host from the image being read counts as that drive), the rest
// from the host. The programs use this one; HostSaveMachine alone knows no drive letters.
class MachineSaveMachine : public SaveMachine {
  public:
    // volume: the selection being recovered (read when checking); source_path: its image
    // or device.
    MachineSaveMachine(const VolumeInfo& volume, const std::string& source_path);
    std::string DriveLetterOfPath(const std::string& path) override;
    bool IsNetworkPath(const std::string& path) override { return m_host.IsNetworkPath(path); }
    bool IsRamDiskPath(const std::string&) override { return false; }
    int GetVolumeDiskNumber(const std::string& drive_letter) override;
    int IsPartitionOnVolume(const std::string& drive_letter) override;
    bool IsRootPath(const std::string& path) override { return m_host.IsRootPath(path); }
    bool IsOnSourceDevice(const std::string& path) override;

  private:
    const VolumeInfo& m_volume;
    HostSaveMachine m_host;
    std::shared_ptr<const platform::Machine> m_machine;
    int m_source = -1;  // the machine source being read, -1 when it is not one
};

// One recovered file being written. Data goes at offsets; ranges the caller marks as holes
// are not written (they read back as zeros and take no space), so a mostly empty large file
// saves quickly. On any write failure the partial file is deleted.
class RecoveredFile {
  public:
    RecoveredFile() = default;
    ~RecoveredFile();  // an unfinished file is closed and kept (a cancelled save keeps it)
    RecoveredFile(const RecoveredFile&) = delete;
    RecoveredFile& operator=(const RecoveredFile&) = delete;

    // Creates (or truncates) path. false with Error() set when it cannot be created.
    bool Create(const std::string& path);
    // Writes bytes at offset. On failure the file is deleted and false is returned.
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Notes that [offset, offset + length) holds zeros; nothing is written for it.
    void MarkHole(uint64_t offset, uint64_t length);
    // Sets the final length (holes at the end included) and closes. On failure the file is
    // deleted.
    bool Finish(uint64_t final_size);
    // Closes and deletes the file.
    void Abort();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

  private:
    void Fail(const char* what);
    int m_fd = -1;
    std::string m_path;
    std::string m_error;
    uint64_t m_end = 0;
};

// Whether something exists at path (a dangling symbolic link counts), and what: folder or
// not, size and last-write time (each may be null).
bool StatSavePath(const std::string& path, bool* is_folder, uint64_t* size, std::time_t* mtime);

// Parses a found item's date ("YYYY-MM-DD") and time ("HH:MM:SS") texts as local time.
// nullopt unless the texts have 10 and 8 characters and 1970 <= year <= 2107,
// 1 <= month <= 12, 1 <= day <= 31 (other fields are normalised as the calendar does).
std::optional<std::time_t> ParseItemTime(const std::string& date, const std::string& time);

// Restores the times of a recovered file or folder: the modification time from the item's
// modification date and time. Linux keeps no settable creation time, so the creation time
// is used for the modification time only when the item has no valid modification time.
// The access time is left as it is. false when the times could not be set.
bool SetRecoveredFileTimes(const std::string& path, std::optional<std::time_t> creation,
                           std::optional<std::time_t> modification);

}  // namespace disk
