// CToolvex: the shared helper library of the recovery program and the tray program.
//
// Registry values under HKEY_LOCAL_MACHINE, the operating-system version, the
// administrator test, the current account's SID and names, module versions, the user's
// name for My Computer and the shell's Properties sheet of a path. Every member returns 1
// for success and 0 for failure unless said otherwise, and none throws. Diagnostics of the
// account functions go to the debugger output only.
//
// Numbers stored in the registry are 32 bits wide; the DWORD members take platform::DWORD
// (32 bits) where the classic declaration said unsigned long.
#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/win32_types.h"

#define TOOLVEX_API __attribute__((visibility("default")))

class TOOLVEX_API CToolvex {
  public:
    // The most bytes a string value read fills, its terminating zero included.
    static constexpr platform::DWORD VALUE_BUFFER = 256;
    // The size of the SID text buffer of GetCurrentSidAndName.
    static constexpr platform::DWORD SID_TEXT_BUFFER = 256;

    CToolvex();
    // Lets go of the last context menu the object holds.
    ~CToolvex();
    CToolvex(const CToolvex& source);
    // Copies both interface pointers (sharing the context menu).
    CToolvex& operator=(const CToolvex& source);

    // Reads value name of key subKey under HKEY_LOCAL_MACHINE into out (at most 256 bytes,
    // bytes as stored; a string value always ends in a zero). 0 when the key or value
    // cannot be read; out is then untouched.
    int CHReadRegistryValue(const char* subKey, const char* name, char* out);
    // The same under root.
    int CHReadRegistryValueEx(platform::HKEY root, const char* subKey, const char* name, char* out);
    // Stores data as a REG_SZ value (with its terminating zero), creating the key when it
    // is missing. 1 when stored, 0 when the store refused it.
    int CHWriteRegistryValue(const char* subKey, const char* name, const char* data);
    // Reads a REG_DWORD value into *out; 1 on success. When the key opens but the value is
    // missing or not a REG_DWORD, *out = 0 and 0 is returned; when the key does not open,
    // *out is untouched and 0 is returned.
    int DWReadRegistryValue(const char* subKey, const char* name, platform::DWORD* out);
    // Stores a REG_DWORD value, creating the key when it is missing; 1 when stored.
    int DWWriteRegistryValue(const char* subKey, const char* name, platform::DWORD value);
    // Deletes the value; 1 when it is gone afterwards (also when it was never there), 0 when
    // the store failed.
    int DeleteRegistryValue(const char* subKey, const char* name);

    // The process account's SID as text (sidText holds 256 bytes), account name and domain
    // (in/out lengths as LookupAccountSidA has them).
    int GetCurrentSidAndName(char* sidText, char* name, platform::DWORD* nameLen, char* domain,
                             platform::DWORD* domainLen);
    // major × 0x10000 + minor of the module's DllGetVersion; 0 when the module or the entry
    // is missing or the call fails.
    platform::DWORD GetDllVersion(const char* dll);
    // The user's name for My Computer (the default value of its CLSID key under
    // HKEY_CURRENT_USER) into out (256 bytes).
    int GetMyComputerString(char* out);
    // *version: 0 Windows 95, 1 Windows 98 or ME, 3 NT 4, 4 Windows 2000, 5 XP, 0 a later NT
    // (and any other platform); *server: 1 for an NT server product. 0 when the version
    // cannot be learnt (then *version = 0).
    int GetSystemVersion(int* version, int* server);
    // The SID as "S-1-<authority>-<sub>-..."; *len is the buffer size in, the characters
    // written (without the zero) out. Too small: *len = the size needed, last error
    // ERROR_INSUFFICIENT_BUFFER, 0.
    int GetTextualSid(void* sid, char* out, platform::DWORD* len);
    // 1 when the caller's token holds the built-in Administrators group (S-1-5-32-544).
    int IsAdmin();
    // Opens the shell's Properties sheet of an absolute path ("X:\\folder\\file" of a drive,
    // or a host path).
    int Property(const char* path);

  protected:
    // Walks folder (whose absolute list is parent) along path's backslash-separated display
    // names, case-insensitively; shows the Properties of the last one. 1 when found.
    int EnumObjects(platform::IShellFolder* folder, platform::ITEMIDLIST* parent, std::string path);
    // a's items followed by b's (a missing list counts as empty); null when allocation fails.
    platform::ITEMIDLIST* Pidl_Concatenate(const platform::ITEMIDLIST* a,
                                           const platform::ITEMIDLIST* b);
    // Makes no copy: null.
    platform::ITEMIDLIST* Pidl_Copy(const platform::ITEMIDLIST* a);
    // size zeroed bytes from the shell allocator; null when allocation fails.
    platform::ITEMIDLIST* Pidl_Create(unsigned int size);
    void Pidl_Free(platform::ITEMIDLIST* list);
    // The item behind the first; null for null.
    platform::ITEMIDLIST* Pidl_GetNextItem(const platform::ITEMIDLIST* list);
    // Sum of the item lengths plus 2 for the terminator; 0 for null.
    unsigned int Pidl_GetSize(const platform::ITEMIDLIST* list);
    // Invokes the Properties command of item's context menu (folder null: the desktop).
    int PropertyShow(platform::IShellFolder* folder, const platform::ITEMIDLIST* item);

  private:
    platform::IMalloc* m_malloc;
    platform::IContextMenu2* m_context_menu;
};
