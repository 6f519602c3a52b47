// Settings: defaults written at the first start, fallbacks for values that fail to read or
// are out of range, and the document's write operations.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ferromax_doc.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "tests/support/fixtures.h"
#include "toolvex/toolvex.h"

using platform::DWORD;

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs before each test and points FERROMAX_REGISTRY at a registry.db file inside
        // the scratch folder, so every test reads and writes its own store. m_toolvex has already
        // been constructed by the time this runs. The final 1 lets setenv replace a value left
        // from an earlier test.
        setenv("FERROMAX_REGISTRY", (testsupport::ScratchDir("settings") + "/registry.db").c_str(),
               1);
    }
    // Removing the variable keeps later suites that use no registry fixture from inheriting this
    // test's store.
    void TearDown() override { unsetenv("FERROMAX_REGISTRY"); }

    // Reads a stored number into a 0xDEADBEEF sentinel rather than 0. An unwritten value therefore
    // cannot pass a check that expects 0, as the DeleteLevel and FileProperty rows do.
    DWORD Stored(const char* name) {
        DWORD value = 0xDEADBEEF;
        m_toolvex.DWReadRegistryValue(app::SETTINGS_KEY, name, &value);
        return value;
    }
    // Writes the value as text instead of a number. The read tests use this to store a value of
    // the wrong type.
    void StoreText(const char* name, const char* text) {
        ASSERT_EQ(m_toolvex.CHWriteRegistryValue(app::SETTINGS_KEY, name, text), 1);
    }

    CToolvex m_toolvex;
};

// Starting from an empty store, InitSettings writes all seven values. The language comes from its
// argument and the rest are fixed defaults. replacement_char is the text form of DeleteFileChar,
// and 64 is '@' in ASCII.
TEST_F(SettingsTest, FirstStartWritesEveryDefault) {
    app::InitSettings(m_toolvex, 0x0412);
    EXPECT_EQ(Stored("CurrentLanguage"), 0x0412u);
    EXPECT_EQ(Stored("MaxLanguage"), 2u);
    EXPECT_EQ(Stored("FileProperty"), 0x7Fu);
    EXPECT_EQ(Stored("MsgProperty"), 0x1Fu);
    EXPECT_EQ(Stored("NoFileSize"), 0x100000u);
    EXPECT_EQ(Stored("DeleteFileChar"), 64u);
    EXPECT_EQ(Stored("DeleteLevel"), 3u);

    app::Settings s = app::ReadSettings(m_toolvex);
    EXPECT_EQ(s.current_language, 0x0412u);
    EXPECT_EQ(s.max_language, 2u);
    EXPECT_EQ(s.replacement_char, "@");
}

// A value that reads as a number stays untouched even when it is out of range: DeleteLevel 99
// survives InitSettings. A value stored as text is overwritten with its default. Only the read
// path replaces 99 with 3.
TEST_F(SettingsTest, LaterStartsKeepStoredValuesAndReplaceOnlyUnreadableOnes) {
    ASSERT_EQ(m_toolvex.DWWriteRegistryValue(app::SETTINGS_KEY, "FileProperty", 5), 1);
    ASSERT_EQ(m_toolvex.DWWriteRegistryValue(app::SETTINGS_KEY, "DeleteLevel", 99), 1);
    StoreText("MsgProperty", "31");  // a text is no number: rewritten
    app::InitSettings(m_toolvex, 0x0409);
    EXPECT_EQ(Stored("FileProperty"), 5u);
    EXPECT_EQ(Stored("DeleteLevel"), 99u) << "a stored value is the user's; reads fall back";
    EXPECT_EQ(Stored("MsgProperty"), 0x1Fu);
    EXPECT_EQ(app::ReadSettings(m_toolvex).wipe_level, 3u);
}

// Each row stores one value (or none) without InitSettings and reads the settings back.
struct FallbackRow {
    const char* name;
    // When true, the number is stored as its decimal text, for example "1042", instead of as a
    // number.
    bool as_text;
    DWORD stored;  // ignored when missing
    // When true, nothing is written, so the read sees a missing value.
    bool missing;
    // What ReadSetting must return: the stored number if accepted, otherwise the fallback.
    DWORD expected;
};

// Each row runs as its own test, so SetUp gives it a fresh registry path and rows cannot see each
// other's writes.
class Fallbacks : public SettingsTest, public ::testing::WithParamInterface<FallbackRow> {};

TEST_P(Fallbacks, ReadGivesStoredOrFallback) {
    const FallbackRow& row = GetParam();
    if (!row.missing) {
        if (row.as_text)
            StoreText(row.name, std::to_string(row.stored).c_str());
        else
            ASSERT_EQ(m_toolvex.DWWriteRegistryValue(app::SETTINGS_KEY, row.name, row.stored), 1);
    }
    EXPECT_EQ(app::ReadSetting(m_toolvex, *app::FindSettingDef(row.name)), row.expected);
}

// Rows show the accepted ranges by their edges. DeleteLevel keeps 0 and 5 but turns 6 into 3.
// NoFileSize keeps 999999999 but not 1000000000 or 0. FileProperty keeps 0 but turns 0x80 into
// 0x7F, and MsgProperty turns 0x3F into 0x1F. DeleteFileChar refuses 0, '/', '\\' and 0xE9.
// CurrentLanguage refuses 0 and 0x10409. It also refuses the text "1042", although 1042 equals the
// accepted 0x0412.
INSTANTIATE_TEST_SUITE_P(
    Rows, Fallbacks,
    ::testing::Values(FallbackRow{"CurrentLanguage", false, 0, true, 1033},
                      FallbackRow{"CurrentLanguage", false, 0x0412, false, 0x0412},
                      FallbackRow{"CurrentLanguage", true, 1042, false, 1033},
                      FallbackRow{"CurrentLanguage", false, 0, false, 1033},
                      FallbackRow{"CurrentLanguage", false, 0x10409, false, 1033},
                      FallbackRow{"MaxLanguage", false, 0, true, 1},
                      FallbackRow{"FileProperty", false, 0, false, 0},
                      FallbackRow{"FileProperty", false, 0x80, false, 0x7F},
                      FallbackRow{"MsgProperty", false, 0x3F, false, 0x1F},
                      FallbackRow{"NoFileSize", false, 0, false, 0x100000},
                      FallbackRow{"NoFileSize", false, 999999999, false, 999999999},
                      FallbackRow{"NoFileSize", false, 1000000000, false, 0x100000},
                      FallbackRow{"DeleteFileChar", false, '#', false, '#'},
                      FallbackRow{"DeleteFileChar", false, 0, false, 64},
                      FallbackRow{"DeleteFileChar", false, '/', false, 64},
                      FallbackRow{"DeleteFileChar", false, '\\', false, 64},
                      FallbackRow{"DeleteFileChar", false, 0xE9, false, 64},
                      FallbackRow{"DeleteLevel", false, 0, false, 0},
                      FallbackRow{"DeleteLevel", false, 5, false, 5},
                      FallbackRow{"DeleteLevel", false, 6, false, 3}),
    [](const auto& info) {
        // Several rows share a name, so the index makes each generated test name unique.
        return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

TEST_F(SettingsTest, DocumentReadsAndWritesThroughItsPairs) {
    platform::SetPlatformByName("xp");
    // The third argument is a screen width. 1280 gives class 4 here, and 1024 gives 3 for the
    // second document, matching the table in ClassOfEachWidth.
    app::CFerromaxDoc doc(&m_toolvex, 0x0409, 1280);
    EXPECT_EQ(doc.GetDeleteFileChar(), "@");
    EXPECT_EQ(doc.ScreenSizeClass(), 4);
    EXPECT_TRUE(doc.ShellVersion5());
    EXPECT_EQ(doc.PlatformCode(), 5);
    EXPECT_TRUE(doc.IsNtFamily());

    // Each setter returns 1 when it accepts and stores a value. It returns 0 when it refuses one,
    // as with 0 here, and then leaves both the document and the registry with the old value.
    EXPECT_EQ(doc.SetDeleteFileChar('#'), 1);
    EXPECT_EQ(doc.GetDeleteFileChar(), "#");
    EXPECT_EQ(Stored("DeleteFileChar"), static_cast<DWORD>('#'));
    EXPECT_EQ(doc.SetDeleteFileChar(0), 0);
    EXPECT_EQ(doc.GetDeleteFileChar(), "#");
    EXPECT_EQ(Stored("DeleteFileChar"), static_cast<DWORD>('#'));

    // The refused calls here (0, 6 and 0x20) leave their stored values alone. The second document
    // still reads the defaults or the earlier accepted writes, for example MsgProperty 0x1F.
    EXPECT_EQ(doc.SetNoFileSize(0), 0) << "the basic size cannot be 0";
    EXPECT_EQ(doc.SetNoFileSize(4096), 1);
    EXPECT_EQ(doc.SetDeleteLevel(6), 0);
    EXPECT_EQ(doc.SetDeleteLevel(5), 1);
    EXPECT_EQ(doc.SetFileProperty(0x41), 1);
    EXPECT_EQ(doc.SetMsgProperty(0x20), 0);
    EXPECT_EQ(doc.SetCurrentLanguage(0x0412), 1);
    EXPECT_EQ(doc.SetMaxLanguage(2), 1);

    // A second document (the next start) reads what the first wrote.
    app::CFerromaxDoc next(&m_toolvex, 0x0409, 1024);
    // Reading through a new document shows the accepted writes reached the registry and not just
    // the first document's fields.
    EXPECT_EQ(next.GetNoFileSize(), 4096u);
    EXPECT_EQ(next.GetDeleteLevel(), 5u);
    EXPECT_EQ(next.GetFileProperty(), 0x41u);
    EXPECT_EQ(next.GetMsgProperty(), 0x1Fu);
    EXPECT_EQ(next.GetCurrentLanguage(), 0x0412u);
    EXPECT_EQ(next.GetDeleteFileChar(), "#");
    EXPECT_EQ(next.ScreenSizeClass(), 3);

    // ProtectionStart has no default check elsewhere. It starts at 0 and reads back whatever was
    // set.
    EXPECT_EQ(next.GetProtectionStart(), 0u);
    EXPECT_EQ(next.SetProtectionStart(1), 1);
    EXPECT_EQ(next.GetProtectionStart(), 1u);
    // Undoes the "xp" platform chosen at the start so later tests see the default identity.
    platform::ResetVersionIdentity();
}

TEST(ScreenSize, ClassOfEachWidth) {
    // 1920 and 0 both give 3, the same class as 1024, so widths outside the listed steps fall into
    // class 3.
    const std::pair<int, int> cases[] = {{640, 1},  {800, 2},  {1024, 3}, {1280, 4},
                                         {1600, 5}, {1920, 3}, {0, 3}};
    for (auto [width, cls] : cases) EXPECT_EQ(app::ScreenSizeClass(width), cls) << width;
}

}  // namespace
