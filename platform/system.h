// System services beside the disks: the version the layer reports, accounts (access tokens
// and SIDs), the debugger output, the current and program folders and the default
// language.
//
// Version. Linux reports the NT family (Windows XP, 5.1, workstation) unless told
// otherwise: SetPlatformByName (the programs' --platform option), else the
// FERROMAX_PLATFORM environment variable (win95, win98, me, nt4, 2000, xp, later), else the
// default. Tests may inject any version record with SetVersionIdentity.
//
// Accounts. The process user is S-1-22-1-<uid>, its groups S-1-22-2-<gid> (the well-known
// Unix mapping). The built-in Administrators group S-1-5-32-544 is in the token when the
// account may read the disks the program will show: always for root, otherwise when the disk
// rights probe says so. The default probe asks that every block device of the host be
// readable by the account (owner, group or other bits); the machine model installs its own
// probe, so that a machine made only of image files the user can read needs no rights.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_types.h"

namespace platform {

// ---- Version ----------------------------------------------------------------------------

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

// The basic version record (148 bytes).
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
// The extended record (156 bytes).
struct OSVERSIONINFOEXA : OSVERSIONINFOA {
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// Fills the record whose dwOSVersionInfoSize says which it is (148 or 156 bytes); FALSE_
// with ERROR_INVALID_PARAMETER for another size or an extended record the reported system
// does not know.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// Major version in the low byte, minor in the next, build above; bit 31 set for the
// Windows 9x family.
DWORD GetVersion();

// The system the layer reports.
struct VersionIdentity {
    DWORD platform_id = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    BYTE product_type = VER_NT_WORKSTATION;  // NT family only
    WORD service_pack_major = 0;
    std::string csd_version;      // "Service Pack 6", or empty
    bool extended_record = true;  // whether GetVersionExA accepts the 156-byte record
};

enum class Personality { Win95, Win98, Me, Nt4, Win2000, Xp, Later };

// "win95", "win98", "me", "nt4", "2000", "xp", "later" (also "winme", "win2000", "winxp",
// "95", "98"), without regard to case; nullopt for another name.
std::optional<Personality> ParsePersonality(std::string_view name);
VersionIdentity IdentityOf(Personality personality);

// Makes the layer report name's system; false (and nothing changed) for an unknown name.
bool SetPlatformByName(std::string_view name);
// Makes the layer report identity (tests, the simulated 9x kernel).
void SetVersionIdentity(const VersionIdentity& identity);
// Back to FERROMAX_PLATFORM or the default.
void ResetVersionIdentity();
// What the layer reports now.
VersionIdentity CurrentVersionIdentity();
bool IsWin9xFamily();

// ---- Accounts ---------------------------------------------------------------------------

using PSID = void*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_UNIX_AUTHORITY = {{0, 0, 0, 0, 0, 22}};
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD SECURITY_UNIX_USER_RID = 1;
constexpr DWORD SECURITY_UNIX_GROUP_RID = 2;

// Makes a SID (8 + 4 × count bytes: revision, count, the six authority bytes big-endian,
// then the sub-authorities as 32-bit numbers in the machine's order); free it with FreeSid.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* sid);
PSID FreeSid(PSID sid);
// Revision 1 and at most 15 sub-authorities.
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);
SID_IDENTIFIER_AUTHORITY* GetSidIdentifierAuthority(PSID sid);
BYTE* GetSidSubAuthorityCount(PSID sid);
DWORD* GetSidSubAuthority(PSID sid, DWORD index);

struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
};
struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
};
struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
};
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };
enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup = 2, SidTypeDomain = 3, SidTypeAlias = 4 };

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_GROUP_ENABLED = 0x0004;

// Pseudo handles of the current process and thread.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

// A token of the process's account; close it with CloseHandle (platform/handle.h).
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// Threads never impersonate here: FALSE_ with ERROR_NO_TOKEN.
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, HANDLE* token);
// TokenUser or TokenGroups laid out in info (structures first, the SIDs behind them).
// When length is too small: FALSE_, ERROR_INSUFFICIENT_BUFFER and *return_length = needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* info, DWORD length,
                         DWORD* return_length);
// Account and domain names of a SID: users and groups of this host ("Unix User",
// "Unix Group") and the built-in Administrators ("BUILTIN"). Sizes count the terminating
// zero when too small (ERROR_INSUFFICIENT_BUFFER), and exclude it on success.
BOOL LookupAccountSidA(const char* system, PSID sid, char* name, DWORD* name_len, char* domain,
                       DWORD* domain_len, SID_NAME_USE* use);

// The account the tokens describe.
struct AccountIdentity {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::vector<uint32_t> groups;  // supplementary groups
};
// The process's effective account, unless an identity was injected.
AccountIdentity CurrentAccountIdentity();
void SetAccountIdentity(std::optional<AccountIdentity> identity);

// True when the account may read every disk the program will show.
using DiskRightsProbe = std::function<bool(const AccountIdentity&)>;
void SetDiskRightsProbe(DiskRightsProbe probe);  // null: back to the default probe
bool HostBlockDevicesReadable(const AccountIdentity& account);
// The probe of a machine made only of the given image files and devices (the programs'
// --no-devices with --image): the account must be able to read every one of them.
DiskRightsProbe ProbeForPaths(std::vector<std::string> paths);
// Whether the account may read the file or device at path by its owner, group and mode.
bool AccountMayRead(const AccountIdentity& account, const std::string& path);
// Whether the token of the account holds S-1-5-32-544.
bool AccountIsAdministrator(const AccountIdentity& account);

// ---- Debugger output --------------------------------------------------------------------

// Diagnostics that only a debugger sees: nothing by default, stderr when FERROMAX_DEBUG is
// set, or the sink given (tests).
void OutputDebugStringA(const char* text);
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

// ---- Folders and language ---------------------------------------------------------------

// The folder of the running program (no trailing slash).
std::string ProgramFolder();
// The current directory into buffer; the length written, or the size needed (with the zero)
// when size is too small, 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
// The Windows folder: where the suite's programs and the programs that work with them keep
// machine-wide files (the folder-protection list). On this platform it is the folder named
// by FERROMAX_WINDOWS_DIR, else $XDG_CONFIG_HOME/ferromax/windows, else
// ~/.config/ferromax/windows, beside the registry store; it is created when missing. The
// length written (without the zero), the size needed when size is too small, 0 on failure.
DWORD GetWindowsDirectoryA(char* buffer, DWORD size);
// The language of LC_ALL, LC_MESSAGES or LANG as a Windows language identifier (en 0x0409,
// ko 0x0412, de 0x0407, fr 0x040C, ja 0x0411, zh 0x0804, ...); 0x0409 when unknown.
WORD GetSystemDefaultLangID();

}  // namespace platform
