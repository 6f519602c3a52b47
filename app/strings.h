// The program's texts by number, from the language libraries (see lang/string_ids.h for
// the numbers and lang/module_api.h for what a library exports).
//
// Two libraries may be open at once: the one of the chosen language and English (0x0409),
// which answers for any number the chosen one lacks. Loading happens once at start and again
// when the user switches the language; LoadString may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/lang/string_ids.h"

namespace app {

// Shown when no language library can be loaded at all; there is no table to take it from.
inline constexpr char RESOURCE_LOAD_FAILED_TEXT[] = "Can not load resource file.";

// Finds and loads the libraries of lang_id and of English from program_folder, each named
// as language.h says ("Res_0412.so", matched without regard to case). When the library of
// lang_id is missing or does not load (not a module, wrong version), English alone is used. Returns
// false, with nothing loaded, when not even English loads; the caller then shows
// RESOURCE_LOAD_FAILED_TEXT. Replaces what was loaded before.
bool LoadStringLibraries(const std::string& program_folder, uint32_t lang_id);

// Makes the library at path the string source, with the English library at english_path
// (may be empty) as fallback. Returns false, keeping what was loaded before, when the
// library at path cannot be used. (LoadStringLibraries finds the paths itself.)
bool OpenStringLibraries(const std::string& path, const std::string& english_path);

// Unloads every language library; LoadString then gives empty texts.
void CloseStringLibraries();

// True while a language library is loaded.
bool StringLibraryLoaded();

// The language of the loaded library (0 when none is loaded).
uint32_t StringLanguage();

// The text of string number id: from the chosen language, else from English, else empty.
std::string LoadString(unsigned id);

// A language library of the program folder that can be used.
struct InstalledLanguage {
    uint32_t language = 0;  // its language identifier
    std::string name;       // the language's own name (its IDS_LANGUAGE_NAME), or the file name
    std::string path;
};
// Every usable language library in folder (names as language.h says, without regard to
// case), one per language, by language identifier.
std::vector<InstalledLanguage> InstalledLanguages(const std::string& folder);

}  // namespace app
