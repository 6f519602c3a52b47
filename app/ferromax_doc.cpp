#include "app/ferromax_doc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/win32_files.h"
#include "toolvex/toolvex.h"

namespace app {

namespace {

char LowerLetter(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Root paths "A:\\" … "Z:\\" of the machine's drives, in letter order.
std::vector<std::string> DriveRoots() {
    std::vector<std::string> roots;
    platform::DWORD mask = platform::GetLogicalDrives();
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) roots.push_back(std::string(1, static_cast<char>('A' + i)) + ":\\");
    return roots;
}

bool HasRamDiskSerial(const std::string& root) {
    platform::DWORD serial = 0;
    return platform::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                           nullptr, 0) &&
           serial == RAMDISK_SERIAL;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

CFerromaxDoc::CFerromaxDoc(CToolvex* toolvex, uint32_t loaded_language, int screen_width)
    : m_toolvex(toolvex), m_screen_width(screen_width) {
    if (!m_toolvex) {
        m_own_toolvex = std::make_unique<CToolvex>();
        m_toolvex = m_own_toolvex.get();
    }
    m_disk_access = std::make_unique<disk::CDiskAccess>(&m_machine, &m_volume);
    int server = 0;
    if (!m_toolvex->GetSystemVersion(&m_platform_code, &server)) m_platform_code = 0;
    m_nt_family = !platform::IsWin9xFamily();
    m_shell_version5 = m_toolvex->GetDllVersion("Shell32.dll") >= 0x50000;
    InitSettings(*m_toolvex, loaded_language);
    ReadSettings();
}

CFerromaxDoc::~CFerromaxDoc() = default;

// ---- Settings -------------------------------------------------------------------------------

void CFerromaxDoc::ReadSettings() {
    m_settings = app::ReadSettings(*m_toolvex);
    m_screen_size_class = app::ScreenSizeClass(m_screen_width);
}

void CFerromaxDoc::SetScreenWidth(int width) {
    m_screen_width = width;
    m_screen_size_class = app::ScreenSizeClass(width);
}

namespace {

// Writes one setting; on success stores the value in *copy.
int WriteValue(CToolvex& toolvex, const char* name, uint32_t value, uint32_t* copy) {
    if (!WriteSetting(toolvex, *FindSettingDef(name), value)) return 0;
    *copy = value;
    return 1;
}

}  // namespace

int CFerromaxDoc::SetCurrentLanguage(uint32_t language) {
    return WriteValue(*m_toolvex, "CurrentLanguage", language, &m_settings.current_language);
}

int CFerromaxDoc::SetMaxLanguage(uint32_t count) {
    return WriteValue(*m_toolvex, "MaxLanguage", count, &m_settings.max_language);
}

int CFerromaxDoc::SetFileProperty(uint32_t columns) {
    return WriteValue(*m_toolvex, "FileProperty", columns, &m_settings.file_columns);
}

int CFerromaxDoc::SetMsgProperty(uint32_t columns) {
    return WriteValue(*m_toolvex, "MsgProperty", columns, &m_settings.mail_columns);
}

int CFerromaxDoc::SetNoFileSize(uint32_t bytes) {
    return WriteValue(*m_toolvex, "NoFileSize", bytes, &m_settings.basic_size);
}

int CFerromaxDoc::SetDeleteFileChar(uint32_t code) {
    uint32_t copy = 0;
    if (!WriteValue(*m_toolvex, "DeleteFileChar", code, &copy)) return 0;
    m_settings.replacement_char = std::string(1, static_cast<char>(copy));
    return 1;
}

int CFerromaxDoc::SetDeleteLevel(uint32_t level) {
    return WriteValue(*m_toolvex, "DeleteLevel", level, &m_settings.wipe_level);
}

uint32_t CFerromaxDoc::GetProtectionStart() {
    return ReadProtectionStart(*m_toolvex);
}

int CFerromaxDoc::SetProtectionStart(uint32_t start) {
    return WriteProtectionStart(*m_toolvex, start) ? 1 : 0;
}

// ---- Drives ---------------------------------------------------------------------------------

std::string CFerromaxDoc::FindRamDisk() {
    for (const std::string& root : DriveRoots())
        if (HasRamDiskSerial(root)) return root;
    return {};
}

int CFerromaxDoc::EnsureTempFolder() {
    m_ramdisk_root = FindRamDisk();
    if (m_ramdisk_root.empty()) return 0;
    std::string folder = TempFolder();
    if (platform::CreateDirectoryA(folder.c_str(), nullptr)) return 1;
    if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS) return 0;
    // Something of that name exists: only a folder will do.
    std::string host = HostPathOf(folder);
    struct stat st {};
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

std::string CFerromaxDoc::TempFolder() const {
    return m_ramdisk_root.empty() ? std::string() : m_ramdisk_root + TEMP_FOLDER_NAME;
}

int CFerromaxDoc::ClearFolder(const std::string& folder) {
    std::string host = HostPathOf(folder);
    if (host.empty()) return 0;
    DIR* dir = ::opendir(host.c_str());
    if (!dir) return 0;
    int ok = 1;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = host + "/" + name;
        struct stat st {};
        // lstat: a link is removed itself, never what it points to.
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(path.c_str()) != 0) ok = 0;
    }
    ::closedir(dir);
    return ok;
}

int CFerromaxDoc::FileExists(const std::string& path) {
    std::string host = HostPathOf(path);
    if (host.empty()) return 0;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return ::access(host.c_str(), R_OK | W_OK) == 0 ? 1 : 0;
}

int CFerromaxDoc::StartTrayProgram() {
    return StartTrayProgram(platform::ProgramFolder());
}

int CFerromaxDoc::StartTrayProgram(const std::string& program_folder) {
    // A program started from a CD-ROM leaves the RAM disk alone.
    if (platform::GetDriveTypeA(program_folder.c_str()) == platform::DRIVE_CDROM) return 0;
    std::string program = program_folder + "/" + TRAY_PROGRAM_NAME;
    platform::SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(info);
    info.lpVerb = nullptr;
    info.lpFile = program.c_str();
    info.lpParameters = TRAY_PROGRAM_ARGUMENT;
    info.nShow = platform::SW_SHOWMAXIMIZED;
    return platform::ShellExecuteExA(&info) ? 1 : 0;
}

int CFerromaxDoc::IsRemovableDrive(const std::string& letter) const {
    if (letter.empty()) return 0;
    for (const RemovableDrive& drive : m_removable_drives)
        if (!drive.Letter.empty() && LowerLetter(drive.Letter[0]) == LowerLetter(letter[0]))
            return 1;
    return 0;
}

int CFerromaxDoc::IsNetworkDrive(const std::string& letter) const {
    if (letter.empty()) return 0;
    for (const std::string& root : DriveRoots())
        if (platform::GetDriveTypeA(root.c_str()) == platform::DRIVE_REMOTE &&
            LowerLetter(root[0]) == LowerLetter(letter[0]))
            return 1;
    return 0;
}

void CFerromaxDoc::RefreshRemovableDrives() {
    m_removable_drives.clear();
    for (const std::string& root : DriveRoots()) {
        if (platform::GetDriveTypeA(root.c_str()) != platform::DRIVE_REMOVABLE) continue;
        if (IsNtFamily() && HasRamDiskSerial(root)) continue;
        m_removable_drives.push_back({std::string(1, LowerLetter(root[0])), root[0] - 'A'});
    }
}

// ---- Host paths and the RAM disk ------------------------------------------------------------

std::string HostPathOf(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return {};
    if (path.size() > 2 && path[2] != '\\') return {};
    auto machine = platform::CurrentMachine();
    if (!machine) return {};
    const platform::MachineDrive* drive = machine->Drive(path[0]);
    if (!drive) return {};
    std::string base =
        !drive->folder.empty() ? drive->folder : machine->HostMountPoint(drive->letter);
    if (base.empty()) return {};
    std::string host = base;
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "." || part == ".." || part.find('/') != std::string::npos) return {};
        if (!part.empty()) host += "/" + part;
        start = end + 1;
    }
    return host;
}

std::string RamDiskHostFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/ferromax-ramdisk";
    return "/dev/shm/ferromax-ramdisk-" + std::to_string(::geteuid());
}

char AddRamDiskDrive(platform::Machine& machine, const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    struct stat st {};
    // Another account's folder of that name is not ours to use.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return 0;
    return machine.AddFolderDrive(folder, RAMDISK_SERIAL, RAMDISK_LABEL, platform::DRIVE_REMOVABLE);
}

}  // namespace app
