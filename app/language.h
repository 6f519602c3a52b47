// Language resource libraries: which one the program loads and how.
//
// A language library is a loadable module named "Res_" + the language identifier in four
// upper-case hexadecimal digits + the platform's module suffix (Res_0409.so for English,
// Res_0412.so for Korean), kept in the program folder. Names are matched without regard to
// case; English (0x0409) is the fallback. The string lookup of a loaded library lives
// beside this search (LoadString).
#pragma once

#include <cstdint>
#include <string>

namespace app {

constexpr uint32_t LANG_ENGLISH_US = 0x0409;  // 1033
constexpr uint32_t LANG_KOREAN = 0x0412;      // 1042

// The module suffix of this platform (".so").
const char* LanguageModuleSuffix();

// The wanted file name of a language: "Res_0409.so" for 0x0409.
std::string LanguageLibraryName(uint32_t lang_id);

// The name of the first regular file of folder (in byte order of the names) that matches
// the wanted name of lang_id without regard to case; empty when none does. No fallback.
std::string FindLanguageFile(const std::string& folder, uint32_t lang_id);

// The full path of the language library to load: the file of lang_id, else the one of
// 0x0409; *found_lang (when given) receives the language of the file found. Empty when
// neither is in the folder.
std::string FindLanguageLibrary(const std::string& program_folder, uint32_t lang_id,
                                uint32_t* found_lang = nullptr);

// A loaded (or not) language library.
struct LanguageLibrary {
    bool found = false;      // a library file was found
    void* handle = nullptr;  // the module handle (dlopen); null when loading failed
    uint32_t language = 0;   // the language of the loaded library
    std::string path;        // the file loaded
    bool Loaded() const { return handle != nullptr; }
};

// The language the program asks for: "CurrentLanguage" read from the settings key, else
// the system's default language.
uint32_t WantedLanguage();

// Finds and loads the library for lang_id from program_folder, falling back to 0x0409 when
// the wanted library is missing or does not load, and makes it the source of LoadString
// (app/strings.h). Loaded() is false when neither loads; the program then shows
// RESOURCE_LOAD_FAILED_TEXT and ends.
LanguageLibrary LoadLanguageLibrary(const std::string& program_folder, uint32_t lang_id);

// The same for the program folder and WantedLanguage().
LanguageLibrary LoadLanguageLibrary();

// Unloads the library and the string lookup (nothing when none is loaded) and clears the
// record.
void FreeLanguageLibrary(LanguageLibrary& library);

// A language switch: next (already loaded, and the string source since) becomes the resource
// library and current's module is unloaded, without a moment in which no texts are found.
void ReplaceLanguageLibrary(LanguageLibrary& current, LanguageLibrary next);

// The library every text, menu and dialog label of the program comes from (the framework's
// resource handle); null until the application sets it.
void SetResourceLibrary(void* handle);
void* ResourceLibrary();

}  // namespace app
