// ferromax-cli undelete: the Undelete command's sequence on one volume (select, open,
// load the FAT, scan), the listing, and the save of what was found.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "cli/commands.h"
#include "cli/machine_setup.h"
#include "cli/undelete.h"
#include "disk/disk_access.h"
#include "disk/partition_record.h"
#include "disk/volume_info.h"
#include "fat/boot_sector.h"
#include "fat/fat_save.h"
#include "fat/fat_volume.h"
#include "fat/undelete.h"
#include "platform/block_device.h"
#include "platform/machine.h"

namespace cli {

namespace {

// Ctrl-C clears the running flag: the scan or save stops at the next entry or cluster and
// what was found so far is still listed and kept.
disk::ContinueFlag g_running{true};
extern "C" void OnInterrupt(int) {
    g_running.store(false);
}

int Fail(const std::string& message) {
    std::cerr << "ferromax-cli: " << message << "\n";
    return 1;
}

bool IsDriveLetter(const std::string& s) {
    return s.size() == 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

int SourceIndex(const platform::Machine& machine, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    const auto& sources = machine.Sources();
    for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
        const auto& s = sources[i];
        const bool same = S_ISBLK(st.st_mode) ? (!s.is_image && s.device_number == st.st_rdev)
                                              : (s.is_image && s.file_device == st.st_dev &&
                                                 s.file_inode == st.st_ino);
        if (same) return i;
    }
    return -1;
}

// Whether the boot sector at sector start of the device is a FAT or NTFS volume.
bool HoldsVolume(platform::IBlockDevice& device, uint64_t start) {
    std::vector<uint8_t> sector(512);
    if (!device.ReadAt(start * 512, sector.data(), sector.size())) return false;
    disk::VolumeInfo probe;
    return fat::DecodeBootSector(sector, start, false, probe) == fat::BootError::None;
}

struct Selected {
    std::string path;  // the image or device to read
    disk::VolumeInfo volume;
};

// Turns SOURCE and --partition into a device and a selection, on the installed machine.
int SelectSource(const UndeleteOptions& o, const GlobalOptions& global, Selected& sel) {
    std::string why;
    if (!BuildMachine(global, &why)) return Fail(why);
    auto machine = platform::CurrentMachine();
    if (IsDriveLetter(o.source)) {
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(o.source[0])));
        const auto* drive = machine->Drive(letter);
        if (!drive) return Fail(std::string("there is no drive ") + letter + ": on this machine");
        if (drive->source < 0) {
            return Fail(std::string("drive ") + letter + ": is a folder, not a volume");
        }
        if (o.partition > 0) return Fail("--partition applies to a disk, not to a drive letter");
        const auto& src = machine->Sources()[static_cast<size_t>(drive->source)];
        sel.path = src.path;
        sel.volume.IsLogical = 1;
        sel.volume.DriveLetter = std::string(1, static_cast<char>(std::tolower(letter)));
        sel.volume.RootPath = std::string(1, letter) + ":\\";
        sel.volume.DiskNumber = src.physical_number;
        sel.volume.DriveIndex = letter - 'A';
        sel.volume.DosDriveNumber = letter - 'A' + 1;
        sel.volume.PartitionStart = drive->offset_bytes / 512;
        sel.volume.PartitionEnd = (drive->offset_bytes + drive->length_bytes) / 512;
        return 0;
    }

    // The source joins the machine (so that saving into it can be recognised and refused).
    if (SourceIndex(*machine, o.source) < 0) {
        GlobalOptions with_source = global;
        with_source.images.push_back(o.source);
        if (!BuildMachine(with_source, &why)) return Fail(why);
        machine = platform::CurrentMachine();
    }
    const int index = SourceIndex(*machine, o.source);
    if (index < 0) return Fail(o.source + ": cannot be opened");
    const auto& src = machine->Sources()[static_cast<size_t>(index)];
    sel.path = o.source;
    sel.volume.IsLogical = 0;
    sel.volume.DiskNumber = src.physical_number < 0 ? 0 : src.physical_number;

    auto device = platform::FileBlockDevice::Open(o.source);
    if (!device) return Fail(o.source + ": cannot be opened for reading: " + std::strerror(errno));
    const uint64_t disk_sectors = device->SizeBytes() / 512;
    std::vector<uint8_t> sector0(512);
    const bool readable = device->ReadAt(0, sector0.data(), sector0.size());
    // Either the classic test or the engine's own (which also takes a table with unused
    // entries) recognises a partition table.
    const bool table = readable && (disk::CDiskAccess::IsPartitionTable(sector0.data()) ||
                                    fat::IsPartitionTable(sector0));
    if (!table) {
        if (o.partition > 1) return Fail(o.source + ": holds no partition table");
        sel.volume.PartitionStart = 0;
        sel.volume.PartitionEnd = disk_sectors;
        return 0;
    }
    // Partitions in the order the partition-table reader gives them (MBR, then the EBR chain).
    disk::CDiskAccess table_reader;
    auto probe = platform::FileBlockDevice::Open(o.source);
    if (!probe) return Fail(o.source + ": cannot be opened for reading");
    table_reader.AttachDevice(std::move(probe));
    std::vector<disk::PartitionRecord> parts;
    table_reader.ReadPartitionTable(&parts);
    // The table reader lists only partitions whose boot sector is signed.
    if (parts.empty()) return Fail(o.source + ": no partition holds a FAT or NTFS volume");
    const disk::PartitionRecord* chosen = nullptr;
    if (o.partition > 0) {
        if (static_cast<size_t>(o.partition) > parts.size()) {
            return Fail(o.source + ": has " + std::to_string(parts.size()) +
                        " partitions, there is no partition " + std::to_string(o.partition));
        }
        chosen = &parts[static_cast<size_t>(o.partition - 1)];
    } else {
        for (const auto& p : parts) {
            if (HoldsVolume(*device, p.FirstSector)) {
                chosen = &p;
                break;
            }
        }
        if (!chosen) return Fail(o.source + ": no partition holds a FAT or NTFS volume");
    }
    sel.volume.PartitionStart = chosen->FirstSector;
    sel.volume.PartitionEnd = chosen->EndSector;
    return 0;
}

std::string ListedPath(const disk::FoundItem& item) {
    std::string p = item.FolderPath + item.Name;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

uint64_t Number(const std::string& s) {
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// Saves the listed items below out, keeping their folders: a folder of the volume becomes a
// folder of out (made once, even when only some of its contents are saved).
SaveSummary SaveFatItems(const UndeleteOptions& o, fat::CFatUndelete& engine,
                         const fat::FatScanResults& results, disk::ProgressSink& sink) {
    disk::SaveState state;
    state.decide = CollisionDeciderFor(o.on_collision);
    state.running = &g_running;
    state.progress = &sink;
    fat::CFatSave save(engine, state);
    const auto& all = results.all;
    std::vector<std::string> folder_of(all.size());
    std::vector<char> tried(all.size(), 0);

    std::function<const std::string*(int64_t)> ensure = [&](int64_t i) -> const std::string* {
        if (i < 0) return &o.out;
        const auto k = static_cast<size_t>(i);
        if (!tried[k]) {
            tried[k] = 1;
            const std::string* parent = ensure(results.parent[k]);
            if (parent) {
                std::string path;
                if (save.CreateFolder(all[k], *parent, path) == 1) folder_of[k] = path;
            }
        }
        return folder_of[k].empty() ? nullptr : &folder_of[k];
    };

    for (size_t i = 0; i < all.size() && state.Running(); ++i) {
        const auto& item = all[i];
        if (o.deleted_only && !item.IsDeleted()) continue;
        if (item.IsFolder()) {
            ensure(static_cast<int64_t>(i));
        } else if (const std::string* folder = ensure(results.parent[i])) {
            save.SaveFile(item, *folder, item.Name);
        }
        if (state.last_error_id != 0) {
            std::cerr << "ferromax-cli: " << disk::SaveText(state.last_error_id) << " "
                      << state.last_error_detail << "\n";
            state.last_error_id = 0;
        }
    }
    // Folder times last: writing their contents moved them.
    for (size_t i = all.size(); i-- > 0;) {
        if (!folder_of[i].empty()) fat::RestoreItemTimes(folder_of[i], all[i]);
    }
    SaveSummary summary;
    summary.files = state.saved_files;
    summary.folders = state.saved_folders;
    summary.errors = state.errors;
    return summary;
}

int RunFatUndelete(const UndeleteOptions& o, const Selected& sel, fat::CFatVolume& volume) {
    auto& v = volume.Volume();
    if (!volume.LoadFat()) {
        std::cerr << "ferromax-cli: warning: the first FAT cannot be used; every entry is listed "
                     "as deleted and folders are read without their chains\n";
    }
    // A destination that would be refused is refused before the scan, not after it.
    if (!o.out.empty() && !PrepareOutFolder(o.out, v, sel.path)) return 1;
    fat::FatScanResults results;
    fat::NameOptions names;
    names.replacement = o.replacement.empty() ? "@" : o.replacement;
    names.oem_code_page = o.code_page;
    fat::CFatUndelete engine(volume, results, names);
    disk::ProgressSink sink;
    {
        ProgressLine line(sink, {"folders", "files", "deleted folders", "deleted files"});
        engine.ScanRoot(&sink, &g_running, true);
    }
    for (uint64_t s : results.unreadable_sectors) std::cerr << s << " Sector Read Error\n";
    if (results.cancelled) std::cerr << "ferromax-cli: scan interrupted; the listing is partial\n";
    if (results.budget_reached) {
        std::cerr << "ferromax-cli: the scan stopped at its item budget of " << results.item_budget
                  << " items; the listing is partial\n";
    }
    if (results.out_of_memory) {
        std::cerr << "ferromax-cli: the scan ran out of memory; the listing is partial\n";
    }
    const bool partial = results.cancelled || results.budget_reached || results.out_of_memory;

    std::vector<ListedEntry> listing;
    for (const auto& item : results.all) {
        if (o.deleted_only && !item.IsDeleted()) continue;
        ListedEntry e;
        e.path = ListedPath(item);
        e.name = item.Name;
        e.type = item.IsFolder() ? 'd' : 'f';
        e.status = item.Status.empty() ? 'd' : item.Status[0];
        e.deleted = item.IsDeleted();
        e.size = Number(item.Size);
        e.cluster_or_record = Number(item.FirstCluster);
        listing.push_back(std::move(e));
    }
    PrintListing(listing, o.json, false);
    if (o.out.empty()) return partial ? 1 : 0;

    SaveSummary summary;
    {
        ProgressLine line(sink, {});
        summary = SaveFatItems(o, engine, results, sink);
    }
    if (o.json) {
        std::cerr << "saved " << summary.files << " files, " << summary.folders << " folders, "
                  << summary.errors << " errors\n";
    } else {
        PrintSaveSummary(summary);
    }
    return summary.errors == 0 && !partial && g_running.load() ? 0 : 1;
}

int RunUndelete(const UndeleteOptions& o, const GlobalOptions& global) {
    Selected sel;
    if (int rc = SelectSource(o, global, sel)) return rc;

    auto device = platform::FileBlockDevice::Open(sel.path);
    if (!device) return Fail(sel.path + ": cannot be opened for reading: " + std::strerror(errno));
    disk::CDiskAccess access(nullptr, &sel.volume);
    access.AttachDevice(std::move(device));
    fat::CFatVolume volume(access, sel.volume);
    // Drives A: and B: are floppies: their boot sector needs no signature.
    const bool floppy = sel.volume.IsLogical == 1 &&
                        (sel.volume.DriveLetter == "a" || sel.volume.DriveLetter == "b");
    if (!volume.OpenVolume(floppy)) {
        return Fail(o.source + ": not a FAT or NTFS volume (" + volume.LastError() + ")");
    }
    std::signal(SIGINT, OnInterrupt);
    if (sel.volume.Kind == disk::FsKind::Ntfs) {
        UndeleteOptions ntfs_options = o;
        ntfs_options.source_path = sel.path;
        return RunNtfsUndelete(ntfs_options, access, sel.volume);
    }
    return RunFatUndelete(o, sel, volume);
}

}  // namespace

void AddUndeleteCommand(CLI::App& app, GlobalOptions& global) {
    auto* cmd = app.add_subcommand("undelete", "List and save deleted files of a volume");
    auto options = std::make_shared<UndeleteOptions>();
    cmd->add_option("SOURCE", options->source,
                    "Image file, block device, or drive letter of the machine (C:)")
        ->required();
    cmd->add_option("--partition", options->partition,
                    "Partition N of a disk, in partition-table order (default: the first FAT "
                    "or NTFS one)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--json", options->json, "Print the listing as a JSON array");
    cmd->add_option("--out", options->out, "Save the listed items below DIR")->type_name("DIR");
    cmd->add_flag("--deleted-only", options->deleted_only, "List and save deleted items only");
    std::map<std::string, OnCollision> collisions{{"new-name", OnCollision::NewName},
                                                  {"overwrite", OnCollision::Overwrite},
                                                  {"skip", OnCollision::Skip}};
    cmd->add_option("--on-collision", options->on_collision,
                    "When a saved name exists: new-name (default), overwrite or skip")
        ->transform(CLI::CheckedTransformer(collisions, CLI::ignore_case));
    cmd->add_option("--replacement", options->replacement,
                    "Character shown for the lost first letter of a deleted short name")
        ->default_val("@")
        ->check([](const std::string& s) {
            return s.empty() ? std::string("Input letter.") : std::string();
        });
    cmd->add_option("--code-page", options->code_page,
                    "OEM code page of short names (437, 850, 932, 936, 949, 950 ...)")
        ->default_val(437);
    cmd->callback([options, &global] {
        const int rc = RunUndelete(*options, global);
        if (rc != 0) throw CLI::RuntimeError(rc);
    });
}

}  // namespace cli
