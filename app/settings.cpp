#include "app/settings.h"

#include <strings.h>

#include <cstring>

#include "toolvex/toolvex.h"

namespace app {

// Linear search by exact, case-sensitive name over the fixed table.
const SettingDef* FindSettingDef(const char* name) {
    if (!name) return nullptr;
    for (const SettingDef& setting : SETTING_DEFS)
        if (std::strcmp(setting.name, name) == 0) return &setting;
    return nullptr;
}

bool SettingValueValid(const SettingDef& setting, platform::DWORD value) {
    // Both ends are included, so DeleteLevel accepts 0 to 5 and refuses 6.
    if (value < setting.min || value > setting.max) return false;
    // The character shows in names that may be saved as files: no path separator.
    if (std::strcmp(setting.name, "DeleteFileChar") == 0 && (value == '/' || value == '\\'))
        return false;
    return true;
}

platform::DWORD ReadSetting(CToolvex& toolvex, const SettingDef& setting) {
    platform::DWORD value = 0;
    // A missing value and a failed read both give the fallback.
    if (!toolvex.DWReadRegistryValue(SETTINGS_KEY, setting.name, &value)) return setting.fallback;
    return SettingValueValid(setting, value) ? value : setting.fallback;
}

bool WriteSetting(CToolvex& toolvex, const SettingDef& setting, platform::DWORD value) {
    if (!SettingValueValid(setting, value)) return false;
    return toolvex.DWWriteRegistryValue(SETTINGS_KEY, setting.name, value) != 0;
}

void InitSettings(CToolvex& toolvex, uint32_t loaded_language) {
    for (const SettingDef& setting : SETTING_DEFS) {
        platform::DWORD value = 0;
        // A value that reads is left as it is, even when out of range; ReadSetting replaces such a
        // value with its fallback on every read.
        if (toolvex.DWReadRegistryValue(SETTINGS_KEY, setting.name, &value)) continue;
        platform::DWORD dflt = setting.default_at_start;
        // The loaded language replaces the default only when it lies in 1 to 0xFFFF; a loaded
        // language of 0 keeps the table's default.
        if (std::strcmp(setting.name, "CurrentLanguage") == 0 &&
            SettingValueValid(setting, loaded_language))
            dflt = loaded_language;
        // A write that fails changes nothing: the reads fall back to the same values.
        toolvex.DWWriteRegistryValue(SETTINGS_KEY, setting.name, dflt);
    }
}

Settings ReadSettings(CToolvex& toolvex) {
    Settings s;
    // Each dereference needs the name to be in SETTING_DEFS, because FindSettingDef returns null
    // for any other name.
    s.max_language = ReadSetting(toolvex, *FindSettingDef("MaxLanguage"));
    s.current_language = ReadSetting(toolvex, *FindSettingDef("CurrentLanguage"));
    s.file_columns = ReadSetting(toolvex, *FindSettingDef("FileProperty"));
    s.mail_columns = ReadSetting(toolvex, *FindSettingDef("MsgProperty"));
    s.basic_size = ReadSetting(toolvex, *FindSettingDef("NoFileSize"));
    s.wipe_level = ReadSetting(toolvex, *FindSettingDef("DeleteLevel"));
    // The range 0x20 to 0x7E keeps the cast to char a printable single character.
    s.replacement_char =
        std::string(1, static_cast<char>(ReadSetting(toolvex, *FindSettingDef("DeleteFileChar"))));
    return s;
}

platform::DWORD ReadProtectionStart(CToolvex& toolvex) {
    platform::DWORD value = 0;
    // An unreadable value gives 0, the same as protection off.
    if (!toolvex.DWReadRegistryValue(PROTECTION_KEY, PROTECTION_START_VALUE, &value)) return 0;
    return value;
}

bool WriteProtectionStart(CToolvex& toolvex, platform::DWORD start) {
    return toolvex.DWWriteRegistryValue(PROTECTION_KEY, PROTECTION_START_VALUE, start) != 0;
}

std::string ReadHomePage(CToolvex& toolvex) {
    // The buffer holds 256 characters and a terminator, and strnlen stops at 256 even when the
    // store wrote no terminator.
    char value[257] = {};
    if (!toolvex.CHReadRegistryValue(SETTINGS_KEY, HOME_PAGE_VALUE, value))
        return HOME_PAGE_DEFAULT;
    const std::string address(value, strnlen(value, 256));
    // Only a web address: anything else would be handed to the opener as a file or program.
    for (const char* scheme : {"http://", "https://"})
        if (address.size() > std::strlen(scheme) &&
            strncasecmp(address.c_str(), scheme, std::strlen(scheme)) == 0)
            return address;
    return HOME_PAGE_DEFAULT;
}

// Only exact widths match, so 1024 or 1366 fall to class 3.
int ScreenSizeClass(int width) {
    switch (width) {
        case 640:
            return 1;
        case 800:
            return 2;
        case 1280:
            return 4;
        case 1600:
            return 5;
        default:
            return 3;
    }
}

}  // namespace app
