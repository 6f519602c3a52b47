#include "ui/text.h"

#include "app/language.h"
#include "app/strings.h"

namespace ui {

namespace {

struct Loaded {
    std::string folder;
    app::LanguageLibrary library;
};

Loaded& State() {
    static Loaded state;
    return state;
}

}  // namespace

bool LoadLanguage(const std::string& folder, uint32_t lang_id) {
    Loaded& state = State();
    state.folder = folder;
    app::FreeLanguageLibrary(state.library);
    state.library = app::LoadLanguageLibrary(folder, lang_id);
    if (!state.library.Loaded()) return false;
    // Every label comes from this library until the next switch.
    app::SetResourceLibrary(state.library.handle);
    return true;
}

bool SwitchLanguage(uint32_t lang_id) {
    if (lang_id == CurrentLanguage()) return true;
    const uint32_t before = CurrentLanguage();
    if (LoadLanguage(State().folder, lang_id)) return true;
    if (before) LoadLanguage(State().folder, before);
    return false;
}

std::string LanguageFolder() {
    return State().folder;
}

void FreeLanguage() {
    app::FreeLanguageLibrary(State().library);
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
