#include "ui/session.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/language.h"
#include "disk/disk_access.h"
#include "disk/save_target.h"
#include "fat/fat_save.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_save.h"
#include "platform/block_device.h"
#include "platform/machine.h"
#include "platform/system.h"
#include "format/volume_probe.h"
#include "ui/text.h"

namespace ui {

namespace {

uint64_t Number(const std::string& text) {
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string Lower(char letter) {
    return std::string(1, char(std::tolower(uint8_t(letter))));
}

std::string TimeText(std::time_t t) {
    char buf[32] = {};
    std::tm parts{};
    localtime_r(&t, &parts);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
    return buf;
}

}  // namespace

// The machine and the engines of the selected volume.
struct CSession::Engines {
    std::shared_ptr<platform::Machine> machine;
    std::string source_path;    // image or device of the selection
    disk::CDiskAccess& access;  // the document's
    std::unique_ptr<fat::CFatVolume> fat_volume;
    fat::FatScanResults fat_results;
    std::unique_ptr<fat::CFatUndelete> fat_engine;
    std::unique_ptr<ntfs::CNtfsEngine> ntfs_engine;

    explicit Engines(disk::CDiskAccess& disk_access) : access(disk_access) {}
};

CSession::CSession(MachineOptions options, CToolvex* toolvex)
    : m_options(std::move(options)),
      m_doc(std::make_unique<app::CFerromaxDoc>(
          toolvex, CurrentLanguage() ? CurrentLanguage() : app::LANG_ENGLISH_US)),
      m_engines(std::make_unique<Engines>(m_doc->DiskAccess())) {}

CSession::~CSession() = default;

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

bool CSession::BuildMachine(std::string* error) {
    auto machine = std::make_shared<platform::Machine>();
    platform::MachineOptions wanted;
    wanted.images = m_options.images;
    wanted.no_devices = m_options.no_devices;
    wanted.machine_file = m_options.machine_file;
    m_machine_error.clear();
    const bool ok = platform::BuildMachine(wanted, *machine, &m_machine_error);
    if (error) *error = m_machine_error;
    m_engines->machine = machine;
    platform::InstallMachine(machine);
    // The administrator test of the start asks about the disks this machine shows.
    std::vector<std::string> paths;
    for (const platform::MachineSource& source : machine->Sources()) paths.push_back(source.path);
    platform::SetDiskRightsProbe(platform::ProbeForPaths(std::move(paths)));
    return ok;
}

std::vector<DriveNode> CSession::BuildDriveTree() {
    if (!m_engines->machine) BuildMachine(nullptr);
    const platform::Machine& machine = *m_engines->machine;
    std::vector<DriveNode> roots;
    const auto& sources = machine.Sources();
    // Removable drives first, at the root: the document's list (which leaves the RAM disk
    // out on the NT family), less drives that are host folders rather than volumes.
    m_doc->RefreshRemovableDrives();
    for (const app::RemovableDrive& removable : m_doc->m_removable_drives) {
        const platform::MachineDrive* found = machine.Drive(removable.Letter[0]);
        if (!found || found->source < 0) continue;
        const platform::MachineDrive& drive = *found;
        DriveNode node;
        node.kind = NodeKind::Removable;
        node.letter = Lower(drive.letter);
        node.text = std::string(1, drive.letter) + ":[ Removable Disk ]";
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
        std::snprintf(text, sizeof text, "HardDisk%d [%llu Mb]", source.physical_number + 1,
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
        char size[32];
        std::snprintf(size, sizeof size, "%.0f", double(drive.length_bytes) / 1048576.0);
        node.text = std::string(1, drive.letter) + ": [" + (fs.empty() ? "Unknown" : fs) + "] [ " +
                    (fs.empty() ? std::string("Unknown") : std::string(size)) + " Mb ]";
        node.record = {source.physical_number, 1};
        if (disk_node[size_t(drive.source)] != SIZE_MAX) {
            roots[disk_node[size_t(drive.source)]].children.push_back(node);
        } else {
            if (etc == SIZE_MAX) {
                DriveNode group;
                group.kind = NodeKind::EtcLogical;
                group.text = "ETC Logical Drive";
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

int CSession::DescribeDrive(const DriveNode& node, disk::VolumeInfo& volume, std::string& path,
                            bool& floppy) const {
    if (!m_engines->machine) return 32207;
    const platform::Machine& machine = *m_engines->machine;
    volume = disk::VolumeInfo{};
    floppy = false;
    if (node.kind == NodeKind::PhysicalDisk) {
        const platform::MachineSource* source = machine.PhysicalDisk(int(node.record.number));
        if (!source) return 32207;
        path = source->path;
        volume.IsLogical = 0;
        volume.DiskNumber = source->physical_number;
        volume.RootPath = "HardDisk" + std::to_string(source->physical_number + 1);
        volume.DiskModel = source->Model();
        volume.DiskTotalSectors = source->size_bytes / 512;
        volume.TotalSectors = source->size_bytes / 512;
        volume.DiskSizeText = std::to_string(source->size_bytes / 1048576);
        volume.PartitionEnd = source->size_bytes / 512;
        return 0;
    }
    if (node.letter.empty()) return 32207;
    const platform::MachineDrive* drive = machine.Drive(node.letter[0]);
    if (!drive || drive->source < 0) return 32207;
    const platform::MachineSource& source = machine.Sources()[size_t(drive->source)];
    path = source.path;
    const char upper = char(std::toupper(uint8_t(node.letter[0])));
    volume.IsLogical = 1;
    volume.DriveLetter = node.letter;
    volume.RootPath = std::string(1, upper) + ":\\";
    volume.DosDriveNumber = upper - 64;
    volume.DriveIndex = upper - 65;
    volume.DiskNumber = source.physical_number;
    volume.PartitionStart = drive->offset_bytes / 512;
    volume.PartitionEnd = (drive->offset_bytes + drive->length_bytes) / 512;
    floppy = source.role == platform::SourceRole::Floppy;
    if (!floppy) {
        volume.DiskModel = source.Model();
        volume.DiskTotalSectors = source.size_bytes / 512;
        volume.DiskSizeText = std::to_string(source.size_bytes / 1048576);
    }
    return 0;
}

int CSession::SelectDrive(const DriveNode& node) {
    disk::VolumeInfo& volume = m_doc->m_volume;
    // A new selection forgets the engines of the previous one, and with them the results
    // they were read with.
    m_engines->fat_engine.reset();
    m_engines->ntfs_engine.reset();
    m_engines->fat_volume.reset();
    m_engines->access.CloseDevice();
    m_has_results = false;
    std::string path;
    bool floppy = false;
    if (int refusal = DescribeDrive(node, volume, path, floppy)) return refusal;
    std::unique_ptr<platform::IBlockDevice> device = platform::FileBlockDevice::Open(path);
    if (device && m_device_filter) device = m_device_filter(std::move(device));
    if (!device) return 32207;
    m_engines->source_path = path;
    m_engines->access.AttachDevice(std::move(device));
    m_engines->fat_volume = std::make_unique<fat::CFatVolume>(m_engines->access, volume);
    if (volume.IsLogical && !m_engines->fat_volume->OpenVolume(floppy)) return 32207;
    if (IsNtfs()) {
        m_engines->ntfs_engine = std::make_unique<ntfs::CNtfsEngine>(m_engines->access);
        if (m_engines->ntfs_engine->Open(volume) != ntfs::BootCheck::Ok) return 32207;
    }
    return 0;
}

int CSession::DriveProperties(const DriveNode& node, disk::VolumeInfo& volume) const {
    std::string path;
    bool floppy = false;
    if (int refusal = DescribeDrive(node, volume, path, floppy)) return refusal;
    if (!volume.IsLogical) return 0;
    // The boot sector, read through a device of its own: the selection and its engines stay.
    disk::CDiskAccess access(nullptr, &volume);
    auto device = platform::FileBlockDevice::Open(path);
    if (!device) return 32207;
    access.AttachDevice(std::move(device));
    fat::CFatVolume reader(access, volume);
    return reader.OpenVolume(floppy) ? 0 : 32207;
}

bool CSession::PrepareUndelete() {
    if (!m_engines->fat_volume || !m_doc->m_volume.IsLogical) return false;
    m_doc->m_root_entries.clear();
    m_doc->m_deleted_folders.clear();
    m_doc->m_deleted_files.clear();
    m_has_results = false;
    if (IsFat()) {
        // A scan starts on the first FAT; the bar may switch afterwards. When the first copy
        // is unreadable or unsigned the scan runs without a FAT, and the bar still offers the
        // second copy if that one is sound: a damaged first FAT is what it is there for.
        fat::CFatVolume& volume = *m_engines->fat_volume;
        m_fat_usable = volume.SelectFatTable(1) == 1;
        if (!m_fat_usable) {
            m_fat_usable = volume.LoadSecondFat() == 1;
            volume.SelectFatTable(0);
        }
        m_engines->fat_results.Clear();
        fat::NameOptions names;
        const std::string& replacement = GetSettings().replacement_char;
        names.replacement = replacement.empty() ? "@" : replacement;
        m_engines->fat_engine = std::make_unique<fat::CFatUndelete>(*m_engines->fat_volume,
                                                                    m_engines->fat_results, names);
        return true;
    }
    if (IsNtfs() && m_engines->ntfs_engine) return m_engines->ntfs_engine->LoadMftMap();
    return false;
}

int CSession::FatTable() const {
    return IsFat() && m_engines->fat_volume ? m_engines->fat_volume->FatTable() : 0;
}

int CSession::SelectFatTable(int table) {
    if (!IsFat() || !m_engines->fat_volume) return 0;
    return m_engines->fat_volume->SelectFatTable(table);
}

void CSession::ScanUndelete(disk::ProgressSink& sink, disk::ContinueFlag& running) {
    // The result lists are made here too, on the worker: on a large NTFS volume reading the
    // record of every deleted entry takes long enough to freeze the window.
    if (IsFat() && m_engines->fat_engine) {
        fat::CFatUndelete& engine = *m_engines->fat_engine;
        engine.ScanRoot(&sink, &running, true);
        fat::FatScanResults& r = m_engines->fat_results;
        m_doc->m_deleted_folders = r.deleted_folders;
        m_doc->m_deleted_files = r.deleted_files;
        // A scan stopped early may not have read the whole root: it is read again (without
        // the scan) for the "Root Folder" listing. A finished scan has it already.
        if (r.cancelled) engine.ScanRoot(nullptr, nullptr, false);
        m_doc->m_root_entries = r.root_entries;
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::CNtfsEngine& engine = *m_engines->ntfs_engine;
        engine.SweepDeletedRecords(&sink, &running);
        auto rows = [&engine](const std::vector<ntfs::NtfsEntry>& entries) {
            disk::FoundItemList items;
            for (const ntfs::NtfsEntry& entry : entries) {
                ntfs::NtfsFileItem record;
                if (engine.ReadRecord(entry.record_number, record) != ntfs::RecordOutcome::Parsed)
                    continue;
                disk::FoundItem row =
                    engine.MakeRow(record, entry.name,
                                   engine.FolderPathOf(entry.parent_record, entry.parent_sequence));
                row.Status = "d";
                items.push_back(std::move(row));
            }
            return items;
        };
        m_doc->m_deleted_folders = rows(engine.DeletedFolders());
        m_doc->m_deleted_files = rows(engine.DeletedFiles());
        ntfs::CNtfsEngine::ListFolderParams root;
        root.record = 5;
        engine.ListFolder(root);
        m_doc->m_root_entries = engine.Display();
    }
}

void CSession::FinishUndelete() {
    m_has_results = (IsFat() && m_engines->fat_engine) || (IsNtfs() && m_engines->ntfs_engine);
}

disk::FoundItemList CSession::ListFolder(const disk::FoundItem& folder) {
    if (IsFat() && m_engines->fat_engine) {
        const std::string path = folder.FolderPath + folder.Name;
        m_engines->fat_engine->ListFolder(path, Number(folder.FirstCluster), !folder.IsDeleted());
        return m_engines->fat_results.folder_contents;
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::CNtfsEngine::ListFolderParams params;
        params.record = Number(folder.EntrySector);
        params.path = folder.FolderPath + folder.Name;
        if (!m_engines->ntfs_engine->ListFolder(params)) return {};
        return m_engines->ntfs_engine->Display();
    }
    return {};
}

int CSession::CheckDestination(const std::string& host_folder) {
    disk::MachineSaveMachine machine(m_doc->m_volume, m_engines->source_path);
    return disk::CheckSaveFolder(m_doc->m_volume, host_folder, machine);
}

uint64_t CSession::SaveItems(const disk::FoundItemList& items, disk::ProgressSink& sink,
                             disk::ContinueFlag& running, const CollisionAsker& ask,
                             const MessageTeller& tell) {
    // Without a destination every name would land in the host's root: nothing is written.
    if (m_doc->m_destination_folder.empty()) return 0;
    disk::SaveState state;
    state.running = &running;
    state.progress = &sink;
    state.decide = [&ask](const disk::CollisionQuestion& q) {
        CollisionQuestion question;
        question.target = q.target;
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
            case CollisionAnswer::Cancel:
                result.choice = disk::CollisionChoice::Skip;
                result.cancel = true;
                break;
        }
        return result;
    };
    if (IsFat() && m_engines->fat_engine) {
        fat::CFatSave save(*m_engines->fat_engine, state);
        save.SaveSelection(items, m_doc->m_destination_folder);
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::NtfsSaveContext context;
        context.state = state;  // collisions, cancel and progress as for FAT
        context.destination = m_doc->m_destination_folder;
        ntfs::CNtfsSaver saver(*m_engines->ntfs_engine, context);
        saver.SaveNtfsSelection(items);
        state = context.state;
    }
    if (state.errors > 0 && state.last_error_id != 0 && tell)
        tell(state.last_error_id, state.last_error_detail, state.errors);
    return state.saved_files;
}

std::vector<uint8_t> CSession::ReadHexBytes(const disk::FoundItem& item) {
    std::vector<uint8_t> bytes;
    if (Number(item.Size) == 0) return bytes;
    if (IsFat() && m_engines->fat_volume) {
        const uint64_t cluster = Number(item.FirstCluster);
        if (cluster < 2 || cluster > m_doc->m_volume.MaxCluster) return bytes;
        if (!m_engines->fat_volume->ReadRun(m_doc->m_volume.ClusterToSector(cluster),
                                            m_doc->m_volume.SectorsPerCluster, bytes, nullptr))
            bytes.clear();
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::CNtfsEngine& engine = *m_engines->ntfs_engine;
        ntfs::NtfsFileItem record;
        if (engine.ReadRecord(Number(item.EntrySector), record) != ntfs::RecordOutcome::Parsed)
            return bytes;
        if (record.resident) {
            // The resident bytes in a zeroed buffer of whole lines, one byte more.
            const size_t lines = std::max<size_t>(1, (record.resident_data.size() + 15) / 16);
            bytes.assign(lines * 16 + 1, 0);
            std::copy(record.resident_data.begin(), record.resident_data.end(), bytes.begin());
        } else if (!record.data_runs.empty()) {
            bytes.assign(engine.ClusterBytes(), 0);
            if (!engine.ReadStream(record.data_runs, 0, bytes.size(), bytes.data())) bytes.clear();
        }
    }
    return bytes;
}

}  // namespace ui
