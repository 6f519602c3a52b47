/*
 * Connects the Qt windows to the recovery document and engine: it owns the document and a recovery
 * object built from the machine options, and turns their data into what the dialogs show.
 * BuildDriveTree lays the machine's drives out as a tree of removable, physical disk, fixed and
 * CD-ROM nodes. The Prepare calls clear earlier search matches before a new scan. SaveItems wraps
 * the engine's save, translating between the UI's collision question and answer types and the disk
 * layer's, and reports the last error through the teller.
 */
#include "ui/session.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/lang/string_ids.h"
#include "app/language.h"
#include "format/volume_probe.h"
#include "platform/machine.h"
#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

namespace {

// Casting through uint8_t keeps tolower defined for letters above 127, which would be negative as
// plain char.
std::string Lower(char letter) {
    return std::string(1, char(std::tolower(uint8_t(letter))));
}

// A text of the loaded language library.
std::string TextOf(unsigned id) {
    return Text(int(id)).toStdString();
}

// Formats a time as local year-month-day and hours:minutes:seconds; the zeroed 32-byte buffer
// holds the 19 characters and the terminator.
std::string TimeText(std::time_t t) {
    char buf[32] = {};
    std::tm parts{};
    localtime_r(&t, &parts);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
    return buf;
}

// When CurrentLanguage() gives zero, the document starts in US English.
app::CFerromaxDoc* MakeDocument(CToolvex* toolvex) {
    return new app::CFerromaxDoc(toolvex,
                                 CurrentLanguage() ? CurrentLanguage() : app::LANG_ENGLISH_US);
}

// Copies the three fields the platform's machine options take from the UI's options.
platform::MachineOptions MachineOf(const MachineOptions& options) {
    platform::MachineOptions wanted;
    wanted.images = options.images;
    wanted.no_devices = options.no_devices;
    wanted.machine_file = options.machine_file;
    return wanted;
}

}  // namespace

static_assert(IDS_BAD_FORMAT == app::STR_BAD_FORMAT,
              "the session's refusal is the window's message");

// m_recovery is given the document's pointer, so m_doc must be declared before m_recovery for that
// pointer to be set when it is passed.
CSession::CSession(const MachineOptions& options, CToolvex* toolvex)
    : m_doc(MakeDocument(toolvex)), m_recovery(MachineOf(options), m_doc.get()) {}

CSession::~CSession() = default;

// Each setter runs even after an earlier one fails, because the call comes before && ok; the
// result is true only when all six return 1, and an empty replacement text stores 0.
bool CSession::StoreSettings(const Settings& s) {
    app::CFerromaxDoc& doc = *m_doc;
    const uint32_t letter = s.replacement_char.empty() ? 0 : uint8_t(s.replacement_char[0]);
    bool ok = doc.SetCurrentLanguage(s.current_language) == 1;
    ok = doc.SetFileProperty(s.file_columns) == 1 && ok;
    ok = doc.SetMsgProperty(s.mail_columns) == 1 && ok;
    ok = doc.SetNoFileSize(s.basic_size) == 1 && ok;
    ok = doc.SetDeleteFileChar(letter) == 1 && ok;
    ok = doc.SetDeleteLevel(s.wipe_level) == 1 && ok;
    return ok;
}

// The error text is always kept in m_machine_error and copied out only when error is not null.
bool CSession::BuildMachine(std::string* error) {
    m_machine_error.clear();
    const bool ok = m_recovery.BuildMachine(&m_machine_error);
    if (error) *error = m_machine_error;
    return ok;
}

std::vector<DriveNode> CSession::BuildDriveTree() {
    // The machine is built on first use, with its error text kept only in m_machine_error.
    if (!m_recovery.Machine()) BuildMachine(nullptr);
    const platform::Machine& machine = *m_recovery.Machine();
    std::vector<DriveNode> roots;
    const auto& sources = machine.Sources();
    // Removable drives first, at the root: the document's list (which leaves the RAM disk
    // out on the NT family), less drives that are host folders rather than volumes.
    m_doc->RefreshRemovableDrives();
    for (const app::RemovableDrive& removable : m_doc->m_removable_drives) {
        // Letter[0] of the document's entry selects the machine drive; an entry with no machine
        // drive or no source is skipped.
        const platform::MachineDrive* found = machine.Drive(removable.Letter[0]);
        if (!found || found->source < 0) continue;
        const platform::MachineDrive& drive = *found;
        DriveNode node;
        node.kind = NodeKind::Removable;
        node.letter = Lower(drive.letter);
        node.text = std::string(1, drive.letter) + ":" + TextOf(app::IDS_REMOVABLE_DISK);
        node.record = {drive.letter, 1};
        roots.push_back(node);
    }
    // The physical disks, in order.
    std::vector<size_t> disk_node(sources.size(), SIZE_MAX);
    for (size_t i = 0; i < sources.size(); ++i) {
        const platform::MachineSource& source = sources[i];
        if (source.physical_number < 0) continue;
        DriveNode node;
        node.kind = NodeKind::PhysicalDisk;
        char text[96];
        // The size is in whole mebibytes, truncated, so 1,610,612,736 bytes shows as 1536 Mb; the
        // disk number is shown from 1.
        std::snprintf(text, sizeof text, "%s%d [%llu Mb]", TextOf(app::IDS_HARDDISK).c_str(),
                      source.physical_number + 1,
                      static_cast<unsigned long long>(source.size_bytes / 1048576));
        node.text = text;
        node.record = {source.physical_number, 0};
        disk_node[i] = roots.size();
        roots.push_back(node);
    }
    // Fixed drives under their disk, or under "ETC Logical Drive".
    size_t etc = SIZE_MAX;
    for (const platform::MachineDrive& drive : machine.Drives()) {
        if (drive.drive_type != 3 || drive.source < 0) continue;  // DRIVE_FIXED
        const platform::MachineSource& source = sources[size_t(drive.source)];
        DriveNode node;
        node.kind = NodeKind::FixedDrive;
        node.letter = Lower(drive.letter);
        const std::string fs = format::VolumeFsName(drive.facts.fs);
        // Megabytes as the volume's own size text and the command line count them.
        const std::string size = std::to_string(disk::VolumeMegabytes(drive.length_bytes));
        const std::string unknown = TextOf(app::IDS_UNKNOWN);
        // An unnamed file system makes both brackets show the unknown text, including the size.
        node.text = std::string(1, drive.letter) + ": [" + (fs.empty() ? unknown : fs) + "] [ " +
                    (fs.empty() ? unknown : size) + " Mb ]";
        node.record = {source.physical_number, 1};
        if (disk_node[size_t(drive.source)] != SIZE_MAX) {
            roots[disk_node[size_t(drive.source)]].children.push_back(node);
        } else {
            // The ETC group is created only when the first fixed drive whose source is not a
            // physical disk appears, and only once; later such drives join it.
            if (etc == SIZE_MAX) {
                DriveNode group;
                group.kind = NodeKind::EtcLogical;
                group.text = TextOf(app::IDS_ETC_LOGICAL_DRIVE);
                group.record = {0, 1};
                etc = roots.size();
                roots.push_back(group);
            }
            roots[etc].children.push_back(node);
        }
    }
    // CD-ROM drives at the root.
    for (const platform::MachineDrive& drive : machine.Drives()) {
        if (drive.drive_type != 5 || drive.source < 0) continue;  // DRIVE_CDROM
        DriveNode node;
        node.kind = NodeKind::Cdrom;
        node.letter = Lower(drive.letter);
        node.text = std::string(1, drive.letter) + ": [CD-ROM]";
        node.record = {drive.letter, 1};
        roots.push_back(node);
    }
    return roots;
}

bool CSession::PrepareUndelete() {
    fat::NameOptions names;
    names.replacement = GetSettings().replacement_char;
    // The matches of a search belong to the scan they were found in.
    m_doc->m_search_results.clear();
    // The engine's result is inverted, so a zero from PrepareUndelete gives true here.
    return !m_recovery.PrepareUndelete(names);
}

app::SessionError CSession::PrepareDataRecovery() {
    fat::NameOptions names;
    names.replacement = GetSettings().replacement_char;
    m_doc->m_search_results.clear();
    return m_recovery.PrepareDataRecovery(names, GetSettings().basic_size);
}

void CSession::ScanUndelete(disk::ProgressSink& sink, disk::ContinueFlag& running) {
    // The result lists are made here too, on the worker: on a large NTFS volume reading the
    // record of every deleted entry takes long enough to freeze the window.
    m_recovery.ScanUndelete(sink, running);
    // The lists are made whenever the scan call returns, including a scan that was stopped.
    m_recovery.MakeResultLists();
}

uint64_t CSession::SaveItems(const disk::FoundItemList& items, disk::ProgressSink& sink,
                             disk::ContinueFlag& running, const CollisionAsker& ask,
                             const MessageTeller& tell) {
    app::SaveRequest request;
    // The request holds a copy of the items and the addresses of running and sink, which stay
    // valid because Save finishes before this function returns.
    request.rows = items;
    request.destination = Destination();
    request.running = &running;
    request.progress = &sink;
    // decide captures ask by reference, so it is only valid during the m_recovery.Save call below.
    request.decide = [&ask](const disk::CollisionQuestion& q) {
        CollisionQuestion question;
        question.target = q.target;
        // The question's heading shows only the target's file name, so dir/a.txt gives a.txt.
        question.name = std::filesystem::path(q.target).filename().string();
        question.existing_size = q.existing_size;
        question.existing_time = TimeText(q.existing_mtime);
        question.new_size = q.new_size;
        question.new_time = q.new_modified;
        bool remember = false;
        const CollisionAnswer answer = ask(question, remember);
        disk::CollisionAnswer result;
        result.remember = remember;
        switch (answer) {
            case CollisionAnswer::Overwrite:
                result.choice = disk::CollisionChoice::Overwrite;
                break;
            case CollisionAnswer::Skip:
                result.choice = disk::CollisionChoice::Skip;
                break;
            case CollisionAnswer::NewName:
                result.choice = disk::CollisionChoice::NewName;
                break;
            // Cancel skips this file and sets cancel, so the engine gets both.
            case CollisionAnswer::Cancel:
                result.choice = disk::CollisionChoice::Skip;
                result.cancel = true;
                break;
        }
        return result;
    };
    const app::SaveOutcome outcome = m_recovery.Save(request);
    // The teller runs at most once per save: only when a file failed, an error id was recorded and
    // a teller was given; it gets the last error's id and detail and the failure count.
    if (outcome.errors > 0 && outcome.last_error_id != 0 && tell)
        tell(outcome.last_error_id, outcome.last_error_detail, outcome.errors);
    // The result is the engine's count of files saved.
    return outcome.files;
}

}  // namespace ui
