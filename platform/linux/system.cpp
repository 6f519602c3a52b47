/*
 * Emulates a set of Windows system-information calls on Linux: version reporting driven by a
 * selectable personality, SIDs and tokens built from Unix user and group ids, administrator
 * detection by disk readability, debug output routing, and folder and locale queries. One mutex
 * guards the process-wide overrides (version identity, account identity, disk-rights probe, debug
 * sink); setters replace them under the lock and readers copy them out before use. Version queries
 * take an explicit override first, then the FERROMAX_PLATFORM variable, then the XP personality.
 * An opened token captures the account identity at that moment, and GetTokenInformation and
 * LookupAccountSidA turn its uid and gids into SIDs and names. Failures set a Windows error code
 * through SetLastError and return FALSE_ or 0.
 */
#include "platform/system.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/handle.h"
#include "platform/last_error.h"

namespace platform {

namespace {

// Guards the four globals below; every setter and reader here holds it only long enough to copy a
// value in or out.
std::mutex g_mutex;
// When empty, CurrentVersionIdentity falls back to the environment variable and then to the XP
// personality.
std::optional<VersionIdentity> g_version;
// When empty, CurrentAccountIdentity reads the real effective uid, gid and supplementary groups of
// the process.
std::optional<AccountIdentity> g_account;
// When empty, AccountIsAdministrator scans the host's block devices instead of calling a probe.
DiskRightsProbe g_probe;
std::function<void(const std::string&)> g_debug_sink;

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void CopyText(char* out, size_t capacity, const std::string& text) {
    // Truncates to leave room for the terminator, so a 5-byte buffer receives at most 4 characters
    // plus the null.
    size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

// ---- Version ----------------------------------------------------------------------------

std::optional<Personality> ParsePersonality(std::string_view name) {
    // Matching is case-insensitive, so "WinXP", "XP" and "xp" all yield Personality::Xp.
    std::string n = Lower(name);
    if (n == "win95" || n == "95") return Personality::Win95;
    if (n == "win98" || n == "98") return Personality::Win98;
    if (n == "me" || n == "winme") return Personality::Me;
    if (n == "nt4" || n == "winnt4") return Personality::Nt4;
    if (n == "2000" || n == "win2000" || n == "w2k") return Personality::Win2000;
    if (n == "xp" || n == "winxp") return Personality::Xp;
    if (n == "later") return Personality::Later;
    return std::nullopt;
}

VersionIdentity IdentityOf(Personality personality) {
    VersionIdentity v;
    switch (personality) {
        case Personality::Win95:
            v = {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, 0, 0, "", false};
            break;
        case Personality::Win98:
            v = {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, 0, 0, "", false};
            break;
        case Personality::Me:
            v = {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, 0, 0, "", false};
            break;
        case Personality::Nt4:
            v = {VER_PLATFORM_WIN32_NT, 4, 0, 1381, VER_NT_WORKSTATION, 6, "Service Pack 6", true};
            break;
        case Personality::Win2000:
            v = {VER_PLATFORM_WIN32_NT, 5, 0, 2195, VER_NT_WORKSTATION, 4, "Service Pack 4", true};
            break;
        case Personality::Xp:
            v = {VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, 3, "Service Pack 3", true};
            break;
        case Personality::Later:
            v = {VER_PLATFORM_WIN32_NT, 10, 0, 19045, VER_NT_WORKSTATION, 0, "", true};
            break;
    }
    // Win9x personalities set extended_record false, which makes GetVersionExA refuse the extended
    // structure size for them.
    return v;
}

bool SetPlatformByName(std::string_view name) {
    auto personality = ParsePersonality(name);
    if (!personality) return false;
    // Goes through the locked setter, so the chosen personality overrides FERROMAX_PLATFORM until
    // ResetVersionIdentity.
    SetVersionIdentity(IdentityOf(*personality));
    return true;
}

void SetVersionIdentity(const VersionIdentity& identity) {
    std::lock_guard lock(g_mutex);
    g_version = identity;
}

void ResetVersionIdentity() {
    std::lock_guard lock(g_mutex);
    g_version.reset();
}

VersionIdentity CurrentVersionIdentity() {
    {
        std::lock_guard lock(g_mutex);
        // The lock is released before the environment lookup, which needs no shared state.
        if (g_version) return *g_version;
    }
    if (const char* env = std::getenv("FERROMAX_PLATFORM"); env && *env) {
        // An unrecognised variable value is ignored and falls through to the XP default rather
        // than failing.
        if (auto personality = ParsePersonality(env)) return IdentityOf(*personality);
    }
    return IdentityOf(Personality::Xp);
}

bool IsWin9xFamily() {
    return CurrentVersionIdentity().platform_id == VER_PLATFORM_WIN32_WINDOWS;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    VersionIdentity v = CurrentVersionIdentity();
    // The caller picks the layout through dwOSVersionInfoSize; the base size is always accepted,
    // the extended size only when the personality has an extended record.
    bool extended = info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA);
    if (!(info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA) || (extended && v.extended_record))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platform_id;
    // The service-pack text is truncated to fit szCSDVersion and always null-terminated.
    CopyText(info->szCSDVersion, sizeof(info->szCSDVersion), v.csd_version);
    if (extended) {
        // The static_cast relies on the extended structure deriving from the base one; the
        // extended fields are written only after the size check proved the caller supplied that
        // larger layout.
        auto* ex = static_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = v.service_pack_major;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = v.product_type;
        ex->wReserved = 0;
    }
    return TRUE_;
}

DWORD GetVersion() {
    VersionIdentity v = CurrentVersionIdentity();
    // Packs major into bits 0-7, minor into 8-15 and build into 16-30; for XP (5, 1, 2600) this
    // gives 0x0A280105.
    DWORD value = (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | ((v.build & 0x7FFF) << 16);
    // The top bit marks the Win9x family, so Win98 (4, 10, 1998) yields 0x87CE0A04 and callers can
    // test the sign bit.
    if (v.platform_id == VER_PLATFORM_WIN32_WINDOWS) value |= 0x80000000u;
    return value;
}

// ---- SIDs -------------------------------------------------------------------------------

namespace {

// Revision byte, sub-authority count byte and the six-byte identifier authority precede the 32-bit
// sub-authorities.
constexpr size_t SID_HEADER = 8;

size_t SidSize(BYTE count) {
    // A SID with two sub-authorities, as every SID built here has, takes 8 + 4 * 2 = 16 bytes.
    return SID_HEADER + 4 * size_t{count};
}

// Writes a SID into out (which has room for SidSize(count) bytes, 4-byte aligned).
void WriteSid(BYTE* out, const SID_IDENTIFIER_AUTHORITY& authority,
              const std::vector<DWORD>& subs) {
    out[0] = SID_REVISION;
    out[1] = static_cast<BYTE>(subs.size());
    std::memcpy(out + 2, authority.Value, 6);
    // Sub-authorities are copied with memcpy in host byte order, so the layout matches what
    // GetSidSubAuthority reads back.
    for (size_t i = 0; i < subs.size(); ++i) std::memcpy(out + SID_HEADER + 4 * i, &subs[i], 4);
}

// A SID in words: authority and sub-authorities.
struct SidParts {
    SID_IDENTIFIER_AUTHORITY authority;
    std::vector<DWORD> subs;
};

SidParts UserSid(uint32_t uid) {
    return {SECURITY_UNIX_AUTHORITY, {SECURITY_UNIX_USER_RID, uid}};
}
SidParts GroupSid(uint32_t gid) {
    return {SECURITY_UNIX_AUTHORITY, {SECURITY_UNIX_GROUP_RID, gid}};
}
SidParts AdministratorsSid() {
    return {SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};
}

bool SameAuthority(const BYTE* a, const SID_IDENTIFIER_AUTHORITY& b) {
    return std::memcmp(a, b.Value, 6) == 0;
}

// Rounds n up to a multiple of a, e.g. AlignUp(13, 8) = 16 and AlignUp(16, 8) = 16.
size_t AlignUp(size_t n, size_t a) {
    return (n + a - 1) / a * a;
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* sid) {
    // Accepts one to eight sub-authorities, matching the eight value parameters; extra values
    // beyond count are dropped.
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    const DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // The buffer comes from malloc and must be released with FreeSid, which frees it and returns
    // nullptr for the caller to store.
    auto* bytes = static_cast<BYTE*>(std::malloc(SidSize(count)));
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE_;
    }
    WriteSid(bytes, *authority, std::vector<DWORD>(all, all + count));
    *sid = bytes;
    return TRUE_;
}

PSID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) {
    if (!sid) return FALSE_;
    const auto* b = static_cast<const BYTE*>(sid);
    // Checks only the header bytes, so it cannot tell a real SID from any buffer whose first two
    // bytes happen to match.
    return (b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES) ? TRUE_ : FALSE_;
}

DWORD GetLengthSid(PSID sid) {
    return IsValidSid(sid) ? static_cast<DWORD>(SidSize(static_cast<const BYTE*>(sid)[1])) : 0;
}

BOOL EqualSid(PSID a, PSID b) {
    if (!IsValidSid(a) || !IsValidSid(b)) return FALSE_;
    DWORD length = GetLengthSid(a);
    // Compares the whole encoded form, so SIDs with equal sub-authorities but different
    // authorities are unequal.
    return (length == GetLengthSid(b) && std::memcmp(a, b, length) == 0) ? TRUE_ : FALSE_;
}

SID_IDENTIFIER_AUTHORITY* GetSidIdentifierAuthority(PSID sid) {
    return reinterpret_cast<SID_IDENTIFIER_AUTHORITY*>(static_cast<BYTE*>(sid) + 2);
}

BYTE* GetSidSubAuthorityCount(PSID sid) {
    return static_cast<BYTE*>(sid) + 1;
}

DWORD* GetSidSubAuthority(PSID sid, DWORD index) {
    // Index i sits at byte 8 + 4 * i, so index 1 of a Unix user SID is at byte 12 and holds the
    // uid.
    return reinterpret_cast<DWORD*>(static_cast<BYTE*>(sid) + SID_HEADER + 4 * size_t{index});
}

// ---- Tokens -----------------------------------------------------------------------------

namespace {

// Pseudo-handles returned by GetCurrentProcess and GetCurrentThread; OpenProcessToken accepts only
// the process value.
constexpr HANDLE CURRENT_PROCESS = -1;
constexpr HANDLE CURRENT_THREAD = -2;

class TokenObject : public HandleObject {
  public:
    explicit TokenObject(AccountIdentity account) : m_account(std::move(account)) {}
    const AccountIdentity& account() const { return m_account; }

  private:
    // A copy taken when the token was opened, so later SetAccountIdentity calls do not change what
    // an existing token reports.
    AccountIdentity m_account;
};

std::vector<SidParts> GroupSids(const AccountIdentity& account) {
    // The primary gid comes first and duplicates from the supplementary list are skipped, so gid
    // 100 listed in both yields one SID.
    std::vector<uint32_t> gids{account.gid};
    for (uint32_t g : account.groups)
        if (std::find(gids.begin(), gids.end(), g) == gids.end()) gids.push_back(g);
    std::vector<SidParts> out;
    for (uint32_t g : gids) out.push_back(GroupSid(g));
    // The Administrators alias is appended last, only when the account passes
    // AccountIsAdministrator.
    if (AccountIsAdministrator(account)) out.push_back(AdministratorsSid());
    return out;
}

}  // namespace

HANDLE GetCurrentProcess() {
    return CURRENT_PROCESS;
}
HANDLE GetCurrentThread() {
    return CURRENT_THREAD;
}

BOOL OpenProcessToken(HANDLE process, DWORD /*access*/, HANDLE* token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    if (process != CURRENT_PROCESS) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    *token = NewHandle(std::make_unique<TokenObject>(CurrentAccountIdentity()));
    return TRUE_;
}

BOOL OpenThreadToken(HANDLE thread, DWORD /*access*/, BOOL /*open_as_self*/, HANDLE* token) {
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    // The current thread is reported as having no token of its own, while any other handle is
    // invalid; the call never succeeds.
    SetLastError(thread == CURRENT_THREAD ? ERROR_NO_TOKEN : ERROR_INVALID_HANDLE);
    return FALSE_;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* info, DWORD length,
                         DWORD* return_length) {
    auto* object = HandleAs<TokenObject>(token);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    std::vector<SidParts> sids;
    size_t header = 0;
    if (kind == TokenUser) {
        sids.push_back(UserSid(object->account().uid));
        header = sizeof(TOKEN_USER);
    } else if (kind == TokenGroups) {
        sids = GroupSids(object->account());
        // The header holds the group count plus one SID_AND_ATTRIBUTES entry per group; the SID
        // bytes follow it in the same buffer.
        header = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    // Each SID starts on an 8-byte boundary after the header; with two groups of 16-byte SIDs the
    // offsets are AlignUp(header, 8) and that plus 16.
    size_t needed = AlignUp(header, 8);
    std::vector<size_t> offsets;
    for (const auto& sid : sids) {
        offsets.push_back(needed);
        needed = AlignUp(needed + SidSize(static_cast<BYTE>(sid.subs.size())), 8);
    }
    // The required size is reported before the buffer check, so callers can call once with no
    // buffer, allocate, and call again.
    if (return_length) *return_length = static_cast<DWORD>(needed);
    if (!info || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE_;
    }
    auto* base = static_cast<BYTE*>(info);
    // Zeroing first clears the alignment padding between the header and the SIDs.
    std::memset(base, 0, needed);
    for (size_t i = 0; i < sids.size(); ++i)
        WriteSid(base + offsets[i], sids[i].authority, sids[i].subs);
    if (kind == TokenUser) {
        auto* user = static_cast<TOKEN_USER*>(info);
        // The pointers reference SIDs inside the caller's own buffer, so they stay valid only as
        // long as that buffer does.
        user->User.Sid = base + offsets[0];
        user->User.Attributes = 0;
    } else {
        auto* groups = static_cast<TOKEN_GROUPS*>(info);
        groups->GroupCount = static_cast<DWORD>(sids.size());
        for (size_t i = 0; i < sids.size(); ++i) {
            groups->Groups[i].Sid = base + offsets[i];
            groups->Groups[i].Attributes = SE_GROUP_ENABLED;
        }
    }
    return TRUE_;
}

BOOL LookupAccountSidA(const char* system, PSID sid, char* name, DWORD* name_len, char* domain,
                       DWORD* domain_len, SID_NAME_USE* use) {
    // Only the local system is served; any non-empty machine name is reported as unmapped.
    if (system && *system) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE_;
    }
    if (!IsValidSid(sid) || !name_len || !domain_len) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE_;
    }
    const auto* b = static_cast<const BYTE*>(sid);
    BYTE count = b[1];
    auto sub = [&](DWORD i) { return *GetSidSubAuthority(sid, i); };
    std::string account, domain_name;
    SID_NAME_USE kind = SidTypeUser;
    if (SameAuthority(b + 2, SECURITY_UNIX_AUTHORITY) && count == 2 &&
        sub(0) == SECURITY_UNIX_USER_RID) {
        // An account without a passwd entry (a container's arbitrary uid) is named by number.
        uint32_t uid = sub(1);
        // getpwuid_r needs caller storage for the strings it returns; the lookup falls back to the
        // number on error or a missing entry.
        std::vector<char> buffer(16384);
        passwd pw{}, *found = nullptr;
        account = (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
                      ? found->pw_name
                      : std::to_string(uid);
        domain_name = "Unix User";
    } else if (SameAuthority(b + 2, SECURITY_UNIX_AUTHORITY) && count == 2 &&
               sub(0) == SECURITY_UNIX_GROUP_RID) {
        uint32_t gid = sub(1);
        std::vector<char> buffer(16384);
        group gr{}, *found = nullptr;
        // Same pattern as the user branch: an unknown gid becomes its decimal string under the
        // "Unix Group" domain.
        account = (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
                      ? found->gr_name
                      : std::to_string(gid);
        domain_name = "Unix Group";
        kind = SidTypeGroup;
    } else if (SameAuthority(b + 2, SECURITY_NT_AUTHORITY) && count == 2 &&
               sub(0) == SECURITY_BUILTIN_DOMAIN_RID && sub(1) == DOMAIN_ALIAS_RID_ADMINS) {
        account = "Administrators";
        domain_name = "BUILTIN";
        kind = SidTypeAlias;
    } else {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE_;
    }
    // On a short or missing buffer both lengths are set to the full size including the terminator,
    // even if only one buffer was too small.
    if (!name || !domain || *name_len < account.size() + 1 ||
        *domain_len < domain_name.size() + 1) {
        *name_len = static_cast<DWORD>(account.size() + 1);
        *domain_len = static_cast<DWORD>(domain_name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE_;
    }
    // On success the lengths are rewritten to exclude the terminator, unlike the failure path
    // above.
    std::memcpy(name, account.c_str(), account.size() + 1);
    std::memcpy(domain, domain_name.c_str(), domain_name.size() + 1);
    *name_len = static_cast<DWORD>(account.size());
    *domain_len = static_cast<DWORD>(domain_name.size());
    if (use) *use = kind;
    return TRUE_;
}

// ---- Rights -----------------------------------------------------------------------------

AccountIdentity CurrentAccountIdentity() {
    {
        std::lock_guard lock(g_mutex);
        // An installed override wins; otherwise the identity is rebuilt from the process on every
        // call.
        if (g_account) return *g_account;
    }
    AccountIdentity account;
    account.uid = ::geteuid();
    account.gid = ::getegid();
    // The first call with zero size only counts the supplementary groups; the second fills the
    // vector, and a failure there returns -1 so the loop adds nothing.
    int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        n = ::getgroups(n, groups.data());
        for (int i = 0; i < n; ++i) account.groups.push_back(groups[static_cast<size_t>(i)]);
    }
    return account;
}

void SetAccountIdentity(std::optional<AccountIdentity> identity) {
    std::lock_guard lock(g_mutex);
    g_account = std::move(identity);
}

void SetDiskRightsProbe(DiskRightsProbe probe) {
    std::lock_guard lock(g_mutex);
    g_probe = std::move(probe);
}

bool AccountMayRead(const AccountIdentity& account, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // Root reads anything that exists; a missing path is unreadable even for root because stat
    // runs first.
    if (account.uid == 0) return true;
    // As in the kernel's check, an owner is judged only by the owner bit and never falls through
    // to the group or other bits.
    if (st.st_uid == account.uid) return (st.st_mode & S_IRUSR) != 0;
    bool member =
        st.st_gid == account.gid ||
        std::find(account.groups.begin(), account.groups.end(), st.st_gid) != account.groups.end();
    // Membership counts the primary gid as well as supplementary groups.
    if (member) return (st.st_mode & S_IRGRP) != 0;
    return (st.st_mode & S_IROTH) != 0;
}

bool HostBlockDevicesReadable(const AccountIdentity& account) {
    DIR* dir = ::opendir("/sys/block");
    // Without /sys/block there is nothing to test, so the account is treated as able to read every
    // device.
    if (!dir) return true;
    bool all = true;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // RAM-backed devices are skipped because they do not represent host disks.
        if (name == "." || name == ".." || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0)
            continue;
        // Devices without a medium (an unattached loop device, an empty drive) show nothing.
        std::ifstream size_file("/sys/block/" + name + "/size");
        uint64_t sectors = 0;
        // A size file that is missing, unreadable or zero means no medium, so the device is
        // ignored.
        if (!(size_file >> sectors) || sectors == 0) continue;
        std::string node = "/dev/" + name;
        struct stat st {};
        // A block device with no node under /dev is ignored rather than counted as unreadable.
        if (::stat(node.c_str(), &st) != 0) continue;
        if (!AccountMayRead(account, node)) {
            all = false;
            // One unreadable device decides the result, so the scan stops early.
            break;
        }
    }
    ::closedir(dir);
    return all;
}

DiskRightsProbe ProbeForPaths(std::vector<std::string> paths) {
    // The paths are moved into the closure, so the probe keeps its own copy; an empty list makes
    // it return true for any account.
    return [paths = std::move(paths)](const AccountIdentity& account) {
        return std::all_of(paths.begin(), paths.end(),
                           [&](const std::string& path) { return AccountMayRead(account, path); });
    };
}

bool AccountIsAdministrator(const AccountIdentity& account) {
    if (account.uid == 0) return true;
    DiskRightsProbe probe;
    {
        std::lock_guard lock(g_mutex);
        // The probe is copied and called outside the lock, so a probe that calls back into a
        // setter here does not deadlock on the non-recursive mutex.
        probe = g_probe;
    }
    return probe ? probe(account) : HostBlockDevicesReadable(account);
}

// ---- Debugger output --------------------------------------------------------------------

void OutputDebugStringA(const char* text) {
    if (!text) return;
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(g_mutex);
        sink = g_debug_sink;
    }
    if (sink) {
        // The sink runs outside the lock for the same reason as the disk probe; without a sink,
        // text goes to stderr only when FERROMAX_DEBUG is non-empty and is otherwise dropped.
        sink(text);
    } else if (const char* env = std::getenv("FERROMAX_DEBUG"); env && *env) {
        std::fputs(text, stderr);
    }
}

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(g_mutex);
    g_debug_sink = std::move(sink);
}

// ---- Folders and language ---------------------------------------------------------------

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    // readlink does not null-terminate, so the length it returns builds the string; one byte is
    // held back from the buffer.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/usr/bin/app" gives "/usr/bin", while "/app" gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
    // getcwd with a null buffer allocates a string of the needed size, which the unique_ptr
    // releases with free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    size_t length = std::strlen(cwd.get());
    // Too small a buffer gets the size including the terminator; success returns the length
    // without it.
    if (!buffer || size < length + 1) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, cwd.get(), length + 1);
    return static_cast<DWORD>(length);
}

DWORD GetWindowsDirectoryA(char* buffer, DWORD size) {
    std::string folder;
    // Lookup order is FERROMAX_WINDOWS_DIR, then an absolute XDG_CONFIG_HOME, then HOME; if none
    // is set the folder stays empty and the call fails.
    if (const char* env = std::getenv("FERROMAX_WINDOWS_DIR"); env && *env)
        folder = env;
    else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        folder = std::string(xdg) + "/ferromax/windows";
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config/ferromax/windows";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes are trimmed first, keeping a lone "/", so the returned path never ends in a
    // slash.
    std::error_code error;
    // create_directories returns false without an error when the folder already exists, which
    // counts as success.
    if (folder.empty() || (!std::filesystem::create_directories(folder, error) && error)) {
        SetLastError(folder.empty() ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error.value()));
        return 0;
    }
    // Same size contract as GetCurrentDirectoryA: needed size with terminator on shortfall, length
    // without it on success.
    if (!buffer || size < folder.size() + 1) return static_cast<DWORD>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<DWORD>(folder.size());
}

WORD GetSystemDefaultLangID() {
    const char* value = nullptr;
    // Variables are checked in the order the C library gives them precedence, and the first
    // non-empty one wins.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return 0x0409;
    std::string locale = Lower(value);
    // The language part ends at the first '_', '.' or '@', so "de_DE.UTF-8" gives "de" and returns
    // 0x0407.
    std::string language = locale.substr(0, locale.find_first_of("_.@"));
    struct Entry {
        const char* code;
        WORD id;
    };
    static const Entry table[] = {
        {"en", 0x0409}, {"ko", 0x0412}, {"de", 0x0407}, {"fr", 0x040C}, {"ja", 0x0411},
        {"zh", 0x0804}, {"es", 0x0C0A}, {"it", 0x0410}, {"pt", 0x0416}, {"ru", 0x0419},
        {"nl", 0x0413}, {"pl", 0x0415}, {"sv", 0x041D}, {"cs", 0x0405}, {"tr", 0x041F},
    };
    for (const Entry& e : table)
        if (language == e.code) return e.id;
    // Unknown languages, including "c" from the C locale, fall back to the same id as the "en"
    // entry.
    return 0x0409;
}

}  // namespace platform
