#include "ui/session.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "disk/disk_access.h"
#include "disk/save_target.h"
#include "fat/fat_save.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "ntfs/ntfs_engine.h"
#include "ntfs/ntfs_save.h"
#include "platform/block_device.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace ui {

namespace {

constexpr char SETTINGS_KEY[] = "SOFTWARE\\Ferromax\\Ferromax_Professional";

uint64_t Number(const std::string& text) {
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool ReadDword(const char* name, uint32_t& value) {
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, platform::KEY_READ,
                                &key) != 0)
        return false;
    platform::DWORD type = 0, data = 0, size = sizeof data;
    const bool ok =
        platform::RegQueryValueExA(key, name, nullptr, &type,
                                   reinterpret_cast<platform::BYTE*>(&data), &size) == 0 &&
        type == platform::REG_DWORD && size == sizeof data;
    platform::RegCloseKey(key);
    if (ok) value = data;
    return ok;
}

void WriteDword(const char* name, uint32_t value) {
    platform::HKEY key = 0;
    if (platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, nullptr, 0,
                                  platform::KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return;  // a failing write is ignored; the copy in memory stays
    platform::DWORD data = value;
    platform::RegSetValueExA(key, name, 0, platform::REG_DWORD,
                             reinterpret_cast<const platform::BYTE*>(&data), sizeof data);
    platform::RegCloseKey(key);
}

std::string FsName(platform::VolumeFs fs) {
    switch (fs) {
        case platform::VolumeFs::Fat12:
            return "FAT12";
        case platform::VolumeFs::Fat16:
            return "FAT16";
        case platform::VolumeFs::Fat32:
            return "FAT32";
        case platform::VolumeFs::Ntfs:
            return "NTFS";
        default:
            return "";
    }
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
    std::string source_path;  // image or device of the selection
    disk::CDiskAccess access;
    std::unique_ptr<fat::CFatVolume> fat_volume;
    fat::FatScanResults fat_results;
    std::unique_ptr<fat::CFatUndelete> fat_engine;
    std::unique_ptr<ntfs::CNtfsEngine> ntfs_engine;

    explicit Engines(disk::VolumeInfo* volume) : access(nullptr, volume) {}
};

CSession::CSession(MachineOptions options)
    : m_options(std::move(options)), m_engines(std::make_unique<Engines>(&m_volume)) {
    InitSettings();
    ReloadSettings();
}

CSession::~CSession() = default;

Capabilities CSession::Available() {
    Capabilities c;
    c.drive_tree = true;
    c.fat_undelete = true;
    c.fat_save = true;
    c.ntfs_undelete = true;
    c.ntfs_save = true;
    c.hex = true;
    c.settings_store = true;
    return c;
}

void CSession::InitSettings() {
    const std::pair<const char*, uint32_t> defaults[] = {
        {"CurrentLanguage", m_settings.current_language},
        {"MaxLanguage", 2},
        {"FileProperty", 0x7F},
        {"MsgProperty", 0x1F},
        {"NoFileSize", 0x100000},
        {"DeleteFileChar", 64},
        {"DeleteLevel", 3}};
    for (const auto& [name, value] : defaults) {
        uint32_t present = 0;
        if (!ReadDword(name, present)) WriteDword(name, value);
    }
}

void CSession::ReloadSettings() {
    Settings s;
    if (!ReadDword("MaxLanguage", s.max_language)) s.max_language = 1;
    if (!ReadDword("CurrentLanguage", s.current_language)) s.current_language = 1033;
    if (!ReadDword("FileProperty", s.file_columns)) s.file_columns = 0x7F;
    if (!ReadDword("MsgProperty", s.msg_columns)) s.msg_columns = 0x1F;
    if (!ReadDword("NoFileSize", s.no_file_size)) s.no_file_size = 0x100000;
    if (!ReadDword("DeleteLevel", s.delete_level)) s.delete_level = 3;
    uint32_t letter = 64;
    if (!ReadDword("DeleteFileChar", letter) || letter == 0 || letter > 0x7E) letter = 64;
    s.delete_char = std::string(1, char(letter));
    m_settings = s;
}

void CSession::StoreSettings(const Settings& s) {
    WriteDword("CurrentLanguage", s.current_language);
    WriteDword("FileProperty", s.file_columns);
    WriteDword("MsgProperty", s.msg_columns);
    WriteDword("NoFileSize", s.no_file_size);
    WriteDword("DeleteLevel", s.delete_level);
    WriteDword("DeleteFileChar", s.delete_char.empty() ? 64 : uint8_t(s.delete_char[0]));
    m_settings = s;
}

bool CSession::BuildMachine(std::string* error) {
    auto machine = std::make_shared<platform::Machine>();
    if (!m_options.no_devices) machine->AddHostDevices();
    bool ok = true;
    for (const std::string& image : m_options.images) {
        std::string why;
        if (!machine->AddImage(image, &why) && why.find("already part") == std::string::npos) {
            if (error && ok) *error = why;
            ok = false;
        }
    }
    m_engines->machine = machine;
    platform::InstallMachine(machine);
    return ok;
}

std::vector<DriveNode> CSession::BuildDriveTree() {
    if (!m_engines->machine) BuildMachine(&m_machine_error);
    const platform::Machine& machine = *m_engines->machine;
    std::vector<DriveNode> roots;
    const auto& sources = machine.Sources();
    // Removable drives first, at the root.
    for (const platform::MachineDrive& drive : machine.Drives()) {
        if (drive.drive_type != 2 || drive.source < 0) continue;  // DRIVE_REMOVABLE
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
        const std::string fs = FsName(drive.facts.fs);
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

int CSession::SelectDrive(const DriveNode& node) {
    if (!m_engines->machine) return 32207;
    const platform::Machine& machine = *m_engines->machine;
    // A new selection forgets the engines of the previous one (the results stay for
    // "Recover Result").
    m_engines->fat_engine.reset();
    m_engines->ntfs_engine.reset();
    m_engines->fat_volume.reset();
    m_engines->access.CloseDevice();
    m_volume = disk::VolumeInfo{};
    std::string path;
    bool floppy = false;
    if (node.kind == NodeKind::PhysicalDisk) {
        const platform::MachineSource* source = machine.PhysicalDisk(int(node.record.number));
        if (!source) return 32207;
        path = source->path;
        m_volume.IsLogical = 0;
        m_volume.DiskNumber = source->physical_number;
        m_volume.RootPath = "HardDisk" + std::to_string(source->physical_number + 1);
        m_volume.DiskModel = source->Model();
        m_volume.DiskTotalSectors = source->size_bytes / 512;
        m_volume.TotalSectors = source->size_bytes / 512;
        m_volume.DiskSizeText = std::to_string(source->size_bytes / 1048576);
        m_volume.PartitionEnd = source->size_bytes / 512;
    } else if (!node.letter.empty()) {
        const platform::MachineDrive* drive = machine.Drive(node.letter[0]);
        if (!drive || drive->source < 0) return 32207;
        const platform::MachineSource& source = machine.Sources()[size_t(drive->source)];
        path = source.path;
        const char upper = char(std::toupper(uint8_t(node.letter[0])));
        m_volume.IsLogical = 1;
        m_volume.DriveLetter = node.letter;
        m_volume.RootPath = std::string(1, upper) + ":\\";
        m_volume.DosDriveNumber = upper - 64;
        m_volume.DriveIndex = upper - 65;
        m_volume.DiskNumber = source.physical_number;
        m_volume.PartitionStart = drive->offset_bytes / 512;
        m_volume.PartitionEnd = (drive->offset_bytes + drive->length_bytes) / 512;
        floppy = source.role == platform::SourceRole::Floppy;
        if (!floppy) {
            m_volume.DiskModel = source.Model();
            m_volume.DiskTotalSectors = source.size_bytes / 512;
            m_volume.DiskSizeText = std::to_string(source.size_bytes / 1048576);
        }
    } else {
        return 32207;
    }
    auto device = platform::FileBlockDevice::Open(path);
    if (!device) return 32207;
    m_engines->source_path = path;
    m_engines->access.AttachDevice(std::move(device));
    m_engines->fat_volume = std::make_unique<fat::CFatVolume>(m_engines->access, m_volume);
    if (m_volume.IsLogical && !m_engines->fat_volume->OpenVolume(floppy)) return 32207;
    if (IsNtfs()) {
        m_engines->ntfs_engine = std::make_unique<ntfs::CNtfsEngine>(m_engines->access);
        if (m_engines->ntfs_engine->Open(m_volume) != ntfs::BootCheck::Ok) return 32207;
    }
    return 0;
}

bool CSession::PrepareUndelete() {
    if (!m_engines->fat_volume || !m_volume.IsLogical) return false;
    m_root_entries.clear();
    m_deleted_folders.clear();
    m_deleted_files.clear();
    m_has_results = false;
    if (IsFat()) {
        m_engines->fat_volume->LoadFat();
        m_engines->fat_results.Clear();
        fat::NameOptions names;
        names.replacement = m_settings.delete_char.empty() ? "@" : m_settings.delete_char;
        m_engines->fat_engine = std::make_unique<fat::CFatUndelete>(*m_engines->fat_volume,
                                                                    m_engines->fat_results, names);
        return true;
    }
    if (IsNtfs() && m_engines->ntfs_engine) return m_engines->ntfs_engine->LoadMftMap();
    return false;
}

void CSession::ScanUndelete(disk::ProgressSink& sink, disk::ContinueFlag& running) {
    if (IsFat() && m_engines->fat_engine) m_engines->fat_engine->ScanRoot(&sink, &running, true);
    if (IsNtfs() && m_engines->ntfs_engine)
        m_engines->ntfs_engine->SweepDeletedRecords(&sink, &running);
}

void CSession::FinishUndelete() {
    if (IsFat() && m_engines->fat_engine) {
        fat::FatScanResults& r = m_engines->fat_results;
        m_deleted_folders = r.deleted_folders;
        m_deleted_files = r.deleted_files;
        // The root is read again (without the scan) for the "Root Folder" listing.
        m_engines->fat_engine->ScanRoot(nullptr, nullptr, false);
        m_root_entries = r.root_entries;
        m_has_results = true;
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::CNtfsEngine& engine = *m_engines->ntfs_engine;
        // The map again, so that the root entries receive the deleted items of the root.
        engine.LoadMftMap();
        auto rows = [&engine](const std::vector<ntfs::NtfsEntry>& entries) {
            disk::FoundItemList items;
            for (const ntfs::NtfsEntry& entry : entries) {
                ntfs::NtfsFileItem record;
                if (engine.ReadRecord(entry.record_number, record) != ntfs::RecordOutcome::Parsed)
                    continue;
                disk::FoundItem row = engine.MakeRow(record, entry.name, "");
                row.Status = "d";
                items.push_back(std::move(row));
            }
            return items;
        };
        m_deleted_folders = rows(engine.DeletedFolders());
        m_deleted_files = rows(engine.DeletedFiles());
        ntfs::CNtfsEngine::ListFolderParams root;
        root.record = 5;
        engine.ListFolder(root);
        m_root_entries = engine.Display();
        m_has_results = true;
    }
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
    const std::shared_ptr<platform::Machine> machine = m_engines->machine;
    disk::HostSaveMachine host(m_engines->source_path, [machine](const std::string& path) {
        if (!machine) return std::string();
        const auto backing = machine->HostPathDevice(path);
        if (!backing || !backing->drive_letter) return std::string();
        return Lower(backing->drive_letter);
    });
    return disk::CheckSaveFolder(m_volume, host_folder, host);
}

uint64_t CSession::SaveItems(const disk::FoundItemList& items, disk::ProgressSink& sink,
                             disk::ContinueFlag& running, const CollisionAsker& ask,
                             const MessageTeller& tell) {
    // Without a destination every name would land in the host's root: nothing is written.
    if (m_destination.empty()) return 0;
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
        save.SaveSelection(items, m_destination);
    }
    if (IsNtfs() && m_engines->ntfs_engine) {
        ntfs::NtfsSaveContext context;
        context.state = state;  // collisions, cancel and progress as for FAT
        context.destination = m_destination;
        ntfs::CNtfsSaver saver(*m_engines->ntfs_engine, context);
        saver.SaveNtfsSelection(items);
        if (context.state.errors > 0 && context.state.last_error_id != 0 && tell)
            tell(context.state.last_error_id, context.state.last_error_detail);
        return context.state.saved_files;
    }
    if (state.errors > 0 && state.last_error_id != 0 && tell)
        tell(state.last_error_id, state.last_error_detail);
    return state.saved_files;
}

std::vector<uint8_t> CSession::ReadHexBytes(const disk::FoundItem& item) {
    std::vector<uint8_t> bytes;
    if (Number(item.Size) == 0) return bytes;
    if (IsFat() && m_engines->fat_volume) {
        const uint64_t cluster = Number(item.FirstCluster);
        if (cluster < 2 || cluster > m_volume.MaxCluster) return bytes;
        if (!m_engines->fat_volume->ReadRun(m_volume.ClusterToSector(cluster),
                                            m_volume.SectorsPerCluster, bytes, nullptr))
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
