#include "app/strings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "app/lang/module_api.h"

namespace app {

namespace {

constexpr uint32_t ENGLISH = 0x0409;

// One open language library.
struct StringLibrary {
    void* handle = nullptr;
    StringFn lookup = nullptr;
    uint32_t language = 0;

    bool Open(const std::string& path) {
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return false;
        auto version = reinterpret_cast<VersionFn>(dlsym(h, VERSION_EXPORT));
        auto fn = reinterpret_cast<StringFn>(dlsym(h, STRING_EXPORT));
        auto lang = reinterpret_cast<LanguageFn>(dlsym(h, LANGUAGE_EXPORT));
        if (version == nullptr || fn == nullptr || lang == nullptr ||
            version() != STRING_TABLE_VERSION) {
            dlclose(h);
            return false;
        }
        handle = h;
        lookup = fn;
        language = lang();
        return true;
    }

    void Close() {
        if (handle != nullptr) dlclose(handle);
        *this = StringLibrary{};
    }

    const char* Find(unsigned id) const { return lookup != nullptr ? lookup(id) : nullptr; }
};

// The chosen library and the English fallback (empty when the chosen one is English).
std::shared_mutex g_mutex;
StringLibrary g_chosen;
StringLibrary g_english;

// The file name of a language library: "Res_0409.so" for 0x0409.
std::string StringLibraryName(uint32_t lang_id) {
    char name[32];
    std::snprintf(name, sizeof name, "Res_%04X.so", static_cast<unsigned>(lang_id & 0xFFFF));
    return name;
}

// The regular file of folder named as the library of lang_id without regard to case, the
// first in byte order of the names when several are; empty when there is none.
std::string FindStringLibraryFile(const std::string& folder, uint32_t lang_id) {
    const std::string wanted = StringLibraryName(lang_id);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) matches.push_back(path);
    }
    closedir(dir);
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

bool LoadStringLibraries(const std::string& program_folder, uint32_t lang_id) {
    const std::string english = FindStringLibraryFile(program_folder, ENGLISH);
    const std::string wanted =
        (lang_id & 0xFFFF) == ENGLISH ? english : FindStringLibraryFile(program_folder, lang_id);
    if (!wanted.empty() && OpenStringLibraries(wanted, english)) return true;
    if (!english.empty() && OpenStringLibraries(english, {})) return true;
    CloseStringLibraries();
    return false;
}

bool OpenStringLibraries(const std::string& path, const std::string& english_path) {
    StringLibrary chosen;
    if (!chosen.Open(path)) return false;
    StringLibrary english;
    if (chosen.language != ENGLISH && !english_path.empty()) english.Open(english_path);

    std::unique_lock lock(g_mutex);
    g_chosen.Close();
    g_english.Close();
    g_chosen = chosen;
    g_english = english;
    return true;
}

void CloseStringLibraries() {
    std::unique_lock lock(g_mutex);
    g_chosen.Close();
    g_english.Close();
}

bool StringLibraryLoaded() {
    std::shared_lock lock(g_mutex);
    return g_chosen.handle != nullptr;
}

uint32_t StringLanguage() {
    std::shared_lock lock(g_mutex);
    return g_chosen.language;
}

std::string LoadString(unsigned id) {
    std::shared_lock lock(g_mutex);
    if (const char* text = g_chosen.Find(id)) return text;
    if (const char* text = g_english.Find(id)) return text;
    return {};
}

}  // namespace app
