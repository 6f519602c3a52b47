// ferromax-cli disks: the machine as the drive tree shows it. Physical disks with their
// model, size and partition table; then every drive letter with its disk, kind, file system
// and size.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/recovery_session.h"
#include "cli/commands.h"
#include "disk/disk_access.h"
#include "disk/volume_info.h"
#include "platform/machine.h"
#include "platform/win32_files.h"

namespace cli {
namespace {

struct DriveRow {
    char letter = 0;
    std::optional<int> disk;
    std::string kind;
    std::string file_system;
    std::string label;
    uint64_t size_mb = 0;
};

struct DiskRow {
    disk::PhysicalDiskRecord record;
    std::vector<disk::PartitionRecord> partitions;
};

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string KindOf(char letter, platform::UINT type) {
    auto machine = platform::CurrentMachine();
    const platform::MachineDrive* drive = machine->Drive(letter);
    if (drive && drive->source >= 0 &&
        machine->Sources()[drive->source].role == platform::SourceRole::Floppy) {
        return "floppy";
    }
    switch (type) {
        case platform::DRIVE_REMOVABLE:
            return "removable";
        case platform::DRIVE_FIXED:
            return "fixed";
        case platform::DRIVE_REMOTE:
            return "remote";
        case platform::DRIVE_CDROM:
            return "cdrom";
        case platform::DRIVE_RAMDISK:
            return "ramdisk";
        default:
            return "unknown";
    }
}

void Collect(std::vector<DiskRow>& disks, std::vector<DriveRow>& drives) {
    disk::MachineLists lists;
    disk::VolumeInfo volume;
    disk::CDiskAccess access(&lists, &volume);
    access.MapDriveLetters();
    access.EnumeratePhysicalDisks();
    access.EnumerateCdromDrives();

    for (const auto& record : lists.Disks) {
        DiskRow row;
        row.record = record;
        volume.IsLogical = 0;
        volume.DiskNumber = record.DiskNumber;
        if (access.OpenDevice(0, "", record.DiskNumber)) access.ReadPartitionTable(&row.partitions);
        disks.push_back(std::move(row));
    }

    const platform::DWORD mask = platform::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (platform::DWORD{1} << i))) continue;
        DriveRow row;
        row.letter = static_cast<char>('A' + i);
        const std::string letter(1, row.letter);
        const std::string root = letter + ":\\";
        row.kind = KindOf(row.letter, platform::GetDriveTypeA(root.c_str()));
        volume.IsLogical = 1;
        volume.DriveLetter = letter;
        volume.DiskNumber = -1;
        int disk_number = access.GetVolumeDiskNumber(letter);
        if (disk_number >= 0) row.disk = disk_number;
        char label[64] = {};
        char fs[32] = {};
        if (platform::GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr,
                                            nullptr, fs, sizeof fs)) {
            row.file_system = fs;
            row.label = label;
        }
        if (access.OpenDevice(1, letter, 0)) {
            row.size_mb = disk::VolumeMegabytes(access.DeviceSectors() * disk::SECTOR_SIZE);
        } else {
            platform::ULARGE_INTEGER total;
            if (platform::GetDiskFreeSpaceExA(root.c_str(), nullptr, &total, nullptr)) {
                row.size_mb = disk::VolumeMegabytes(total.QuadPart);
            }
        }
        drives.push_back(std::move(row));
    }
    access.CloseDevice();
}

void PrintJson(const std::vector<DiskRow>& disks, const std::vector<DriveRow>& drives) {
    nlohmann::json out;
    out["disks"] = nlohmann::json::array();
    for (const auto& d : disks) {
        nlohmann::json parts = nlohmann::json::array();
        for (const auto& p : d.partitions) {
            parts.push_back({{"boot", p.BootIndicator},
                             {"type", p.TypeName},
                             {"type_byte", p.TypeByte},
                             {"first_sector", p.FirstSector},
                             {"end_sector", p.EndSector},
                             {"sector_count", p.SectorCount},
                             {"label", p.Label},
                             {"sectors_per_cluster", p.SectorsPerCluster}});
        }
        out["disks"].push_back({{"number", d.record.DiskNumber},
                                {"model", Trimmed(d.record.Model)},
                                {"total_sectors", d.record.TotalSectors},
                                {"size_mb", d.record.SizeMb},
                                {"partitions", parts}});
    }
    out["drives"] = nlohmann::json::array();
    for (const auto& r : drives) {
        out["drives"].push_back({{"letter", std::string(1, r.letter)},
                                 {"disk", r.disk ? nlohmann::json(*r.disk) : nlohmann::json()},
                                 {"kind", r.kind},
                                 {"file_system", r.file_system},
                                 {"label", r.label},
                                 {"size_mb", r.size_mb}});
    }
    std::cout << out.dump(2) << "\n";
}

void PrintText(const std::vector<DiskRow>& disks, const std::vector<DriveRow>& drives) {
    if (disks.empty()) std::printf("No physical disks.\n");
    for (const auto& d : disks) {
        std::printf("Disk %d  %s  %llu MB (%llu sectors)\n", d.record.DiskNumber,
                    Trimmed(d.record.Model).c_str(),
                    static_cast<unsigned long long>(d.record.SizeMb),
                    static_cast<unsigned long long>(d.record.TotalSectors));
        if (d.partitions.empty()) {
            std::printf("    no partitions listed\n");
            continue;
        }
        std::printf("    %-4s  %-26s %12s %12s %12s  %-11s %s\n", "Boot", "Type", "First", "End",
                    "Sectors", "Label", "Sec/Cl");
        for (const auto& p : d.partitions) {
            std::printf("    %-4s  %-26s %12llu %12llu %12llu  %-11s %u\n",
                        p.BootIndicator == 0x80 ? "*" : "", p.TypeName.c_str(),
                        static_cast<unsigned long long>(p.FirstSector),
                        static_cast<unsigned long long>(p.EndSector),
                        static_cast<unsigned long long>(p.SectorCount), p.Label.c_str(),
                        p.SectorsPerCluster);
        }
    }
    std::printf("\n");
    if (drives.empty()) std::printf("No drive letters.\n");
    for (const auto& r : drives) {
        std::string disk = r.disk ? "disk " + std::to_string(*r.disk) : "no disk";
        std::printf("%c:  %-9s %-9s %-6s %8llu MB  %s\n", r.letter, disk.c_str(), r.kind.c_str(),
                    r.file_system.empty() ? "-" : r.file_system.c_str(),
                    static_cast<unsigned long long>(r.size_mb), r.label.c_str());
    }
}

}  // namespace

void AddDisksCommand(CLI::App& app, GlobalOptions& global) {
    auto* cmd = app.add_subcommand("disks", "List the machine's disks, partitions and drives");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Print one JSON object");
    cmd->callback([&global, json] {
        std::string why;
        if (!app::BuildMachine(global, nullptr, &why)) throw CLI::RuntimeError(Fail(why));
        std::vector<DiskRow> disks;
        std::vector<DriveRow> drives;
        Collect(disks, drives);
        if (*json) {
            PrintJson(disks, drives);
        } else {
            PrintText(disks, drives);
        }
    });
}

}  // namespace cli
