#include "toolvex/toolvex.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/system.h"

using namespace platform;

FERROMAX_DEFINE_DLL_VERSION()

namespace {

constexpr const char* MY_COMPUTER_CLASSES_KEY =
    "Software\\Classes\\CLSID\\{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const char* MY_COMPUTER_EXPLORER_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID\\"
    "{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const char* PRODUCT_OPTIONS_KEY = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";

// Closes a registry key when it leaves scope.
class KeyCloser {
  public:
    explicit KeyCloser(HKEY key) : m_key(key) {}
    ~KeyCloser() { RegCloseKey(m_key); }
    KeyCloser(const KeyCloser&) = delete;
    KeyCloser& operator=(const KeyCloser&) = delete;

  private:
    HKEY m_key;
};

// Opens (creating when missing) a key of HKEY_LOCAL_MACHINE for values to be written.
bool OpenForWrite(const char* sub_key, HKEY* key) {
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub_key, 0, KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY,
                      key) == ERROR_SUCCESS)
        return true;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY, nullptr, key,
                           nullptr) == ERROR_SUCCESS;
}

const BYTE* Bytes(const ITEMIDLIST* list) {
    return reinterpret_cast<const BYTE*>(list);
}

}  // namespace

CToolvex::CToolvex() : m_malloc(nullptr), m_context_menu(nullptr) {}

// The object holds a reference on the last context menu, so that a copy never keeps a
// menu that another copy has let go of.
CToolvex::~CToolvex() {
    if (m_context_menu) m_context_menu->Release();
}

CToolvex::CToolvex(const CToolvex& source)
    : m_malloc(source.m_malloc), m_context_menu(source.m_context_menu) {
    if (m_context_menu) m_context_menu->AddRef();
}

CToolvex& CToolvex::operator=(const CToolvex& source) {
    if (source.m_context_menu) source.m_context_menu->AddRef();
    if (m_context_menu) m_context_menu->Release();
    m_malloc = source.m_malloc;
    m_context_menu = source.m_context_menu;
    return *this;
}

// ---- Registry ---------------------------------------------------------------------------

int CToolvex::CHReadRegistryValue(const char* subKey, const char* name, char* out) {
    return CHReadRegistryValueEx(HKEY_LOCAL_MACHINE, subKey, name, out);
}

int CToolvex::CHReadRegistryValueEx(HKEY root, const char* subKey, const char* name, char* out) {
    if (!out) return 0;
    HKEY key = 0;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    KeyCloser closer(key);
    // Read into a scratch buffer first, so that a value that does not fit leaves out as it
    // was, and a string stored without its zero still comes out terminated.
    BYTE buffer[VALUE_BUFFER];
    DWORD type = 0, size = sizeof(buffer);
    if (RegQueryValueExA(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS) return 0;
    if (type == REG_SZ && (size == 0 || buffer[size - 1] != 0)) {
        if (size >= sizeof(buffer)) return 0;
        buffer[size++] = 0;
    }
    std::memcpy(out, buffer, size);
    return 1;
}

int CToolvex::CHWriteRegistryValue(const char* subKey, const char* name, const char* data) {
    if (!data) return 0;
    HKEY key = 0;
    if (!OpenForWrite(subKey, &key)) return 0;
    KeyCloser closer(key);
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                          static_cast<DWORD>(std::strlen(data) + 1)) == ERROR_SUCCESS
               ? 1
               : 0;
}

int CToolvex::DWReadRegistryValue(const char* subKey, const char* name, DWORD* out) {
    if (!out) return 0;
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    KeyCloser closer(key);
    // A value of another type is no number: it reads as missing rather than as the first
    // four bytes of a text.
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
        *out = 0;
        return 0;
    }
    *out = value;
    return 1;
}

int CToolvex::DWWriteRegistryValue(const char* subKey, const char* name, DWORD value) {
    HKEY key = 0;
    if (!OpenForWrite(subKey, &key)) return 0;
    KeyCloser closer(key);
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS
               ? 1
               : 0;
}

int CToolvex::DeleteRegistryValue(const char* subKey, const char* name) {
    HKEY key = 0;
    LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | KEY_WRITE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return 1;
    if (rc != ERROR_SUCCESS) return 0;
    KeyCloser closer(key);
    rc = RegDeleteValueA(key, name);
    return (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) ? 1 : 0;
}

// ---- Version ----------------------------------------------------------------------------

int CToolvex::GetSystemVersion(int* version, int* server) {
    if (!version || !server) return 0;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    bool extended = GetVersionExA(&info) != FALSE_;
    if (!extended) {
        info = OSVERSIONINFOEXA{};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(&info)) {
            *version = 0;
            return 0;
        }
    }
    DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32_WINDOWS:
            *version = (major > 4 || (major == 4 && minor > 0)) ? 1 : 0;
            *server = 0;
            break;
        case VER_PLATFORM_WIN32_NT:
            if (major <= 4)
                *version = 3;
            else if (major == 5 && minor == 0)
                *version = 4;
            else if (major == 5 && minor == 1)
                *version = 5;
            else
                *version = 0;
            if (extended) {
                *server = info.wProductType != VER_NT_WORKSTATION ? 1 : 0;
            } else {
                char product[VALUE_BUFFER] = {};
                CHReadRegistryValue(PRODUCT_OPTIONS_KEY, "ProductType", product);
                for (char* p = product; *p; ++p)
                    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
                *server = std::strcmp(product, "WINNT") != 0 ? 1 : 0;
            }
            break;
        default:
            *version = 0;
            *server = 0;
            break;
    }
    return 1;
}

DWORD CToolvex::GetDllVersion(const char* dll) {
    HMODULE module = LoadLibraryA(dll);
    if (!module) return 0;
    DWORD result = 0;
    auto proc = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
    if (proc) {
        DLLVERSIONINFO info{};
        info.cbSize = sizeof(info);
        if (SUCCEEDED(proc(&info)))
            result = (info.dwMajorVersion << 16) + (info.dwMinorVersion & 0xFFFF);
    }
    FreeLibrary(module);
    return result;
}

int CToolvex::GetMyComputerString(char* out) {
    int version = 0, server = 0;
    GetSystemVersion(&version, &server);
    const char* key =
        version >= 3 && version <= 5 ? MY_COMPUTER_EXPLORER_KEY : MY_COMPUTER_CLASSES_KEY;
    return CHReadRegistryValueEx(HKEY_CURRENT_USER, key, "", out);
}

// ---- Accounts ---------------------------------------------------------------------------

int CToolvex::GetTextualSid(void* sid, char* out, DWORD* len) {
    if (!IsValidSid(sid) || !len) return 0;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    DWORD count = *GetSidSubAuthorityCount(sid);
    DWORD needed = 28 + 12 * count;
    if (*len < needed || !out) {
        *len = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // needed bounds the longest text: "S-1-" + 14 authority characters + 11 per
    // sub-authority, with room to spare.
    int n = std::snprintf(out, *len, "S-%lu-", static_cast<unsigned long>(SID_REVISION));
    const BYTE* v = authority->Value;
    if (v[0] != 0 || v[1] != 0) {
        n += std::snprintf(out + n, *len - n, "0x%02hx%02hx%02hx%02hx%02hx%02hx",
                           static_cast<unsigned short>(v[0]), static_cast<unsigned short>(v[1]),
                           static_cast<unsigned short>(v[2]), static_cast<unsigned short>(v[3]),
                           static_cast<unsigned short>(v[4]), static_cast<unsigned short>(v[5]));
    } else {
        unsigned long value =
            static_cast<unsigned long>(v[5]) + (static_cast<unsigned long>(v[4]) << 8) +
            (static_cast<unsigned long>(v[3]) << 16) + (static_cast<unsigned long>(v[2]) << 24);
        n += std::snprintf(out + n, *len - n, "%lu", value);
    }
    for (DWORD i = 0; i < count; ++i)
        n += std::snprintf(out + n, *len - n, "-%lu",
                           static_cast<unsigned long>(*GetSidSubAuthority(sid, i)));
    *len = static_cast<DWORD>(n);
    return 1;
}

int CToolvex::GetCurrentSidAndName(char* sidText, char* name, DWORD* nameLen, char* domain,
                                   DWORD* domainLen) {
    HANDLE token = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        OutputDebugStringA("OpenProcessToken fail\n");
        return 0;
    }
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()),
                             &needed)) {
        OutputDebugStringA("GetTokenInformation fail\n");
        CloseHandle(token);
        return 0;
    }
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    SID_NAME_USE use = SidTypeUser;
    if (!LookupAccountSidA(nullptr, sid, name, nameLen, domain, domainLen, &use)) {
        OutputDebugStringA("LookupAccountSid fail\n");
        return 0;
    }
    DWORD text_len = SID_TEXT_BUFFER;
    if (!GetTextualSid(sid, sidText, &text_len)) {
        OutputDebugStringA("GetTextualSid fail \n");
        return 0;
    }
    return 1;
}

int CToolvex::IsAdmin() {
    HANDLE token = 0;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE_, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN) return 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    }
    // Start with the classic 1024 bytes and grow when the account has many groups.
    std::vector<BYTE> buffer(1024);
    DWORD needed = 0;
    BOOL ok = GetTokenInformation(token, TokenGroups, buffer.data(),
                                  static_cast<DWORD>(buffer.size()), &needed);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
        buffer.resize(needed);
        ok = GetTokenInformation(token, TokenGroups, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &needed);
    }
    CloseHandle(token);
    if (!ok) return 0;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return 0;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    int found = 0;
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
        if (EqualSid(groups->Groups[i].Sid, admins)) found = 1;
    FreeSid(admins);
    return found;
}

// ---- Item-id lists ----------------------------------------------------------------------

unsigned int CToolvex::Pidl_GetSize(const ITEMIDLIST* list) {
    if (!list) return 0;
    const BYTE* p = Bytes(list);
    unsigned int size = 0;
    for (WORD cb = ItemIdLength(p); cb != 0; cb = ItemIdLength(p)) {
        size += cb;
        p += cb;
    }
    return size + 2;
}

ITEMIDLIST* CToolvex::Pidl_GetNextItem(const ITEMIDLIST* list) {
    if (!list) return nullptr;
    return reinterpret_cast<ITEMIDLIST*>(const_cast<BYTE*>(Bytes(list)) + ItemIdLength(list));
}

ITEMIDLIST* CToolvex::Pidl_Create(unsigned int size) {
    // The allocator is fetched here when Property has not fetched it yet.
    if (!m_malloc && FAILED(SHGetMalloc(&m_malloc))) return nullptr;
    void* block = m_malloc->Alloc(size);
    if (!block) return nullptr;
    std::memset(block, 0, size);
    return static_cast<ITEMIDLIST*>(block);
}

void CToolvex::Pidl_Free(ITEMIDLIST* list) {
    if (!list) return;
    if (!m_malloc && FAILED(SHGetMalloc(&m_malloc))) return;
    m_malloc->Free(list);
}

ITEMIDLIST* CToolvex::Pidl_Copy(const ITEMIDLIST* /*a*/) {
    return nullptr;
}

ITEMIDLIST* CToolvex::Pidl_Concatenate(const ITEMIDLIST* a, const ITEMIDLIST* b) {
    unsigned int size_a = a ? Pidl_GetSize(a) - 2 : 0;
    unsigned int size_b = b ? Pidl_GetSize(b) : 2;
    ITEMIDLIST* list = Pidl_Create(size_a + size_b);
    if (!list) return nullptr;
    auto* out = reinterpret_cast<BYTE*>(list);
    if (size_a) std::memcpy(out, Bytes(a), size_a);
    // Without b the zeroed terminator of the new block ends the list.
    if (b) std::memcpy(out + size_a, Bytes(b), size_b);
    return list;
}

// ---- Properties -------------------------------------------------------------------------

int CToolvex::Property(const char* path) {
    if (!path || std::strlen(path) < 2) return 0;
    if (FAILED(SHGetMalloc(&m_malloc))) return 0;
    // A host path has no drive letter in front: the file manager is asked directly.
    if (path[0] == '/') return ShowProperties(path) ? 1 : 0;

    std::string root = std::string(path, 2) + "\\";
    SHFILEINFOA info{};
    if (!SHGetFileInfoA(root.c_str(), 0, &info, sizeof(info), SHGFI_DISPLAYNAME)) return 0;
    std::string display_path = std::string(info.szDisplayName) + (path + 2);

    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop))) return 0;
    ITEMIDLIST* computer = nullptr;
    int found = 0;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer))) {
        IShellFolder* computer_folder = nullptr;
        if (SUCCEEDED(desktop->BindToObject(computer, &computer_folder))) {
            found = EnumObjects(computer_folder, computer, display_path);
            computer_folder->Release();
        }
        Pidl_Free(computer);
    }
    desktop->Release();
    return found;
}

int CToolvex::EnumObjects(IShellFolder* folder, ITEMIDLIST* parent, std::string path) {
    if (!folder) return 0;
    size_t slash = path.find('\\');
    std::string first = path.substr(0, slash);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    bool last = slash == std::string::npos || rest.empty();

    IEnumIDList* items = nullptr;
    if (FAILED(folder->EnumObjects(
            nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items)) ||
        !items)
        return 0;
    int found = 0;
    ITEMIDLIST* item = nullptr;
    ULONG fetched = 0;
    while (!found && items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        ITEMIDLIST* full = Pidl_Concatenate(parent, item);
        SHFILEINFOA info{};
        if (full &&
            SHGetFileInfoA(reinterpret_cast<const char*>(full), 0, &info, sizeof(info),
                           SHGFI_PIDL | SHGFI_DISPLAYNAME) &&
            strcasecmp(info.szDisplayName, first.c_str()) == 0) {
            if (last) {
                found = PropertyShow(folder, item);
            } else {
                IShellFolder* sub = nullptr;
                if (SUCCEEDED(folder->BindToObject(item, &sub))) {
                    found = EnumObjects(sub, full, rest);
                    sub->Release();
                }
            }
            // A name matched: the walk ends here whether or not the rest was found.
            if (!found) {
                Pidl_Free(full);
                Pidl_Free(item);
                break;
            }
        }
        Pidl_Free(full);
        Pidl_Free(item);
    }
    items->Release();
    return found;
}

int CToolvex::PropertyShow(IShellFolder* folder, const ITEMIDLIST* item) {
    IShellFolder* desktop = nullptr;
    if (!folder) {
        if (FAILED(SHGetDesktopFolder(&desktop))) return 0;
        folder = desktop;
    }
    IContextMenu2* menu = nullptr;
    HRESULT hr = folder->GetUIObjectOf(nullptr, 1, &item, &menu);
    if (desktop) desktop->Release();
    if (FAILED(hr) || !menu) return 0;
    HMENU popup = CreatePopupMenu();
    int result = 0;
    if (popup && SUCCEEDED(menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_EXPLORE))) {
        if (m_context_menu) m_context_menu->Release();
        m_context_menu = menu;
        m_context_menu->AddRef();
        CMINVOKECOMMANDINFO invoke{};
        invoke.cbSize = sizeof(invoke);
        invoke.hwnd = nullptr;
        invoke.lpVerb = MAKEINTRESOURCEA(CMD_OFFSET_PROPERTIES);
        invoke.nShow = SW_SHOWNORMAL;
        result = SUCCEEDED(menu->InvokeCommand(&invoke)) ? 1 : 0;
    }
    if (popup) DestroyMenu(popup);
    menu->Release();
    return result;
}
