// Texts of the window by string number, from the language libraries. Menus, toolbars,
// dialogs and messages hold no words of their own: they ask here, so a language change
// relabels all of them.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace ui {

// Loads the language library of lang_id (English as fallback) from folder, which is then
// remembered for later switches, and makes it the source of every label. False when not
// even English loads.
bool LoadLanguage(const std::string& folder, uint32_t lang_id);
// Switches to lang_id from the folder given before. False, keeping the loaded language,
// when it cannot be loaded.
bool SwitchLanguage(uint32_t lang_id);
// The folder the language libraries are loaded from.
std::string LanguageFolder();
// Unloads the language library (the end of the program).
void FreeLanguage();
// The language of the loaded library (0 when none).
uint32_t CurrentLanguage();

// The text of string number id in the current language.
QString Text(int id);

// The text of a menu command: command n of the main menu takes string n + 31004.
QString MenuText(int command);

// The program's title (string 32950), the caption of every message box.
QString Title();

}  // namespace ui
