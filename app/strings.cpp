/*
 * Keeps up to two language libraries open as shared state behind one reader-writer lock: the
 * chosen library and, when the chosen one is not English, English as a fallback. A library is kept
 * only when it exports all three functions and reports the expected table version. Loading opens
 * the new libraries outside the lock, then swaps them in under the exclusive lock and closes the
 * old ones. Lookups take the shared lock and ask the chosen library first, then English. The
 * folder listing opens each matching library only long enough to read its language and its own
 * name.
 */
#include "app/strings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "app/lang/module_api.h"
#include "app/language.h"

namespace app {

namespace {

// LoadStringLibraries compares only the low 16 bits of the requested identifier with this value,
// so 0x10409 also counts as English; OpenStringLibraries compares the language the library itself
// reports.
constexpr uint32_t ENGLISH = 0x0409;

// One open language library.
struct StringLibrary {
    // StringLibrary has no destructor, so a copy shares the handle and whoever calls Close unloads
    // it; OpenStringLibraries hands its locals' handles to the globals this way.
    void* handle = nullptr;
    StringFn lookup = nullptr;
    uint32_t language = 0;

    // On any failure the handle is closed and the struct stays empty; on success it holds the
    // handle until Close.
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
// Stays empty when the chosen library is English or when the English library failed to open.
StringLibrary g_english;

// The full path of the library of lang_id in folder (app/language.h's search), or empty.
std::string FindStringLibraryFile(const std::string& folder, uint32_t lang_id) {
    const std::string name = FindLanguageFile(folder, lang_id);
    // An empty folder means the current directory, so "Res_0412.so" found there becomes
    // "./Res_0412.so".
    return name.empty() ? std::string() : (folder.empty() ? std::string(".") : folder) + "/" + name;
}

}  // namespace

bool LoadStringLibraries(const std::string& program_folder, uint32_t lang_id) {
    const std::string english = FindStringLibraryFile(program_folder, ENGLISH);
    const std::string wanted =
        (lang_id & 0xFFFF) == ENGLISH ? english : FindStringLibraryFile(program_folder, lang_id);
    // If the chosen library fails, English is tried alone, with no fallback; when the chosen one
    // was English this repeats the same attempt.
    if (!wanted.empty() && OpenStringLibraries(wanted, english)) return true;
    if (!english.empty() && OpenStringLibraries(english, {})) return true;
    // Clears whatever was loaded before, so a false return always means nothing is loaded.
    CloseStringLibraries();
    return false;
}

bool OpenStringLibraries(const std::string& path, const std::string& english_path) {
    StringLibrary chosen;
    // Returning here, before the lock, leaves the previously loaded libraries untouched.
    if (!chosen.Open(path)) return false;
    StringLibrary english;
    // A failed English open is ignored: g_english stays empty and lookups missing from the chosen
    // library give empty text.
    if (chosen.language != ENGLISH && !english_path.empty()) english.Open(english_path);

    // Both libraries are opened before locking, so readers wait only for the swap; the old ones
    // are unloaded under the exclusive lock, while no LoadString can be reading them.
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
    // The text is copied into a std::string while the shared lock is held, because Close under the
    // exclusive lock unloads the memory it points to.
    if (const char* text = g_chosen.Find(id)) return text;
    if (const char* text = g_english.Find(id)) return text;
    return {};
}

std::vector<InstalledLanguage> InstalledLanguages(const std::string& folder) {
    std::vector<InstalledLanguage> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return found;
    const std::string suffix = LanguageModuleSuffix();
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // "Res_" + four hexadecimal digits + the suffix.
        if (name.size() != 8 + suffix.size() || strncasecmp(name.c_str(), "res_", 4) != 0 ||
            strcasecmp(name.c_str() + 8, suffix.c_str()) != 0 ||
            !std::all_of(name.begin() + 4, name.begin() + 8,
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            continue;
        // With the suffix ".so", a match is exactly 11 characters, for example "RES_0412.SO".
        names.push_back(name);
    }
    ::closedir(dir);
    // Sorting the names first means that when two files report the same language, the first name
    // in byte order wins.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st {};
        // Skips folders and other non-regular entries that happen to match the name pattern.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        StringLibrary library;
        if (!library.Open(path)) continue;
        const uint32_t language = library.language;
        const bool known = std::any_of(found.begin(), found.end(), [&](const InstalledLanguage& l) {
            return l.language == language;
        });
        if (!known) {
            const char* own = library.Find(IDS_LANGUAGE_NAME);
            found.push_back({language, own && *own ? std::string(own) : name, path});
        }
        // The library is closed immediately; only the copied language, name and path are kept.
        library.Close();
    }
    // The final order follows the language identifier, not the file names.
    std::sort(found.begin(), found.end(),
              [](const InstalledLanguage& a, const InstalledLanguage& b) {
                  return a.language < b.language;
              });
    return found;
}

}  // namespace app
