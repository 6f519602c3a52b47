#include "app/settings.h"

#include <cstring>

#include "toolvex/toolvex.h"

namespace app {

const SettingSpec* FindSettingSpec(const char* name) {
    if (!name) return nullptr;
    for (const SettingSpec& spec : SETTING_SPECS)
        if (std::strcmp(spec.name, name) == 0) return &spec;
    return nullptr;
}

bool SettingValueValid(const SettingSpec& spec, platform::DWORD value) {
    if (value < spec.min || value > spec.max) return false;
    // The character shows in names that may be saved as files: no path separator.
    if (std::strcmp(spec.name, "DeleteFileChar") == 0 && (value == '/' || value == '\\'))
        return false;
    return true;
}

platform::DWORD ReadSetting(CToolvex& toolvex, const SettingSpec& spec) {
    platform::DWORD value = 0;
    if (!toolvex.DWReadRegistryValue(SETTINGS_KEY, spec.name, &value)) return spec.fallback;
    return SettingValueValid(spec, value) ? value : spec.fallback;
}

bool WriteSetting(CToolvex& toolvex, const SettingSpec& spec, platform::DWORD value) {
    if (!SettingValueValid(spec, value)) return false;
    return toolvex.DWWriteRegistryValue(SETTINGS_KEY, spec.name, value) != 0;
}

void InitSettings(CToolvex& toolvex, uint32_t loaded_language) {
    for (const SettingSpec& spec : SETTING_SPECS) {
        platform::DWORD value = 0;
        if (toolvex.DWReadRegistryValue(SETTINGS_KEY, spec.name, &value)) continue;
        platform::DWORD dflt = spec.default_at_start;
        if (std::strcmp(spec.name, "CurrentLanguage") == 0 &&
            SettingValueValid(spec, loaded_language))
            dflt = loaded_language;
        // A write that fails changes nothing: the reads fall back to the same values.
        toolvex.DWWriteRegistryValue(SETTINGS_KEY, spec.name, dflt);
    }
}

Settings ReadSettings(CToolvex& toolvex) {
    Settings s;
    s.max_language = ReadSetting(toolvex, *FindSettingSpec("MaxLanguage"));
    s.current_language = ReadSetting(toolvex, *FindSettingSpec("CurrentLanguage"));
    s.file_columns = ReadSetting(toolvex, *FindSettingSpec("FileProperty"));
    s.mail_columns = ReadSetting(toolvex, *FindSettingSpec("MsgProperty"));
    s.basic_size = ReadSetting(toolvex, *FindSettingSpec("NoFileSize"));
    s.wipe_level = ReadSetting(toolvex, *FindSettingSpec("DeleteLevel"));
    s.replacement_char =
        std::string(1, static_cast<char>(ReadSetting(toolvex, *FindSettingSpec("DeleteFileChar"))));
    return s;
}

platform::DWORD ReadProtectionStart(CToolvex& toolvex) {
    platform::DWORD value = 0;
    if (!toolvex.DWReadRegistryValue(PROTECTION_KEY, PROTECTION_START_VALUE, &value)) return 0;
    return value;
}

bool WriteProtectionStart(CToolvex& toolvex, platform::DWORD start) {
    return toolvex.DWWriteRegistryValue(PROTECTION_KEY, PROTECTION_START_VALUE, start) != 0;
}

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
