// Texts of the window by string number. Menus, toolbars, dialogs and messages never hold
// words of their own: they ask here, so a language change relabels all of them.
#pragma once

#include <QString>

namespace ui {

// The text of string number id in the current language.
QString Text(int id);

// The text of a menu command: command n of the main menu takes string n + 31004.
QString MenuText(int command);

// The program's title (string 32950), the caption of every message box.
QString Title();

}  // namespace ui
