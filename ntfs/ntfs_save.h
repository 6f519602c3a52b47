// Writing NTFS files and folders (live and deleted) and lost files out to a destination
// folder on another drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "disk/found_item.h"
#include "disk/progress.h"
#include "disk/save_target.h"

namespace ntfs {

class CNtfsEngine;
struct NtfsFileItem;
struct NtfsStream;
struct StreamData;

// Between a file's name and its stream's name in the name a named stream is saved under
// ("report.txt:summary", beside "report.txt"). ':' is forbidden in Win32 and DOS names, so
// no file a Windows system made can have the stream's name (';' can occur in real names),
// it is how Windows itself names a stream, and the host's own file systems allow it. A
// destination whose file system refuses it (FAT, exFAT) fails that stream's file, which the
// save reports as an error like any file it cannot write.
constexpr char STREAM_SEPARATOR = ':';

// The name a named stream of the file saved as file_name is saved to: both names made safe
// (SafeFileName: a name from the disk never leaves the destination), joined by
// STREAM_SEPARATOR, and cut so the whole fits a host name (the file's part gives way first).
std::string StreamFileName(const std::string& file_name, const std::string& stream);

// Something a save met that the user should hear about: the file was written, but parts of
// it read as zeros, it is shorter than its record claims, or it is encrypted and was written
// as stored.
struct SaveProblem {
    enum class Kind {
        RunOutsideVolume,
        UnreadableData,
        MissingRuns,
        DamagedCompression,
        Encrypted,
        SizeBeyondRuns,  // the record claims more than its runs hold: only they were written
    };
    Kind kind = Kind::UnreadableData;
    std::string path;    // the target on the host
    uint64_t bytes = 0;  // how many bytes were written as zeros (or, past the runs, not at all)
};

// The state of one NTFS save: the shared save state (collisions, counts, cancel, progress)
// and what only NTFS needs.
struct NtfsSaveContext {
    disk::SaveState state;
    std::string destination;  // host folder receiving the selection
    // When set, only deleted records are written (live folders are made as they are needed
    // to hold deleted ones).
    bool deleted_only = false;
    std::vector<SaveProblem> problems;
};

class CNtfsSaver {
  public:
    CNtfsSaver(CNtfsEngine& engine, NtfsSaveContext& context) : m_engine(engine), m_ctx(context) {}

    // Saves every row: folders (type "d") with everything found below them, lost files
    // (status "lfile") by their sector, other rows as files by their record (text 10).
    void SaveNtfsSelection(const std::vector<disk::FoundItem>& rows);
    // Saves record's file into folder as name, and each of its named streams beside it
    // (StreamFileName). 1 when the file was written, 0 otherwise.
    int SaveNtfsFile(uint64_t record, const std::string& folder, const std::string& name);
    // Saves the file of a record already read and parsed (one found outside the live MFT)
    // into folder as name, with its named streams beside it. 1 when the file was written.
    int SaveFileItem(const NtfsFileItem& item, const std::string& folder, const std::string& name);
    // Saves only the named stream stream of record's file (saved as name) into folder.
    // 1 when written, 0 otherwise.
    int SaveNtfsStream(uint64_t record, const std::string& folder, const std::string& name,
                       const std::string& stream);
    // Makes the folder of record at path (after the collision decision): 1 go on, 0 skip.
    int CreateNtfsFolder(uint64_t record, std::string& path);
    // Makes a folder for item (a parsed folder record, or an empty item for a folder that has
    // no record) at path after the collision decision: 1 go on, 0 skip.
    int CreateItemFolder(const NtfsFileItem& item, std::string& path);
    // Saves the live and deleted children of folder record into path, depth first.
    void SaveNtfsFolder(uint64_t record, const std::string& path);
    // Writes a lost file: size bytes from the row's sector (text 2).
    int SaveLostFile(const disk::FoundItem& row);

    // Writes item's data (exactly its data size, which is bounded by what its runs hold) into
    // file. False on a write error.
    bool WriteData(const NtfsFileItem& item, disk::RecoveredFile& file);

  private:
    bool Running() const { return m_ctx.state.Running(); }
    disk::CollisionQuestion Question(const NtfsFileItem& item, uint64_t size) const;
    // Writes data (of item) into folder as file_name (made safe); target gets the path
    // written (after the collision decision). 1 when written, 0 otherwise.
    int SaveData(const NtfsFileItem& item, const StreamData& data, const std::string& folder,
                 const std::string& file_name, std::string& target);
    // Saves stream of item beside the file saved at file_target. 1 when written.
    int SaveStream(const NtfsFileItem& item, const NtfsStream& stream,
                   const std::string& file_target);
    bool WriteStream(const StreamData& data, disk::RecoveredFile& file);
    void SaveFolderInner(const NtfsFileItem& folder, const std::string& path,
                         std::unordered_set<uint64_t>& entered, int depth);
    bool EnsureFolder(const std::string& path);

    CNtfsEngine& m_engine;
    NtfsSaveContext& m_ctx;
};

}  // namespace ntfs
