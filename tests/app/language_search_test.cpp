// Which language library the program loads: the name matched without regard to case in the
// program folder, English as the fallback, and a library that does not load passed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/language.h"
#include "app/settings.h"
#include "app/strings.h"
#include "tests/support/fixtures.h"
#include "toolvex/toolvex.h"

namespace fs = std::filesystem;

namespace {

// Writes a plain text file, so the name matches a language library but loading it as a module
// fails.
void Touch(const std::string& path) {
    std::ofstream(path) << "not a module";
}

TEST(LanguageSearch, NameOfALanguage) {
    // The name is "Res_" plus the code as four uppercase hex digits and ".so": 1042 is 0x0412,
    // giving Res_0412.so, and 0x080A keeps its letter uppercase.
    EXPECT_EQ(app::LanguageLibraryName(1042), "Res_0412.so");
    EXPECT_EQ(app::LanguageLibraryName(0x0409), "Res_0409.so");
    EXPECT_EQ(app::LanguageLibraryName(0x080A), "Res_080A.so");
}

TEST(LanguageSearch, MatchesWithoutRegardToCaseAndFallsBackToEnglish) {
    std::string dir = testsupport::ScratchDir("search");
    Touch(dir + "/res_0412.SO");
    Touch(dir + "/RES_0409.So");
    // Decoys: a name with text after ".so", and a folder with the exact name, must not be taken as
    // libraries.
    Touch(dir + "/Res_0412.so.bak");
    ASSERT_EQ(mkdir((dir + "/Res_0407.so").c_str(), 0755), 0);  // a folder is no library

    uint32_t found = 0;
    EXPECT_EQ(app::FindLanguageLibrary(dir, 1042, &found), dir + "/res_0412.SO");
    EXPECT_EQ(found, 0x0412u);
    // No file exists for 0x0407, so the search falls back to English and reports 0x0409 through
    // found.
    EXPECT_EQ(app::FindLanguageLibrary(dir, 0x0407, &found), dir + "/RES_0409.So");
    EXPECT_EQ(found, 0x0409u);
    // FindLanguageFile has no fallback: it gives only the bare name of the wanted language's file,
    // or empty.
    EXPECT_EQ(app::FindLanguageFile(dir, 0x0407), "");

    fs::remove(dir + "/RES_0409.So");
    // With the English file gone there is nothing to fall back to, and a missing folder also gives
    // an empty result.
    EXPECT_EQ(app::FindLanguageLibrary(dir, 0x0407, &found), "");
    EXPECT_EQ(app::FindLanguageLibrary(dir + "/missing", 0x0409, &found), "");
}

TEST(LanguageSearch, EmptyFolderIsTheCurrentOne) {
    std::string dir = testsupport::ScratchDir("current");
    Touch(dir + "/res_0409.so");
    std::string saved = fs::current_path();
    fs::current_path(dir);
    uint32_t found = 0;
    // An empty folder means the working directory, and the returned path starts with "./"; the
    // wanted 0x0412 falls back to 0x0409.
    EXPECT_EQ(app::FindLanguageLibrary("", 0x0412, &found), "./res_0409.so");
    EXPECT_EQ(found, 0x0409u);
    fs::current_path(saved);
}

TEST(LanguageSearch, TwoNamesDifferingInCaseGiveTheSameChoiceEveryTime) {
    std::string dir = testsupport::ScratchDir("twins");
    Touch(dir + "/res_0409.so");
    Touch(dir + "/Res_0409.so");
    // Both case variants exist, and "Res_0409.so" is the expected pick, so the order in which the
    // directory lists them must not decide it.
    EXPECT_EQ(app::FindLanguageFile(dir, 0x0409), "Res_0409.so");
}

class LanguageLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = testsupport::ScratchDir("load");
        // Points the settings store at a file in the scratch folder, so WantedLanguage reads the
        // value written later in this fixture.
        setenv("FERROMAX_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
    }
    void TearDown() override {
        app::FreeLanguageLibrary(m_library);
        unsetenv("FERROMAX_REGISTRY");
    }
    void Copy(const char* module, const std::string& as) {
        // Copies a built module under a differently cased name, so lookup and loading are tested
        // with a real library.
        fs::copy_file(std::string(FERROMAX_BIN_DIR) + "/" + module, m_dir + "/" + as,
                      fs::copy_options::overwrite_existing);
    }

    std::string m_dir;
    app::LanguageLibrary m_library;
};

TEST_F(LanguageLoad, OnlyEnglishPresentGivesEnglish) {
    Copy("Res_0409.so", "res_0409.SO");
    m_library = app::LoadLanguageLibrary(m_dir, 1042);
    ASSERT_TRUE(m_library.Loaded());
    EXPECT_TRUE(m_library.found);
    // 1033 is 0x0409: Korean is absent, so English is the library found and loaded.
    EXPECT_EQ(m_library.language, 1033u);
    EXPECT_EQ(m_library.path, m_dir + "/res_0409.SO");
    EXPECT_EQ(app::LoadString(32296), "BYTE");
}

TEST_F(LanguageLoad, KoreanWhenPresent) {
    Copy("Res_0409.so", "Res_0409.so");
    Copy("Res_0412.so", "RES_0412.SO");
    m_library = app::LoadLanguageLibrary(m_dir, 1042);
    ASSERT_TRUE(m_library.Loaded());
    EXPECT_EQ(m_library.language, 0x0412u);
    EXPECT_EQ(app::StringLanguage(), 0x0412u);
}

TEST_F(LanguageLoad, ASwitchReplacesTheResourceLibraryAndKeepsTextsFound) {
    Copy("Res_0409.so", "Res_0409.so");
    Copy("Res_0412.so", "Res_0412.so");
    m_library = app::LoadLanguageLibrary(m_dir, 1033);
    // Registers the English handle as the resource library, which LoadString reads from.
    app::SetResourceLibrary(m_library.handle);
    ASSERT_EQ(app::LoadString(32296), "BYTE");
    app::LanguageLibrary korean = app::LoadLanguageLibrary(m_dir, 1042);
    ASSERT_TRUE(korean.Loaded());
    void* handle = korean.handle;
    // The replacement must install the Korean handle as the resource library and switch the string
    // language.
    app::ReplaceLanguageLibrary(m_library, std::move(korean));
    EXPECT_EQ(m_library.language, 0x0412u);
    EXPECT_EQ(app::ResourceLibrary(), handle);
    EXPECT_EQ(app::StringLanguage(), 0x0412u);
    EXPECT_FALSE(app::LoadString(32000).empty());
    // String 32000 must now come from the Korean library: present and not "File(&F)".
    EXPECT_NE(app::LoadString(32000), "File(&F)");
}

TEST_F(LanguageLoad, ALibraryThatDoesNotLoadIsPassedOver) {
    Copy("Res_0409.so", "Res_0409.so");
    Touch(m_dir + "/Res_0412.so");
    m_library = app::LoadLanguageLibrary(m_dir, 1042);
    ASSERT_TRUE(m_library.Loaded());
    // The Korean file is plain text, so its load fails and English is loaded instead.
    EXPECT_EQ(m_library.language, 0x0409u);

    // Nothing loadable at all: found, but not loaded, and the caller ends the program.
    app::FreeLanguageLibrary(m_library);
    fs::remove(m_dir + "/Res_0409.so");
    // Only an unloadable English file remains, so found is true but nothing is loaded.
    Touch(m_dir + "/res_0409.so");
    m_library = app::LoadLanguageLibrary(m_dir, 1042);
    EXPECT_TRUE(m_library.found);
    EXPECT_FALSE(m_library.Loaded());

    fs::remove(m_dir + "/res_0409.so");
    fs::remove(m_dir + "/Res_0412.so");
    m_library = app::LoadLanguageLibrary(m_dir, 1042);
    EXPECT_FALSE(m_library.found);
}

TEST_F(LanguageLoad, WantedLanguageFromTheSettingsElseTheSystem) {
    const char* saved = std::getenv("LANG");
    std::string saved_lang = saved ? saved : "";
    // Clearing LC_ALL and LC_MESSAGES leaves LANG alone to decide the system language; "C" gives
    // English.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ko_KR.UTF-8", 1);
    EXPECT_EQ(app::WantedLanguage(), 0x0412u);
    setenv("LANG", "C", 1);
    EXPECT_EQ(app::WantedLanguage(), 0x0409u);
    CToolvex toolvex;
    // A CurrentLanguage value under SETTINGS_KEY takes precedence over LANG, which is still "C"
    // here.
    ASSERT_EQ(toolvex.DWWriteRegistryValue(app::SETTINGS_KEY, "CurrentLanguage", 1042), 1);
    EXPECT_EQ(app::WantedLanguage(), 1042u);
    if (saved) setenv("LANG", saved_lang.c_str(), 1);
}

}  // namespace
