// The program's persistent settings: REG_DWORD values under HKEY_LOCAL_MACHINE, read and
// written through CToolvex, with a default written at the first start and a fallback for a
// value that cannot be read or is out of its range.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32_types.h"

class CToolvex;

namespace app {

inline constexpr char SETTINGS_KEY[] = "SOFTWARE\\Ferromax\\Ferromax_Professional";
inline constexpr char PROTECTION_KEY[] = "SOFTWARE\\Ferromax\\Guardena";
inline constexpr char RAMDISK_KEY[] = "SOFTWARE\\Ferromax\\Mirabyte";

// One value of the settings key.
struct SettingDef {
    const char* name;
    platform::DWORD default_at_start;  // written when the value is missing at start
    platform::DWORD fallback;          // used when a read fails or the value is out of range
    platform::DWORD min;               // accepted range, both ends included
    platform::DWORD max;
};

// In the order InitSettings visits them. "CurrentLanguage" is written at start as the
// language of the loaded library, not the default_at_start column.
inline constexpr SettingDef SETTING_DEFS[] = {
    {"CurrentLanguage", 0x0409, 1033, 1, 0xFFFF},
    {"MaxLanguage", 2, 1, 1, 0xFFFF},
    {"FileProperty", 0x7F, 0x7F, 0, 0x7F},             // file-list columns, bits 0-6
    {"MsgProperty", 0x1F, 0x1F, 0, 0x1F},              // mail-list columns, bits 0-4
    {"NoFileSize", 0x100000, 0x100000, 1, 999999999},  // the basic set-up size in bytes
    {"DeleteFileChar", 64, 64, 0x20, 0x7E},  // replacement of a deleted name's first character
    {"DeleteLevel", 3, 3, 0, 5},             // wipe level
};
inline constexpr char PROTECTION_START_VALUE[] = "Start";

// The definition of a value by name (case as above); null for another name.
const SettingDef* FindSettingDef(const char* name);

// Whether value is acceptable for the setting (range, and for the replacement character a
// printable character that can stand in a file name: not '/' nor '\\').
bool SettingValueValid(const SettingDef& setting, platform::DWORD value);

// The document's copies of the settings.
struct Settings {
    uint32_t current_language = 1033;
    uint32_t max_language = 1;
    uint32_t file_columns = 0x7F;
    uint32_t mail_columns = 0x1F;
    uint32_t basic_size = 0x100000;
    uint32_t wipe_level = 3;
    std::string replacement_char = "@";  // one character
};

// Writes the default of every missing (or unreadable) value; the language default is
// loaded_language.
void InitSettings(CToolvex& toolvex, uint32_t loaded_language);

// Reads every value, with the fallbacks for values that fail to read or are out of range.
Settings ReadSettings(CToolvex& toolvex);

// One value, with its fallback.
platform::DWORD ReadSetting(CToolvex& toolvex, const SettingDef& setting);

// Writes one value; false for a value out of its range (nothing written) or a store that
// refused it.
bool WriteSetting(CToolvex& toolvex, const SettingDef& setting, platform::DWORD value);

// "Start" of the folder-protection key: 1 when protection runs, 0 otherwise or unreadable.
platform::DWORD ReadProtectionStart(CToolvex& toolvex);
bool WriteProtectionStart(CToolvex& toolvex, platform::DWORD start);

// The product's web address: the REG_SZ value "HomePage" of the settings key when it holds
// an http:// or https:// address, else HOME_PAGE_DEFAULT.
inline constexpr char HOME_PAGE_VALUE[] = "HomePage";
inline constexpr char HOME_PAGE_DEFAULT[] = "https://ferromax.example/";
std::string ReadHomePage(CToolvex& toolvex);

// The screen-size class of a screen width: 640 → 1, 800 → 2, 1280 → 4, 1600 → 5, else 3.
int ScreenSizeClass(int width);

}  // namespace app
