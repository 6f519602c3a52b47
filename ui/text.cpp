#include "ui/text.h"

#include "app/strings.h"

namespace ui {

namespace {

std::string& Folder() {
    static std::string folder;
    return folder;
}

}  // namespace

bool LoadLanguage(const std::string& folder, uint32_t lang_id) {
    Folder() = folder;
    return app::LoadStringLibraries(folder, lang_id);
}

bool SwitchLanguage(uint32_t lang_id) {
    if (lang_id == CurrentLanguage()) return true;
    const uint32_t before = CurrentLanguage();
    if (app::LoadStringLibraries(Folder(), lang_id)) return true;
    if (before) app::LoadStringLibraries(Folder(), before);
    return false;
}

uint32_t CurrentLanguage() {
    return app::StringLanguage();
}

QString Text(int id) {
    return QString::fromStdString(app::LoadString(unsigned(id)));
}

QString MenuText(int command) {
    return Text(command + 31004);
}

QString Title() {
    return Text(32950);
}

}  // namespace ui
