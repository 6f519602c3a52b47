// Writing NTFS files and folders (live and deleted) and lost files out to a destination
// folder on another drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"

namespace ntfs {

class CNtfsEngine;
struct NtfsFileItem;

// Message numbers of the string table that a save reports (the UI words them).
constexpr int MSG_CANNOT_SAVE_FILE = 32409;      // "Cannot save the file."
constexpr int MSG_CANNOT_CREATE_FOLDER = 32410;  // "cannot be created Folder"
constexpr int MSG_CREATE_FILE_FAIL = 0;          // the literal "Create File Fail"

// Something a save met: an error (the file or folder was not written) or a warning (it was
// written, but parts of it read as zeros).
struct SaveProblem {
    enum class Kind { Error, RunOutsideVolume, UnreadableData, MissingRuns, Encrypted };
    Kind kind = Kind::Error;
    int message = 0;   // for errors: the string number
    std::string path;  // the target on the host
    uint64_t bytes = 0;  // for warnings: how many bytes were written as zeros
};

// The state of one save (the "File Save" dialog's share).
struct NtfsSaveContext {
    std::string destination;                // host folder receiving the selection
    disk::ProgressSink* progress = nullptr;  // text: current file; bar: its bytes
    const disk::ContinueFlag* running = nullptr;  // Cancel clears it
    bool go_on = true;  // cleared when the user cancels in the collision dialog
    // Decides what happens when target exists: 1 write (target may be changed), 0 skip.
    // Empty: a new name is made with MakeUniqueName.
    std::function<int(const disk::FoundItem& row, std::string& target)> resolve_collision;
    // When set, only deleted records are written (folders are made as they are needed).
    bool deleted_only = false;
    // Restore the files' modification and access times.
    bool restore_times = true;

    uint64_t saved_files = 0;
    uint64_t saved_folders = 0;
    uint64_t errors = 0;
    std::vector<SaveProblem> problems;
};

// A name read from a disk made safe as one path component: separators, NULs, "." and
// ".." can never take a file out of its folder; over-long names are cut keeping the
// extension.
std::string SafeComponent(const std::string& name);

// The first free name of the form "%s~%d.%s" (a three-character extension) or "%s~%d".
std::string MakeUniqueName(const std::string& path);

class CNtfsSaver {
public:
    CNtfsSaver(CNtfsEngine& engine, NtfsSaveContext& context)
        : m_engine(engine), m_ctx(context) {}

    // Saves every row: folders (type "d") with everything found below them, lost files
    // (status "lfile") by their sector, other rows as files by their record (text 10).
    void SaveNtfsSelection(const std::vector<disk::FoundItem>& rows);
    // Saves record's file into folder as name. 1 when written, 0 otherwise.
    int SaveNtfsFile(uint64_t record, const std::string& folder, const std::string& name);
    // Makes the folder of record at path (after the collision decision): 1 go on, 0 skip.
    int CreateNtfsFolder(uint64_t record, std::string& path);
    // Saves the live and deleted children of folder record into path, depth first.
    void SaveNtfsFolder(uint64_t record, const std::string& path);
    // Writes a lost file: size bytes from the row's sector (text 2).
    int SaveLostFile(const disk::FoundItem& row);

    // Writes item's data to an open file descriptor; used by SaveNtfsFile. False on a
    // write error.
    bool WriteData(const NtfsFileItem& item, int fd, const std::string& target);

private:
    bool Running() const;
    int Resolve(const disk::FoundItem& row, std::string& target);
    void SaveFolderInner(const NtfsFileItem& folder, const std::string& path,
                         std::vector<uint64_t>& on_path, int depth);
    bool EnsureFolder(const std::string& path);

    CNtfsEngine& m_engine;
    NtfsSaveContext& m_ctx;
};

}  // namespace ntfs
