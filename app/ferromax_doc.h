// CFerromaxDoc: the single document of the recovery program. It owns the one CDiskAccess,
// the machine lists, the selected volume and every list of found items, so that views,
// dialogs and the one worker thread of a long operation share one state; it keeps copies
// of the settings, finds the RAM disk and keeps the temporary folder on it.
//
// There are no locks: while a worker runs, its modal dialog keeps the user from starting
// anything else, and the views read the lists only after the dialog has closed. The GUI
// owns the application object and adds the engine objects beside these members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "disk/disk_access.h"
#include "disk/found_item.h"
#include "disk/partition_record.h"
#include "disk/volume_info.h"

class CToolvex;

namespace platform {
class Machine;
}

namespace app {

// The volume serial number that marks the RAM disk.
inline constexpr uint32_t RAMDISK_SERIAL = 0x4F584C45;
inline constexpr char RAMDISK_LABEL[] = "FERROMAX_RAM";
// The temporary folder on the RAM disk, below its root path.
inline constexpr char TEMP_FOLDER_NAME[] = "Ferromax_temp\\";
// The tray program, in the program folder, and the argument it is started with.
inline constexpr char TRAY_PROGRAM_NAME[] = "nimbolet";
inline constexpr char TRAY_PROGRAM_ARGUMENT[] = "MIRABYTE";

// A drive of type DRIVE_REMOVABLE in the drive tree.
struct RemovableDrive {
    std::string Letter;  // one character, lower case
    int DriveIndex = 0;  // A: = 0
};

class CFerromaxDoc {
  public:
    // toolvex: the application's helper object (kept, not owned); null makes the document
    // use one of its own. loaded_language: the language of the loaded library, written as
    // "CurrentLanguage" when that value is missing. screen_width: the width of the screen in
    // pixels, for the screen-size class.
    explicit CFerromaxDoc(CToolvex* toolvex = nullptr, uint32_t loaded_language = 0x0409,
                          int screen_width = 1024);
    ~CFerromaxDoc();
    CFerromaxDoc(const CFerromaxDoc&) = delete;
    CFerromaxDoc& operator=(const CFerromaxDoc&) = delete;

    // ---- Machine state, selection and found items --------------------------------------
    disk::MachineLists m_machine;  // physical disks, CD-ROM drives, drive map
    std::vector<RemovableDrive> m_removable_drives;
    std::vector<disk::PartitionRecord> m_partitions;  // filled by ReadPartitionTable
    disk::VolumeInfo m_volume;                        // the selected volume
    disk::FoundItemList m_folder_items;
    disk::FoundItemList m_search_results;
    disk::FoundItemList m_root_entries;
    disk::FoundItemList m_deleted_folders;
    disk::FoundItemList m_deleted_files;
    disk::FoundItemList m_dbx_stores;
    disk::FoundItemList m_mbx_stores;
    disk::FoundItemList m_text_mailboxes;
    std::string m_search_text1;
    std::string m_search_text2;
    bool m_result_loaded = false;      // a result file is loaded
    std::string m_destination_folder;  // where recovered files are written (a host path)

    // The one door to sectors; it fills m_machine and reads m_volume.
    disk::CDiskAccess& DiskAccess() { return *m_disk_access; }
    CToolvex& Toolvex() { return *m_toolvex; }

    // ---- Settings --------------------------------------------------------------------------
    // Re-reads every setting (after the options changed) and the screen-size class.
    void ReadSettings();
    const Settings& CurrentSettings() const { return m_settings; }
    // The write operations store the value at once and update the copy; 0 (nothing
    // written) for a value out of its range or a store that refused it.
    uint32_t GetCurrentLanguage() const { return m_settings.current_language; }
    int SetCurrentLanguage(uint32_t language);
    uint32_t GetMaxLanguage() const { return m_settings.max_language; }
    int SetMaxLanguage(uint32_t count);
    uint32_t GetFileProperty() const { return m_settings.file_columns; }
    int SetFileProperty(uint32_t columns);
    uint32_t GetMsgProperty() const { return m_settings.mail_columns; }
    int SetMsgProperty(uint32_t columns);
    uint32_t GetNoFileSize() const { return m_settings.basic_size; }
    int SetNoFileSize(uint32_t bytes);
    const std::string& GetDeleteFileChar() const { return m_settings.replacement_char; }
    int SetDeleteFileChar(uint32_t code);
    uint32_t GetDeleteLevel() const { return m_settings.wipe_level; }
    int SetDeleteLevel(uint32_t level);
    // "Start" of the folder-protection key.
    uint32_t GetProtectionStart();
    int SetProtectionStart(uint32_t start);

    int ScreenSizeClass() const { return m_screen_size_class; }
    void SetScreenWidth(int width);
    // The shell's version is 5 or later (GetDllVersion of "Shell32.dll").
    bool ShellVersion5() const { return m_shell_version5; }
    // GetSystemVersion's code (0 95 or a later NT, 1 98/ME, 3 NT 4, 4 2000, 5 XP).
    int PlatformCode() const { return m_platform_code; }
    // The NT family, from the platform itself: code 0 stands for Windows 95 and for every NT
    // later than XP alike, so the code alone cannot tell the families apart. The start-up's
    // administrator test and the NT paths go by this.
    bool IsNtFamily() const { return m_nt_family; }

    // ---- Drives ------------------------------------------------------------------------------
    // Root path ("X:\\") of the first drive, in drive-letter order, whose volume serial
    // number is RAMDISK_SERIAL; empty when there is none.
    std::string FindRamDisk();
    // Finds the RAM disk (remembered as RamDiskRoot) and makes its temporary folder; 1 when
    // the folder exists.
    int EnsureTempFolder();
    const std::string& RamDiskRoot() const { return m_ramdisk_root; }
    // RamDiskRoot + TEMP_FOLDER_NAME, or empty without a RAM disk.
    std::string TempFolder() const;
    // Deletes every file (not the subfolders) in folder ("X:\\...\\" of a drive with a host
    // folder, or a host path); 1 when the folder could be listed and every file went.
    int ClearFolder(const std::string& folder);
    // 1 when the file exists and may be read and written.
    int FileExists(const std::string& path);
    // Starts the tray program of the program folder with TRAY_PROGRAM_ARGUMENT, unless the
    // folder is on a CD-ROM drive; 1 when it was started. A missing tray program is no error
    // the user sees.
    int StartTrayProgram();
    int StartTrayProgram(const std::string& program_folder);
    // 1 when letter (either case) is in the removable-drive list.
    int IsRemovableDrive(const std::string& letter) const;
    // 1 when a drive of type DRIVE_REMOTE has that letter (either case).
    int IsNetworkDrive(const std::string& letter) const;
    // Refills the removable-drive list from the machine: every DRIVE_REMOVABLE drive except,
    // on the NT family, the RAM disk.
    void RefreshRemovableDrives();

  private:
    std::unique_ptr<CToolvex> m_own_toolvex;
    CToolvex* m_toolvex;
    std::unique_ptr<disk::CDiskAccess> m_disk_access;
    Settings m_settings;
    int m_screen_width;
    int m_screen_size_class = 3;
    bool m_shell_version5 = false;
    int m_platform_code = 0;
    bool m_nt_family = true;
    std::string m_ramdisk_root;
};

// The host path of a path in the program's form: "X:\\a\\b" on a drive that has a host
// folder (a folder drive, or a volume mounted on the host) becomes that folder + "/a/b"; a
// host path stays as it is; anything else gives empty. Components "." and ".." are refused.
std::string HostPathOf(const std::string& path);

// The RAM disk of the NT personality on this platform: a folder on tmpfs
// ($XDG_RUNTIME_DIR/ferromax-ramdisk, else /dev/shm/ferromax-ramdisk-<uid>).
std::string RamDiskHostFolder();
// Makes the folder (mode 0700) and registers it in machine as a removable drive carrying
// RAMDISK_SERIAL; the letter given, or 0 when the folder cannot be made or no letter is
// left. Done by whoever builds the machine, before installing it.
char AddRamDiskDrive(platform::Machine& machine, const std::string& folder = RamDiskHostFolder());

}  // namespace app
