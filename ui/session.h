// The window's side of the document: the machine it was started with, the engines of the
// selected volume, and the one place where the window calls them. The selection, the result
// lists, the destination and the settings live in the document (CFerromaxDoc); views read
// them, and dialogs' workers write the result lists while their modal dialog runs, never at
// the same time as a view reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ferromax_doc.h"
#include "disk/found_item.h"
#include "disk/progress.h"
#include "disk/volume_info.h"
#include "fat/undelete.h"
#include "ntfs/ntfs_engine.h"

namespace platform {
class IBlockDevice;
}

namespace ui {

// How the program was started: the machine it models.
struct MachineOptions {
    std::vector<std::string> images;  // --image FILE, repeatable
    bool no_devices = false;          // --no-devices
    std::string platform;             // --platform (empty: the host's own)
    std::string machine_file;         // --machine FILE
};

// The item data of a drive-mode node: a drive letter or a disk index, and the kind.
struct NodeRecord {
    int64_t number = 0;
    int kind = 0;  // 1 logical drive, 0 physical disk
};

enum class NodeKind { Removable, PhysicalDisk, EtcLogical, FixedDrive, Cdrom };

struct DriveNode {
    NodeKind kind = NodeKind::FixedDrive;
    std::string text;
    NodeRecord record;
    std::string letter;  // lower case, one character; empty for disks
    std::vector<DriveNode> children;
};

// The settings the window shows and edits: the document's copies.
using Settings = app::Settings;

// The save's answer to an existing target: what the collision dialog returns.
enum class CollisionAnswer { Overwrite = 1, Skip = 2, Cancel = 3, NewName = 4 };

struct CollisionQuestion {
    std::string name;            // the file's name
    std::string target;          // host path that exists
    uint64_t existing_size = 0;  // of the file on the host
    std::string existing_time;   // "%Y-%m-%d %H:%M:%S"
    uint64_t new_size = 0;       // of the found item
    std::string new_time;        // the item's modification date and time
};
// Called on the save's worker thread; blocks until the user has answered. remember is set
// when "No longer display this dialog box" was ticked.
using CollisionAsker = std::function<CollisionAnswer(const CollisionQuestion&, bool& remember)>;
// Called on the worker for a message the user must see (files that could not be written
// whole): the string number and detail (a path) of the last one, and how many there were.
using MessageTeller =
    std::function<void(int string_id, const std::string& detail, uint64_t errors)>;

// The counters of the NTFS sweep's dialog and of the FAT scan's dialog: the engines' own
// indices into the ProgressSink, under the dialogs' names.
inline constexpr size_t SWEEP_DELETED_FOLDERS = ntfs::sweep_counter::DELETED_FOLDERS;
inline constexpr size_t SWEEP_DELETED_FILES = ntfs::sweep_counter::DELETED_FILES;
inline constexpr size_t COUNTER_NORMAL_FOLDERS = fat::COUNTER_FOLDERS_IN_USE;
inline constexpr size_t COUNTER_NORMAL_FILES = fat::COUNTER_FILES_IN_USE;
inline constexpr size_t COUNTER_DELETED_FOLDERS = fat::COUNTER_DELETED_FOLDERS;
inline constexpr size_t COUNTER_DELETED_FILES = fat::COUNTER_DELETED_FILES;

class CSession {
  public:
    // toolvex: the application's helper object, kept for the document (null: the document
    // makes its own). The document is made here, which writes missing settings' defaults.
    explicit CSession(MachineOptions options, CToolvex* toolvex = nullptr);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Builds the machine from the options (host devices unless left out, the machine file's
    // entries, then the images) and installs it for the platform calls; the administrator test then
    // asks whether the account may read every disk of that machine. False with the first reason
    // when an image could not be added (the others still are); the reason is kept as MachineError.
    bool BuildMachine(std::string* error);
    const std::string& MachineError() const { return m_machine_error; }

    app::CFerromaxDoc& Document() { return *m_doc; }
    const app::CFerromaxDoc& Document() const { return *m_doc; }

    // Settings, read from the store at construction; writes go to the store at once
    // through the document. StoreSettings is false when a value was refused (out of its
    // range); the others are still written.
    const Settings& GetSettings() const { return m_doc->CurrentSettings(); }
    bool StoreSettings(const Settings& settings);
    void ReloadSettings() { m_doc->ReadSettings(); }

    // Machine: the nodes of the drive tree, in insertion order. Empty when the machine has
    // no readable disk.
    std::vector<DriveNode> BuildDriveTree();

    // Wraps the device of every later selection (tests put a gate between the engines and
    // the disk to hold a scan at a known point). Null: the device as opened.
    using DeviceFilter = std::function<std::unique_ptr<platform::IBlockDevice>(
        std::unique_ptr<platform::IBlockDevice>)>;
    void SetDeviceFilter(DeviceFilter filter) { m_device_filter = std::move(filter); }

    // A drive node's facts (disk, size, model; for a drive its volume's boot sector) for
    // the property dialog, without touching the selection or the engines of the last scan.
    // 0, or the string number of the message to show.
    int DriveProperties(const DriveNode& node, disk::VolumeInfo& volume) const;

    // Makes a drive node the selection and opens its volume. 0 on success, else the string
    // number of the message to show.
    int SelectDrive(const DriveNode& node);
    const disk::VolumeInfo& Volume() const { return m_doc->m_volume; }
    bool IsNtfs() const { return Volume().Kind == disk::FsKind::Ntfs; }
    bool IsFat() const {
        const disk::FsKind kind = Volume().Kind;
        return kind == disk::FsKind::Fat12 || kind == disk::FsKind::Fat16 ||
               kind == disk::FsKind::Fat32;
    }

    // The FAT the engine follows (the "FAT :" bar): 0 none, 1 FAT1, 2 FAT2. SelectFatTable
    // gives the table in effect, the previous one when FAT2 cannot be used. FatUsable: one
    // of the two copies was readable and signed when the scan began.
    int FatTable() const;
    int SelectFatTable(int table);
    bool FatUsable() const { return m_fat_usable; }

    // Undelete. Prepare (LoadFat, MFT map, lists emptied) and Scan (the scan, then the
    // result lists of what it found, also after a Cancel) run on the dialog's worker, Finish
    // on the UI thread once the dialog closed.
    bool PrepareUndelete();
    void ScanUndelete(disk::ProgressSink& sink, disk::ContinueFlag& running);
    void FinishUndelete();
    bool HasResults() const { return m_has_results; }

    // Result lists.
    const disk::FoundItemList& RootEntries() const { return m_doc->m_root_entries; }
    const disk::FoundItemList& DeletedFolders() const { return m_doc->m_deleted_folders; }
    const disk::FoundItemList& DeletedFiles() const { return m_doc->m_deleted_files; }
    // The entries of one folder found by the scan (its live and deleted children).
    disk::FoundItemList ListFolder(const disk::FoundItem& folder);

    // Saving. CheckDestination gives 0 or the string number of the refusal.
    int CheckDestination(const std::string& host_folder);
    std::string Destination() const { return m_doc->m_destination_folder; }
    void SetDestination(std::string folder) { m_doc->m_destination_folder = std::move(folder); }
    // Runs on the save dialog's worker: writes every item (folders with their contents)
    // into the destination; returns the number of files written.
    uint64_t SaveItems(const disk::FoundItemList& items, disk::ProgressSink& sink,
                       disk::ContinueFlag& running, const CollisionAsker& ask,
                       const MessageTeller& tell);

    // The first bytes of a file for the hex page (empty when they cannot be read).
    std::vector<uint8_t> ReadHexBytes(const disk::FoundItem& item);

  private:
    struct Engines;

    // Fills volume with what the machine knows of the node, and the path of its source.
    int DescribeDrive(const DriveNode& node, disk::VolumeInfo& volume, std::string& path,
                      bool& floppy) const;

    MachineOptions m_options;
    std::unique_ptr<app::CFerromaxDoc> m_doc;
    std::unique_ptr<Engines> m_engines;
    std::string m_machine_error;
    DeviceFilter m_device_filter;
    bool m_has_results = false;
    bool m_fat_usable = false;
};

}  // namespace ui
