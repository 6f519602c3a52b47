// Language libraries (Res_0409, Res_0412) and the string lookup of app/strings.h.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/lang/module_api.h"
#include "app/lang/string_ids.h"
#include "app/strings.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// FERROMAX_BIN_DIR is defined by the build as the folder where the English and Korean libraries
// are built.
const std::string BIN_DIR = FERROMAX_BIN_DIR;

// A language library opened directly, as a table to inspect.
struct Module {
    void* handle = nullptr;
    app::StringFn text = nullptr;
    app::LanguageFn language = nullptr;
    app::VersionFn version = nullptr;
    app::CountFn count = nullptr;
    app::IdAtFn id_at = nullptr;

    // RTLD_NOW resolves every symbol at load, so a library with unresolved references fails here
    // rather than at its first call. RTLD_LOCAL keeps its exports out of the global scope, so two
    // languages opened at once do not bind to each other. If dlopen fails, every pointer stays
    // null and Complete is false.
    explicit Module(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        text = reinterpret_cast<app::StringFn>(dlsym(handle, app::STRING_EXPORT));
        language = reinterpret_cast<app::LanguageFn>(dlsym(handle, app::LANGUAGE_EXPORT));
        version = reinterpret_cast<app::VersionFn>(dlsym(handle, app::VERSION_EXPORT));
        count = reinterpret_cast<app::CountFn>(dlsym(handle, app::COUNT_EXPORT));
        id_at = reinterpret_cast<app::IdAtFn>(dlsym(handle, app::ID_AT_EXPORT));
    }
    // The handle is closed only if it was opened.
    ~Module() {
        if (handle != nullptr) dlclose(handle);
    }
    // All five exports must resolve before any of them is called; the tests assert this first.
    bool Complete() const { return handle && text && language && version && count && id_at; }
    // The ids are read by position from 0 to count()-1 into a set, so the comparison with
    // string_ids.h ignores their order.
    std::set<unsigned> Ids() const {
        std::set<unsigned> ids;
        for (unsigned i = 0; i < count(); ++i) ids.insert(id_at(i));
        return ids;
    }
};

// Well-formed UTF-8: lead bytes with the right number of continuation bytes.
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        // Bytes below 0x80 are ASCII. 0x80 to 0xBF are continuation bytes and cannot start a
        // character, and neither can 0xC0, 0xC1 or 0xF5 and above; all of these fall into the last
        // branch and fail.
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // This counts the bytes left after the lead. Comparing that count with extra, rather than
        // adding extra to i, avoids any overflow. For example, "\xE2\x82" at the end leaves 1 byte
        // where 2 are needed, so it fails.
        if (s.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            // Every continuation byte must have the bit form 10xxxxxx.
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

bool HasHangul(const std::string& s) {
    // Hangul syllables U+AC00-U+D7A3 start with the bytes 0xEA-0xED in UTF-8.
    for (unsigned char c : s) {
        if (c >= 0xEA && c <= 0xED) return true;
    }
    return false;
}

// TearDown closes the loaded libraries, so each test starts with none loaded.
class StringLibrariesTest : public ::testing::Test {
  protected:
    void TearDown() override { app::CloseStringLibraries(); }

    // A folder holding copies of the built libraries under the given names.
    std::string FolderWith(const std::vector<std::pair<std::string, std::string>>& copies) {
        // The scratch folder is named after the running test, so each test copies into its own
        // folder. copy_file with default options fails if the target exists, so each name may
        // appear only once per call.
        const std::string dir = testsupport::ScratchDir(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const auto& [from, to] : copies) fs::copy_file(from, fs::path(dir) / to);
        return dir;
    }
};

}  // namespace

TEST(LanguageModules, ExportTheSameCompleteTableInBothLanguages) {
    Module en(BIN_DIR + "/Res_0409.so");
    Module ko(BIN_DIR + "/Res_0412.so");
    ASSERT_TRUE(en.Complete()) << dlerror();
    ASSERT_TRUE(ko.Complete()) << dlerror();
    // These are the Windows language identifiers for English (United States) and Korean; in
    // decimal they are 1033 and 1042, the values passed to LoadStringLibraries below.
    EXPECT_EQ(en.language(), 0x0409u);
    EXPECT_EQ(ko.language(), 0x0412u);
    EXPECT_EQ(en.version(), app::STRING_TABLE_VERSION);
    EXPECT_EQ(ko.version(), app::STRING_TABLE_VERSION);

    // Both tables must hold exactly the ids listed in ALL_STRING_IDS, no more and no fewer.
    const std::set<unsigned> named(std::begin(app::ALL_STRING_IDS), std::end(app::ALL_STRING_IDS));
    EXPECT_EQ(en.Ids(), named) << "English table and string_ids.h differ";
    EXPECT_EQ(ko.Ids(), named) << "Korean table and string_ids.h differ";

    for (unsigned id : named) {
        SCOPED_TRACE(id);
        // Every id lies between 32000 and 33000 inclusive.
        EXPECT_GE(id, 32000u);
        EXPECT_LE(id, 33000u);
        const char* e = en.text(id);
        const char* k = ko.text(id);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(k, nullptr);
        EXPECT_STRNE(e, "");
        EXPECT_STRNE(k, "");
        EXPECT_TRUE(IsValidUtf8(e));
        EXPECT_TRUE(IsValidUtf8(k));
    }
    // Numbers between and around the table's entries are absent, not answered by a neighbour.
    EXPECT_EQ(en.text(31999), nullptr);
    EXPECT_EQ(en.text(32024), nullptr);
    EXPECT_EQ(en.text(33001), nullptr);
    // Asking for the position just past the last entry returns 0 rather than an id.
    EXPECT_EQ(en.id_at(en.count()), 0u);
}

TEST(LanguageModules, KoreanTableIsTranslated) {
    Module en(BIN_DIR + "/Res_0409.so");
    Module ko(BIN_DIR + "/Res_0412.so");
    ASSERT_TRUE(en.Complete() && ko.Complete());
    // Menus, columns, dialogs and messages all read in Korean; only names and codes may stay.
    for (unsigned id : {app::IDS_MENU_FILE, app::IDS_COL_NAME, app::IDS_CANCEL,
                        app::IDS_COLLISION_TITLE, app::IDS_CANNOT_SAVE_SAME_DRIVE,
                        app::IDS_DELETE_FILE, app::IDS_INPUT_LETTER, app::IDS_UNDELETE}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(HasHangul(ko.text(id)));
        EXPECT_FALSE(HasHangul(en.text(id)));
    }
    // Each text without any Hangul lead byte counts as untranslated; fewer than 20 are allowed,
    // for names and codes.
    size_t untranslated = 0;
    for (unsigned id : app::ALL_STRING_IDS) untranslated += !HasHangul(ko.text(id));
    EXPECT_LT(untranslated, 20u) << "most Korean texts must be in Hangul";
}

struct ExactText {
    unsigned id;
    const char* english;
};

class EnglishTexts : public ::testing::TestWithParam<ExactText> {};

// Texts the program shows exactly as they are written, quirks included.
TEST_P(EnglishTexts, AreTheSystemsOwn) {
    Module en(BIN_DIR + "/Res_0409.so");
    ASSERT_TRUE(en.Complete());
    const char* text = en.text(GetParam().id);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().english);
}

// The name generator uses the id, so a case is reported as
// Samples/EnglishTexts.AreTheSystemsOwn/32403. 32403 and 32405 show that two ids may carry the
// same text.
INSTANTIATE_TEST_SUITE_P(
    Samples, EnglishTexts,
    ::testing::Values(
        ExactText{32403, "Cannot save in the same drive."},
        ExactText{32405, "Cannot save in the same drive."},
        ExactText{32404, "This disk is improperly formatted or corrupt."},
        ExactText{32406, "Cannot save in Root"},
        ExactText{32407, "The selected folder does not exist.\n Do you want to create a new one?"},
        ExactText{32409, "Cannot save the file."}, ExactText{32410, "cannot be created Folder"},
        ExactText{32119, "Help Load fail.\nHelpFile Not Support"},
        ExactText{32243,
                  "recoverable partitions were detected. \nWhat partition do you want to  "
                  "recover?"},
        ExactText{32520, "Wipe Method : one pass with  and one pass with zeros. "},
        ExactText{32450, " 1th - 0x00"}, ExactText{32061, "Direcotry"},
        ExactText{32050, "Outlook Express 5.0 | 6.0"}, ExactText{32003, "Tools(&V)"},
        ExactText{32005, "Select Drive(&O)...\tCtrl+O"}, ExactText{32380, "There is '"},
        ExactText{32381, "'file already in this folder."},
        ExactText{32388, "No longer display this dialog box"},
        ExactText{32390, "File Change Confirm"}, ExactText{32495, "Input letter."},
        ExactText{32496, "File size can not amount to 0."},
        ExactText{32535, "It is 'OS' that can not know."}, ExactText{32107, "Searching Count  :"},
        ExactText{32965, "Normal E-MAil"}),
    [](const ::testing::TestParamInfo<ExactText>& info) { return std::to_string(info.param.id); });

TEST(LanguageModules, KoreanTextsOfTheSystemStandAsWritten) {
    Module ko(BIN_DIR + "/Res_0412.so");
    ASSERT_TRUE(ko.Complete());
    EXPECT_STREQ(ko.text(app::IDS_WIZARD_FOLDER_FAT32_ONLY),
                 "폴더 복구 마법사는 FAT32 파일 시스템만 사용하실수 있습니다.");
    EXPECT_STREQ(ko.text(app::IDS_WIZARD_UNUSED), "미사용");
    EXPECT_STREQ(ko.text(app::IDS_TRAY_EXIT), "램 디스크 종료");
}

TEST_F(StringLibrariesTest, SwitchingLanguageRelabelsTheSameNumber) {
    // 1033 is 0x0409, so StringLanguage reports the English table that was loaded.
    ASSERT_TRUE(app::LoadStringLibraries(BIN_DIR, 1033));
    EXPECT_EQ(app::StringLanguage(), 0x0409u);
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_SAME_DRIVE), "Cannot save in the same drive.");

    // Loading again replaces the previous language; the same id now gives the Korean text.
    ASSERT_TRUE(app::LoadStringLibraries(BIN_DIR, 1042));
    EXPECT_EQ(app::StringLanguage(), 0x0412u);
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_SAME_DRIVE),
              "같은 드라이브에는 저장할 수 없습니다.");
    EXPECT_EQ(app::LoadString(app::IDS_MENU_FILE), "파일(&F)");

    ASSERT_TRUE(app::LoadStringLibraries(BIN_DIR, 1033));
    EXPECT_EQ(app::LoadString(app::IDS_MENU_FILE), "File(&F)");
    // An id in no table gives an empty string, not an error.
    EXPECT_EQ(app::LoadString(31999), "");
}

TEST_F(StringLibrariesTest, MissingLanguageFallsBackToEnglish) {
    // 0x0407 has no library here, so loading succeeds with English in its place.
    ASSERT_TRUE(app::LoadStringLibraries(BIN_DIR, 0x0407));
    EXPECT_EQ(app::StringLanguage(), 0x0409u);
    EXPECT_EQ(app::LoadString(app::IDS_ERROR), "Error");

    // Only English present: asking for Korean gives English.
    const std::string dir = FolderWith({{BIN_DIR + "/Res_0409.so", "Res_0409.so"}});
    ASSERT_TRUE(app::LoadStringLibraries(dir, 1042));
    EXPECT_EQ(app::StringLanguage(), 0x0409u);
}

TEST_F(StringLibrariesTest, NamesMatchWithoutRegardToCase) {
    // File names match the pattern whatever the case, in the name and in the extension alike.
    const std::string dir = FolderWith(
        {{BIN_DIR + "/Res_0412.so", "res_0412.SO"}, {BIN_DIR + "/Res_0409.so", "RES_0409.so"}});
    ASSERT_TRUE(app::LoadStringLibraries(dir, 1042));
    EXPECT_EQ(app::StringLanguage(), 0x0412u);
    EXPECT_EQ(app::LoadString(app::IDS_ERROR), "오류");
}

TEST_F(StringLibrariesTest, NumbersALibraryLacksComeFromEnglish) {
    // FERROMAX_PARTIAL_LANG_DIR holds a built library that covers only some ids. Ids it lacks are
    // answered from the English library in the same folder.
    const std::string dir =
        FolderWith({{std::string(FERROMAX_PARTIAL_LANG_DIR) + "/Res_0407.so", "Res_0407.so"},
                    {BIN_DIR + "/Res_0409.so", "Res_0409.so"}});
    ASSERT_TRUE(app::LoadStringLibraries(dir, 0x0407));
    EXPECT_EQ(app::StringLanguage(), 0x0407u);
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_SAME_DRIVE),
              "Kann nicht auf demselben Laufwerk speichern.");
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_IN_ROOT), "Cannot save in Root");
    EXPECT_EQ(app::LoadString(31999), "");

    // Without English beside it, what the library lacks is empty.
    const std::string alone =
        FolderWith({{std::string(FERROMAX_PARTIAL_LANG_DIR) + "/Res_0407.so", "Res_0407.so"}});
    // Loading succeeds with the requested library alone; English is not required when the
    // requested language is present.
    ASSERT_TRUE(app::LoadStringLibraries(alone, 0x0407));
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_SAME_DRIVE),
              "Kann nicht auf demselben Laufwerk speichern.");
    EXPECT_EQ(app::LoadString(app::IDS_CANNOT_SAVE_IN_ROOT), "");
}

TEST_F(StringLibrariesTest, UnusableFilesAreSkippedAndNothingLoadsWithoutEnglish) {
    const std::string dir = FolderWith({{BIN_DIR + "/Res_0409.so", "Res_0409.so"}});
    { std::ofstream(dir + "/Res_0412.so") << "not a module"; }
    ASSERT_TRUE(app::LoadStringLibraries(dir, 1042));
    EXPECT_EQ(app::StringLanguage(), 0x0409u);

    // A folder carrying the right name is not a library.
    const std::string dirs = testsupport::ScratchDir("lang_folder_named_like_library");
    fs::create_directory(fs::path(dirs) / "Res_0409.so");
    // A folder named like the English library cannot be opened, and with no usable library at all
    // the load fails.
    EXPECT_FALSE(app::LoadStringLibraries(dirs, 1033));

    const std::string broken = testsupport::ScratchDir("lang_only_broken");
    { std::ofstream(broken + "/Res_0409.so") << "not a module"; }
    EXPECT_FALSE(app::LoadStringLibraries(broken, 1033));
    // The failed load leaves nothing loaded, even though English was loaded earlier in this test:
    // language 0 and empty texts.
    EXPECT_FALSE(app::StringLibraryLoaded());
    EXPECT_EQ(app::StringLanguage(), 0u);
    EXPECT_EQ(app::LoadString(app::IDS_ERROR), "");
    // This text is a constant in the program, available when no library could be loaded.
    EXPECT_STREQ(app::RESOURCE_LOAD_FAILED_TEXT, "Can not load resource file.");

    EXPECT_FALSE(app::LoadStringLibraries(dir + "/no such folder", 1033));
}

TEST_F(StringLibrariesTest, InstalledLanguagesAreTheUsableLibrariesByTheirOwnNames) {
    // Korean under a lower-case name, a second English copy, a file that is no module, and a
    // name of another pattern.
    const std::string dir = FolderWith({{BIN_DIR + "/Res_0409.so", "Res_0409.so"},
                                        {BIN_DIR + "/Res_0412.so", "res_0412.SO"},
                                        {BIN_DIR + "/Res_0409.so", "Res_0C09.so"},
                                        {BIN_DIR + "/Res_0412.so", "Res_412.so"}});
    { std::ofstream(dir + "/Res_0407.so") << "not a module"; }
    // Res_0C09.so is a copy of the English library, so two files report 0x0409. They produce one
    // entry, keeping "Res_0409.so", which comes before "Res_0C09.so" because '4' sorts before 'C'.
    // The fake Res_0407.so and Res_412.so, whose name has a different pattern, are not listed.
    const std::vector<app::InstalledLanguage> found = app::InstalledLanguages(dir);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].language, 0x0409u);
    EXPECT_EQ(found[0].name, "English");
    EXPECT_EQ(found[0].path, dir + "/Res_0409.so");  // the first name in byte order
    EXPECT_EQ(found[1].language, 0x0412u);
    EXPECT_EQ(found[1].name, "한국어");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(app::InstalledLanguages(dir + "/no such folder").empty());
}

TEST_F(StringLibrariesTest, LookupsDuringALanguageSwitchSeeOneLanguageOrTheOther) {
    ASSERT_TRUE(app::LoadStringLibraries(BIN_DIR, 1033));
    std::atomic<bool> stop{false};
    // bad is atomic because all three readers may increment it at once.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Each lookup must return a whole text in one language; an empty, mixed or torn result
            // counts as bad.
            while (!stop) {
                const std::string s = app::LoadString(app::IDS_ERROR);
                if (s != "Error" && s != "오류") ++bad;
            }
        });
    }
    // Odd i loads 1033 and even i loads 1042, so the first switch is to Korean and the last, at i
    // = 39, is back to English.
    for (int i = 0; i < 40; ++i) app::LoadStringLibraries(BIN_DIR, i % 2 ? 1033 : 1042);
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad, 0);
}
