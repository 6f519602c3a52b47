// The exports of a language library (Res_0409, Res_0412, ...), a loadable module that
// carries one language's string table. The program finds the module in its program folder
// by name, opens it with dlopen and looks the functions up by these names.
#pragma once

namespace app {

// The layout of the exports below; a module with another version is not used.
inline constexpr unsigned STRING_TABLE_VERSION = 1;

inline constexpr char STRING_EXPORT[] = "FerromaxString";
inline constexpr char LANGUAGE_EXPORT[] = "FerromaxLanguage";
inline constexpr char VERSION_EXPORT[] = "FerromaxStringTableVersion";
inline constexpr char COUNT_EXPORT[] = "FerromaxStringCount";
inline constexpr char ID_AT_EXPORT[] = "FerromaxStringIdAt";

// The UTF-8 text of string number id, or null when the table has no such number. The
// pointer stays valid while the module is loaded.
using StringFn = const char* (*)(unsigned id);
// The language identifier of the table (0x0409 English, 0x0412 Korean).
using LanguageFn = unsigned (*)();
// STRING_TABLE_VERSION of the module.
using VersionFn = unsigned (*)();
// The number of entries of the table.
using CountFn = unsigned (*)();
// The number of the entry at index, ascending with index; 0 when index is out of range.
using IdAtFn = unsigned (*)(unsigned index);

}  // namespace app
