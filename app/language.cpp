#include "app/language.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "app/settings.h"
#include "app/strings.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace app {

namespace {

std::atomic<void*> g_resource_library{nullptr};

// folder + "/" + name, the empty folder being the current one.
std::string InFolder(const std::string& folder, const std::string& name) {
    return (folder.empty() ? std::string(".") : folder) + "/" + name;
}

}  // namespace

const char* LanguageModuleSuffix() {
    return ".so";
}

std::string LanguageLibraryName(uint32_t lang_id) {
    char name[32];
    std::snprintf(name, sizeof(name), "Res_%04X%s", static_cast<unsigned>(lang_id & 0xFFFF),
                  LanguageModuleSuffix());
    return name;
}

std::string FindLanguageFile(const std::string& folder, uint32_t lang_id) {
    const std::string wanted = LanguageLibraryName(lang_id);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (strcasecmp(name.c_str(), wanted.c_str()) == 0) names.push_back(std::move(name));
    }
    ::closedir(dir);
    // Folder listings come in no fixed order; the first name in byte order wins, so that two
    // files differing only in case give the same choice on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        struct stat st {};
        if (::stat(InFolder(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
    }
    return {};
}

std::string FindLanguageLibrary(const std::string& program_folder, uint32_t lang_id,
                                uint32_t* found_lang) {
    for (uint32_t lang : {lang_id, LANG_ENGLISH_US}) {
        std::string name = FindLanguageFile(program_folder, lang);
        if (!name.empty()) {
            if (found_lang) *found_lang = lang;
            return InFolder(program_folder, name);
        }
    }
    return {};
}

uint32_t WantedLanguage() {
    // Read straight from the store: the language is chosen before anything else is set up.
    platform::HKEY key = 0;
    if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, platform::KEY_READ,
                                &key) == platform::ERROR_SUCCESS) {
        platform::DWORD value = 0, type = 0, size = sizeof(value);
        platform::LSTATUS rc =
            platform::RegQueryValueExA(key, "CurrentLanguage", nullptr, &type,
                                       reinterpret_cast<platform::BYTE*>(&value), &size);
        platform::RegCloseKey(key);
        if (rc == platform::ERROR_SUCCESS && type == platform::REG_DWORD && size == 4 &&
            value != 0 && value <= 0xFFFF)
            return value;
    }
    return platform::GetSystemDefaultLangID();
}

LanguageLibrary LoadLanguageLibrary(const std::string& program_folder, uint32_t lang_id) {
    LanguageLibrary library;
    const std::string english_name = FindLanguageFile(program_folder, LANG_ENGLISH_US);
    const std::string english_path =
        english_name.empty() ? std::string() : InFolder(program_folder, english_name);
    for (uint32_t lang : {lang_id & 0xFFFF, LANG_ENGLISH_US}) {
        std::string name = FindLanguageFile(program_folder, lang);
        if (name.empty()) continue;
        library.found = true;
        std::string path = InFolder(program_folder, name);
        // A library that is there but does not load (not a module, a string table of another
        // version) is passed over for the English one: running on with no texts at all would
        // leave every label of the program empty. The string lookup opens the same file, with
        // English answering for numbers the chosen library lacks.
        if (!OpenStringLibraries(path, lang == LANG_ENGLISH_US ? std::string() : english_path))
            continue;
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            library.handle = handle;
            library.language = lang;
            library.path = path;
            return library;
        }
    }
    return library;
}

LanguageLibrary LoadLanguageLibrary() {
    return LoadLanguageLibrary(platform::ProgramFolder(), WantedLanguage());
}

void FreeLanguageLibrary(LanguageLibrary& library) {
    if (library.handle) {
        if (g_resource_library.load() == library.handle) g_resource_library.store(nullptr);
        CloseStringLibraries();
        ::dlclose(library.handle);
    }
    library = LanguageLibrary{};
}

void ReplaceLanguageLibrary(LanguageLibrary& current, LanguageLibrary next) {
    g_resource_library.store(next.handle);
    if (current.handle && current.handle != next.handle) ::dlclose(current.handle);
    current = std::move(next);
}

void SetResourceLibrary(void* handle) {
    g_resource_library.store(handle);
}

void* ResourceLibrary() {
    return g_resource_library.load();
}

}  // namespace app
