// A language library: the string table named by FERROMAX_STRINGS_INC for the language
// FERROMAX_LANGUAGE_ID, exported under the names of module_api.h. The same source builds
// every language; the build chooses the table.
#include "app/lang/module_api.h"
#include "app/lang/string_table.h"

#ifndef FERROMAX_STRINGS_INC
#error "FERROMAX_STRINGS_INC names the table of this language library"
#endif
#ifndef FERROMAX_LANGUAGE_ID
#error "FERROMAX_LANGUAGE_ID is the language identifier of this library"
#endif

namespace {

constexpr app::StringEntry TABLE[] = {
#include FERROMAX_STRINGS_INC
};

static_assert(app::IsWellFormedTable(TABLE),
              "string numbers must ascend strictly and every text must be non-empty");

constexpr unsigned TABLE_SIZE = sizeof(TABLE) / sizeof(TABLE[0]);

}  // namespace

#define FERROMAX_EXPORT extern "C" __attribute__((visibility("default")))

FERROMAX_EXPORT const char* FerromaxString(unsigned id) {
    return app::FindString(TABLE, TABLE + TABLE_SIZE, id);
}

FERROMAX_EXPORT unsigned FerromaxLanguage() {
    return FERROMAX_LANGUAGE_ID;
}

FERROMAX_EXPORT unsigned FerromaxStringTableVersion() {
    return app::STRING_TABLE_VERSION;
}

FERROMAX_EXPORT unsigned FerromaxStringCount() {
    return TABLE_SIZE;
}

FERROMAX_EXPORT unsigned FerromaxStringIdAt(unsigned index) {
    return index < TABLE_SIZE ? TABLE[index].id : 0;
}
