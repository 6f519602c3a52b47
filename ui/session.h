// The window's side of the document: its settings, the drive tree, and the dialogs'
// questions, over the recovery session (app::CRecoverySession) that owns the machine and
// the engines of the selected volume. The selection, the result lists, the destination and
// the settings live in the document (CFerromaxDoc); views read them, and dialogs' workers
// write the result lists while their modal dialog runs, never at the same time as a view
// reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ferromax_doc.h"
#include "app/recovery_session.h"
#include "disk/found_item.h"
#include "disk/progress.h"
#include "disk/volume_info.h"

namespace ui {

// How the program was started: the machine it models.
struct MachineOptions {
    std::vector<std::string> images;  // --image FILE, repeatable
    bool no_devices = false;          // --no-devices
    std::string platform;             // --platform (empty: the host's own)
    std::string machine_file;         // --machine FILE
};

// The drive tree's nodes: the recovery session turns one into the selection.
using NodeRecord = app::NodeRecord;
using NodeKind = app::NodeKind;
using DriveNode = app::DriveNode;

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

// The counters of the scan dialogs, as the recovery session names them.
using app::COUNTER_DELETED_FILES;
using app::COUNTER_DELETED_FOLDERS;
using app::COUNTER_NORMAL_FILES;
using app::COUNTER_NORMAL_FOLDERS;
using app::SWEEP_DELETED_FILES;
using app::SWEEP_DELETED_FOLDERS;

// The window's session: the document and its settings over the recovery session, which
// does the work; the dialogs' questions are translated here.
class CSession {
  public:
    // toolvex: the application's helper object, kept for the document (null: the document
    // makes its own). The document is made here, which writes missing settings' defaults.
    explicit CSession(const MachineOptions& options, CToolvex* toolvex = nullptr);
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Builds and installs the machine (see app::BuildMachine). False with the first reason
    // when an image could not be added (the others still are); the reason is kept as
    // MachineError.
    bool BuildMachine(std::string* error);
    const std::string& MachineError() const { return m_machine_error; }
    // Adds an image to the machine (see app::CRecoverySession::AddImage).
    bool AddImage(const std::string& path, std::string* error) {
        return m_recovery.AddImage(path, error);
    }

    app::CFerromaxDoc& Document() { return *m_doc; }
    const app::CFerromaxDoc& Document() const { return *m_doc; }
    app::CRecoverySession& Recovery() { return m_recovery; }

    // Settings, read from the store at construction; writes go to the store at once
    // through the document. StoreSettings is false when a value was refused (out of its
    // range); the others are still written.
    const Settings& GetSettings() const { return m_doc->CurrentSettings(); }
    bool StoreSettings(const Settings& settings);
    void ReloadSettings() { m_doc->ReadSettings(); }

    // Machine: the nodes of the drive tree, in insertion order. Empty when the machine has
    // no readable disk.
    std::vector<DriveNode> BuildDriveTree();

    using DeviceFilter = app::CRecoverySession::DeviceFilter;
    void SetDeviceFilter(DeviceFilter filter) { m_recovery.SetDeviceFilter(std::move(filter)); }

    // The recovery session's steps with the window's answers: 0, or the string number of the
    // message to show.
    int DriveProperties(const DriveNode& node, disk::VolumeInfo& volume) const {
        return m_recovery.DriveProperties(node, volume).string_id;
    }
    int SelectDrive(const DriveNode& node, bool open_volume = true) {
        return m_recovery.SelectDrive(node, open_volume).string_id;
    }
    const disk::VolumeInfo& Volume() const { return m_recovery.Volume(); }
    bool IsNtfs() const { return m_recovery.IsNtfs(); }
    bool IsFat() const { return m_recovery.IsFat(); }

    int FatTable() const { return m_recovery.FatTable(); }
    int SelectFatTable(int table) { return m_recovery.SelectFatTable(table); }
    bool FatUsable() const { return m_recovery.FatUsable(); }

    // Undelete. Prepare (with the names of the settings) and Scan (the scan, then the result
    // lists of what it found, also after a Cancel) run on the dialog's worker, Finish on the
    // UI thread once the dialog closed.
    bool PrepareUndelete();
    void ScanUndelete(disk::ProgressSink& sink, disk::ContinueFlag& running);
    void FinishUndelete() { m_recovery.FinishUndelete(); }
    bool HasResults() const { return m_recovery.HasResults(); }

    // Data Recovery: readies the deep scans with the names and the default size of the
    // settings (see app::CRecoverySession::PrepareDataRecovery).
    app::SessionError PrepareDataRecovery();

    const disk::FoundItemList& RootEntries() const { return m_recovery.RootEntries(); }
    const disk::FoundItemList& DeletedFolders() const { return m_recovery.DeletedFolders(); }
    const disk::FoundItemList& DeletedFiles() const { return m_recovery.DeletedFiles(); }
    disk::FoundItemList ListFolder(const disk::FoundItem& folder) {
        return m_recovery.ListFolder(folder);
    }

    int CheckDestination(const std::string& host_folder) const {
        return m_recovery.CheckDestination(host_folder);
    }
    std::string Destination() const { return m_recovery.Destination(); }
    void SetDestination(std::string folder) { m_recovery.SetDestination(std::move(folder)); }
    // Runs on the save dialog's worker: writes every item (folders with their contents)
    // into the destination, asking ask at each collision and telling tell of files that
    // could not be written whole; returns the number of files written.
    uint64_t SaveItems(const disk::FoundItemList& items, disk::ProgressSink& sink,
                       disk::ContinueFlag& running, const CollisionAsker& ask,
                       const MessageTeller& tell);

    std::vector<uint8_t> ReadHexBytes(const disk::FoundItem& item) {
        return m_recovery.ReadHexBytes(item);
    }

  private:
    std::unique_ptr<app::CFerromaxDoc> m_doc;
    app::CRecoverySession m_recovery;
    std::string m_machine_error;
};

}  // namespace ui
