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
    // Loading makes the new texts the source at once; the labels of the one before stay
    // until then, so a lookup never finds nothing.
    app::LanguageLibrary next = app::LoadLanguageLibrary(folder, lang_id);
    if (!next.Loaded()) return false;
    app::ReplaceLanguageLibrary(state.library, std::move(next));
    return true;
}

bool SwitchLanguage(uint32_t lang_id) {
    if (lang_id == CurrentLanguage()) return true;
    // A language that does not load leaves the one before in place.
    return LoadLanguage(State().folder, lang_id);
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
