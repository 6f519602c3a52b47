// The recovery session's result files: saving the results shown with the description of
// their volume, and loading them again once the volume is found unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/recovery_engines.h"
#include "app/recovery_session.h"
#include "app/result_files.h"
#include "disk/save_target.h"
#include "format/result_archive.h"
#include "platform/win32_files.h"

namespace app {

namespace {

// A description is one line of a few hundred characters; anything far larger is not one.
constexpr uintmax_t MAX_DFN_BYTES = 64 * 1024;

SessionError Corrupt(std::string sentence) {
    return {STR_RESULT_CORRUPT, std::move(sentence)};
}

// The whole file, at most limit bytes (0: any size); false when it cannot be read or is
// larger.
bool ReadWholeFile(const std::string& path, uintmax_t limit, std::string& out, std::string& why) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        why = path + ": " + ec.message();
        return false;
    }
    if (limit != 0 && size > limit) {
        why = path + ": " + std::to_string(size) + " bytes is too large for what it should be";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    out.assign(static_cast<size_t>(size), '\0');
    in.read(out.data(), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) {
        why = path + ": cannot be read whole";
        return false;
    }
    return true;
}

// The folder of a host path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// What the machine says of the disk of the selection's source: its model and size, as the
// drive tree shows them (none for a floppy). Saved and loaded results take them from here,
// whichever front end selected the volume, so that both describe it alike.
void DiskFacts(const platform::Machine* machine, const std::string& source,
               disk::VolumeInfo& volume) {
    if (!machine) return;
    for (const platform::MachineSource& s : machine->Sources()) {
        if (s.path != source) continue;
        if (s.role == platform::SourceRole::Floppy) {
            volume.DiskModel.clear();
            volume.DiskSizeText.clear();
            volume.DiskTotalSectors = 0;
        } else {
            volume.DiskModel = s.Model();
            volume.DiskTotalSectors = s.size_bytes / 512;
            volume.DiskSizeText = std::to_string(s.size_bytes / 1048576);
        }
        return;
    }
}

}  // namespace

SessionError CRecoverySession::SaveResult(const std::string& dat_path,
                                          const RecordCounter& counted) {
    if (!m_has_results && !HasLostData()) return {0, "there are no results to save"};
    const int refusal = CheckDestination(FolderOf(dat_path));
    if (refusal == disk::STR_SAVE_SAME_DRIVE || refusal == disk::STR_SAVE_SAME_PARTITION)
        return {disk::STR_SAVE_SAME_DRIVE, dat_path + ": " + disk::SaveText(refusal)};
    if (std::string why = CheckResultDestination(m_destination); !why.empty()) return {0, why};
    const std::string dfn_path = DfnPathOf(dat_path);
    // A file of the pair the user may not write is left as it is, and the save says so.
    for (const std::string& path : {dat_path, dfn_path}) {
        if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
            return {0, path + ": the file may not be written; the result was not saved"};
    }

    ResultVolume described;
    described.volume = m_volume;
    DiskFacts(m_machine.get(), m_engines->source_path, described.volume);
    described.raw = m_raw;
    described.destination = m_destination;
    described.source = m_engines->source_path;
    described.found_prefix = m_found_prefix;
    const ScanScope scope = DefaultScope();
    described.scope_start = scope.start;
    described.scope_end = scope.end;
    described.removable = false;
    if (m_machine && !m_volume.DriveLetter.empty()) {
        const platform::MachineDrive* drive = m_machine->Drive(m_volume.DriveLetter[0]);
        described.removable = drive && drive->drive_type == platform::DRIVE_REMOVABLE;
    }

    ResultLists lists;
    lists.deleted_folders = m_deleted_folders;
    lists.deleted_files = m_deleted_files;
    if (IsNtfs()) lists.root_entries = m_root_entries;
    Engines& e = *m_engines;
    if (e.lost_scanned) {
        if (e.fat_lost) {
            lists.found_data = e.fat_lost->FoundData();
            lists.lost_fat_folders = e.fat_lost->LostFolders();
        } else if (e.ntfs_lost) {
            const scan::NtfsScanLists& l = e.ntfs_lost->Lists();
            lists.found_data = l.found_data;
            lists.lost_mft_folders = l.lost_folders;
            lists.lost_mft_files = l.lost_files;
            for (const auto& [record, sector] : l.extension_sectors)
                lists.mft_extensions.emplace_back(record, sector);
            lists.lost_cluster_bytes = l.cluster_bytes;
        } else if (m_raw) {
            lists.found_data = e.raw_found;
        }
    }
    std::vector<format::ResultRecord> records = MakeResultRecords(lists);
    std::vector<std::string> keys;
    keys.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        keys.push_back(records[i].key);
        if (counted) counted(i + 1);
    }
    std::vector<format::ResultRecord> ordered;
    ordered.reserve(records.size());
    for (const size_t i : format::ResultMapOrder(keys)) ordered.push_back(std::move(records[i]));
    std::vector<uint8_t> archive;
    if (!format::WriteResultArchive(ordered, archive))
        return {0, dat_path + ": a record is too large for the archive"};

    // Both files or neither (short of the second rename failing after the first): a pair of
    // one save's archive and another's description would load the wrong lists.
    std::string why;
    if (!ReplaceFiles({{dat_path, std::string(archive.begin(), archive.end())},
                       {dfn_path, format::WriteDfnText(DfnValues(described))}},
                      &why))
        return {0, "Recover Result Save Fail: " + why};
    return {};
}

SessionError CRecoverySession::LoadResult(const std::string& dat_path,
                                          const fat::NameOptions& names,
                                          const RecordCounter& counted) {
    // The description.
    const std::string dfn_path = DfnPathOf(dat_path);
    std::string text, why;
    if (!ReadWholeFile(dfn_path, MAX_DFN_BYTES, text, why)) return Corrupt(why);
    std::array<std::string, format::DFN_VALUES> values;
    if (!format::ReadDfnText(text, values))
        return Corrupt(dfn_path +
                       ": not a result's volume description (its framing or its "
                       "35 values do not hold)");
    const ResultVolume saved = FromDfnValues(values);

    // The archive, read whole before anything changes: a damaged one changes nothing.
    std::string bytes;
    if (!ReadWholeFile(dat_path, 0, bytes, why)) return Corrupt(why);
    std::vector<format::ResultRecord> records;
    if (!format::ReadResultArchive(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), records, &why))
        return Corrupt(dat_path + ": " + why);
    bytes.clear();
    bytes.shrink_to_fit();

    // How the volume is opened again: by its drive letter, or at its sectors of its disk.
    SourceRequest request;
    const disk::VolumeInfo& v = saved.volume;
    std::string built;
    if (!m_machine && !BuildMachine(&built) && !m_machine) return Corrupt(built);
    // A drive letter the machine does not have (a window's result loaded by a command that
    // names no images) is found by its image or device, at the same sectors.
    const bool by_letter = v.IsLogical == 1 && !v.DriveLetter.empty() &&
                           (m_machine->Drive(v.DriveLetter[0]) || saved.source.empty());
    if (by_letter) {
        request.source = std::string(1, v.DriveLetter[0]) + ":";
    } else {
        request.source = saved.source;
        if (request.source.empty()) {
            const platform::MachineSource* disk = m_machine->PhysicalDisk(v.DiskNumber);
            if (!disk)
                return Corrupt("disk " + std::to_string(v.DiskNumber) + " is not on this machine");
            request.source = disk->path;
        }
        if (saved.raw) {
            request.whole = true;
        } else {
            request.at_area = true;
            request.area_start = v.PartitionStart;
            request.area_end = v.PartitionEnd;
        }
    }

    // A raw area's cluster size; one that 32 bits cannot hold is refused by SelectRaw.
    const uint64_t raw_cluster = uint64_t{v.SectorsPerCluster} * 512;
    const uint32_t raw_cluster_bytes = raw_cluster > UINT32_MAX ? 0 : uint32_t(raw_cluster);

    // The volume as it is now, opened beside the selection: a conflict leaves the
    // selection, its engines and the lists as they were.
    {
        CRecoverySession probe(m_options);
        probe.m_machine = m_machine;
        SessionError opened = probe.SelectSource(request);
        if (!opened && saved.raw) opened = probe.SelectRaw(raw_cluster_bytes);
        if (opened) return Corrupt(opened.sentence);
        disk::VolumeInfo now = probe.Volume();
        DiskFacts(m_machine.get(), probe.m_engines->source_path, now);
        const std::string differs = CompareResultVolume(v, now);
        if (!differs.empty()) return {STR_RESULT_CONFLICT, differs};
    }

    // The selection, its engines readied as a scan would leave them, and the lists.
    ResultLists lists = ReadResultRecords(records);
    records.clear();
    SessionError selected = SelectSource(request);
    if (!selected && saved.raw) selected = SelectRaw(raw_cluster_bytes);
    if (selected) return Corrupt(selected.sentence);
    fat::NameOptions engine_names = names;
    engine_names.replacement = std::string(1, saved.found_prefix);
    const bool lost = lists.HasLostData();
    if (SessionError prepared =
            lost || m_raw ? PrepareDataRecovery(engine_names) : PrepareUndelete(engine_names))
        return Corrupt(prepared.sentence);

    uint64_t loaded = 0;
    auto count = [&](size_t n) {
        loaded += n;
        if (counted) counted(loaded);
    };
    m_deleted_folders = std::move(lists.deleted_folders);
    count(m_deleted_folders.size());
    m_deleted_files = std::move(lists.deleted_files);
    count(m_deleted_files.size());
    Engines& e = *m_engines;
    if (!lists.root_entries.empty()) {
        m_root_entries = std::move(lists.root_entries);
        count(m_root_entries.size());
    } else if (IsFat() && e.fat_engine) {
        e.fat_engine->ScanRoot(nullptr, nullptr, false);
        m_root_entries = e.fat_results.root_entries;
    } else if (IsNtfs() && e.ntfs_engine) {
        ntfs::CNtfsEngine::ListFolderParams root;
        root.record = 5;
        e.ntfs_engine->ListFolder(root);
        m_root_entries = e.ntfs_engine->Display();
    }
    if (lost) {
        count(lists.found_data.size() + lists.lost_fat_folders.size() +
              lists.lost_mft_folders.size() + lists.lost_mft_files.size());
        if (e.fat_lost) {
            e.fat_lost->Restore(std::move(lists.found_data), std::move(lists.lost_fat_folders));
        } else if (e.ntfs_lost) {
            scan::NtfsScanLists l;
            l.found_data = std::move(lists.found_data);
            l.lost_folders = std::move(lists.lost_mft_folders);
            l.lost_files = std::move(lists.lost_mft_files);
            for (const auto& [record, sector] : lists.mft_extensions)
                l.extension_sectors.emplace(record, sector);
            l.cluster_bytes = lists.lost_cluster_bytes;
            e.ntfs_lost->Restore(std::move(l), saved.found_prefix);
        } else if (m_raw) {
            e.raw_found = std::move(lists.found_data);
        }
        e.lost_scanned = true;
    }
    if (!saved.destination.empty()) m_destination = saved.destination;
    m_has_results = HasVolume();
    m_result_loaded = true;
    return {};
}

void CRecoverySession::ForEachLoaded(const disk::ContinueFlag* running,
                                     const std::function<void(const ListedEntry&)>& visit) {
    for (const disk::FoundItemList* list : {&m_deleted_folders, &m_deleted_files}) {
        for (const disk::FoundItem& item : *list) {
            if (running && !running->load()) return;
            std::string path = item.FolderPath + item.Name;
            for (char& c : path)
                if (c == '\\') c = '/';
            path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
            // A named stream's row in the listing's "file:stream" form.
            ListedEntry e = ListedEntryOf(
                item, item.Stream.empty() ? path : path + ":" + item.Stream, "deleted");
            if (!item.Stream.empty()) e.name += ":" + item.Stream;
            e.stream = item.Stream;
            visit(e);
        }
    }
    if (HasLostData()) ForEachRecovered(running, visit, false);
}

void CRecoverySession::SaveLoaded(const SaveRequest& request, disk::SaveState& state,
                                  SaveOutcome& outcome) {
    // Folders saved with their contents: what lies below one of them is not saved again.
    std::set<std::string> saved_folders;
    for (const disk::FoundItem& f : m_deleted_folders)
        saved_folders.insert(f.FolderPath + f.Name + "\\");
    auto covered = [&](const std::string& folder_path) {
        for (size_t end = folder_path.find('\\'); end != std::string::npos;
             end = folder_path.find('\\', end + 1))
            if (saved_folders.count(folder_path.substr(0, end + 1))) return true;
        return false;
    };
    for (const disk::FoundItemList* list : {&m_deleted_folders, &m_deleted_files}) {
        for (const disk::FoundItem& item : *list) {
            if (!state.Running()) return;
            // A named stream's row is its file's: the file is saved with its streams.
            if (!item.Stream.empty() || covered(item.FolderPath)) continue;
            // The item's folders below the destination, each name made safe.
            std::string folder = request.destination;
            size_t start = 0;
            while (start < item.FolderPath.size()) {
                size_t end = item.FolderPath.find('\\', start);
                if (end == std::string::npos) end = item.FolderPath.size();
                if (end > start)
                    folder = disk::JoinSafe(folder, item.FolderPath.substr(start, end - start));
                start = end + 1;
            }
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                ++state.errors;
                state.last_error_id = disk::STR_SAVE_FOLDER_FAILED;
                state.last_error_detail = folder;
                continue;
            }
            SaveRequest one;
            one.rows = {item};
            one.destination = folder;
            SaveVolumeItems(one, state, outcome);
        }
    }
    if (HasLostData() && state.Running()) SaveRecovered(request, state, outcome, false);
}

}  // namespace app
