// CToolvex: registry values, versions, accounts, module versions, item-id lists and the
// Properties walk.
#include "toolvex/toolvex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/system.h"
#include "tests/support/fixtures.h"

using namespace platform;

namespace {

// The key every registry-table row reads, created below HKEY_LOCAL_MACHINE by the row setup and by
// Store.
constexpr const char* KEY = "SOFTWARE\\Ferromax\\Test";
// Preset into the DWORD output so a row can tell an output the read never touched (dw_out ==
// SENTINEL) from one it cleared to 0.
constexpr DWORD SENTINEL = 0xDEADBEEF;

class ToolvexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = testsupport::ScratchDir("toolvex");
        // Each test gets its own store file in its own scratch folder, so every test starts with
        // an empty registry; the overwrite flag 1 replaces a path left by an earlier test.
        setenv("FERROMAX_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
    }
    // Every hook a test may replace goes back to its default and both environment variables are
    // removed, so a platform, account or store chosen by one test never reaches the next.
    void TearDown() override {
        unsetenv("FERROMAX_REGISTRY");
        unsetenv("FERROMAX_PLATFORM");
        ResetVersionIdentity();
        SetAccountIdentity(std::nullopt);
        SetDiskRightsProbe(nullptr);
        SetDebugOutputSink(nullptr);
        SetShellLauncher(nullptr);
        SetDriveFolderResolver(nullptr);
    }

    // Stores a raw value under HKEY_LOCAL_MACHINE\KEY.
    static void Store(const char* name, DWORD type, const std::vector<BYTE>& bytes) {
        // ASSERT_EQ in a void helper returns only from Store, not from the calling test, which
        // then goes on to its own checks.
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The size is bytes.size() with no terminator added, so an empty vector stores a
        // zero-length value (the EmptyString row).
        ASSERT_EQ(
            RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string m_dir;
    CToolvex m_toolvex;
};

// ---- Registry semantics, one row per state of the store ---------------------------------

struct RegistryRow {
    // Used as the instance name, so a failing row is reported by this text.
    const char* what;
    bool key_exists;
    bool value_exists;
    DWORD type;
    std::vector<BYTE> stored;
    // dw_result and dw_out are what DWReadRegistryValue returns and leaves in its output;
    // ch_result and ch_out are the same for CHReadRegistryValue.
    int dw_result;
    DWORD dw_out;  // SENTINEL: untouched
    int ch_result;
    std::vector<BYTE> ch_out;  // empty: untouched
};

class RegistryTable : public ToolvexTest, public ::testing::WithParamInterface<RegistryRow> {};

TEST_P(RegistryTable, ReadsGiveResultAndOutput) {
    const RegistryRow& row = GetParam();
    // The key and the value are created separately, so NoKey, NoValue and a stored value are three
    // distinct states of the store.
    if (row.key_exists) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    if (row.value_exists) Store("Value", row.type, row.stored);

    // NoKey expects SENTINEL back while NoValue expects 0: the read clears its output once the key
    // opens, even when the value is then missing.
    DWORD dw = SENTINEL;
    EXPECT_EQ(m_toolvex.DWReadRegistryValue(KEY, "Value", &dw), row.dw_result);
    EXPECT_EQ(dw, row.dw_out);

    char out[CToolvex::VALUE_BUFFER];
    // Filling with 0x5A lets an untouched buffer be told apart from one that was cleared or
    // written.
    std::memset(out, 0x5A, sizeof(out));
    EXPECT_EQ(m_toolvex.CHReadRegistryValue(KEY, "Value", out), row.ch_result);
    if (row.ch_out.empty()) {
        EXPECT_EQ(static_cast<BYTE>(out[0]), 0x5A) << "output was touched";
    } else {
        EXPECT_EQ(std::vector<BYTE>(out, out + row.ch_out.size()), row.ch_out);
    }
}

// Text("abc") gives {'a','b','c',0}; with zero false the terminator is left off, as in the
// StringWithoutZero row.
std::vector<BYTE> Text(const std::string& s, bool zero = true) {
    std::vector<BYTE> v(s.begin(), s.end());
    if (zero) v.push_back(0);
    return v;
}

// Dword stores {7,1,0,0}, read as 7 + 1*256 = 0x107, and the text read hands back the raw four
// bytes. String rows fail the DWORD read but clear its output. StringWithoutZero comes back
// terminated. StringFillsBuffer is 256 bytes with its zero and is read in full, while
// StringTooLong is 301 bytes, fails and leaves the buffer untouched.
INSTANTIATE_TEST_SUITE_P(
    Rows, RegistryTable,
    ::testing::Values(
        RegistryRow{"NoKey", false, false, REG_NONE, {}, 0, SENTINEL, 0, {}},
        RegistryRow{"NoValue", true, false, REG_NONE, {}, 0, 0, 0, {}},
        RegistryRow{"Dword", true, true, REG_DWORD, {7, 1, 0, 0}, 1, 0x107, 1, {7, 1, 0, 0}},
        RegistryRow{"String", true, true, REG_SZ, Text("abc"), 0, 0, 1, Text("abc")},
        RegistryRow{"StringWithoutZero", true, true, REG_SZ, Text("xyz", false), 0, 0, 1,
                    Text("xyz")},
        RegistryRow{"EmptyString", true, true, REG_SZ, {}, 0, 0, 1, {0}},
        RegistryRow{"FourByteBinary", true, true, REG_BINARY, {1, 2, 3, 4}, 0, 0, 1, {1, 2, 3, 4}},
        RegistryRow{"StringTooLong", true, true, REG_SZ, Text(std::string(300, 'q')), 0, 0, 0, {}},
        RegistryRow{"StringFillsBuffer", true, true, REG_SZ, Text(std::string(255, 'w')), 0, 0, 1,
                    Text(std::string(255, 'w'))}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ToolvexTest, WritesCreateTheKeyAndDeleteRemoves) {
    // The parent keys of SOFTWARE\New\Deep do not exist yet; the writes create the whole path.
    EXPECT_EQ(m_toolvex.DWWriteRegistryValue("SOFTWARE\\New\\Deep", "Level", 5), 1);
    EXPECT_EQ(m_toolvex.CHWriteRegistryValue("SOFTWARE\\New\\Deep", "Name", "Ferro"), 1);
    DWORD dw = 0;
    // The lowercase path and value name still find the value, so key and value names are matched
    // without regard to case.
    EXPECT_EQ(m_toolvex.DWReadRegistryValue("software\\new\\deep", "level", &dw), 1);
    EXPECT_EQ(dw, 5u);
    char text[CToolvex::VALUE_BUFFER] = {};
    EXPECT_EQ(m_toolvex.CHReadRegistryValue("SOFTWARE\\New\\Deep", "Name", text), 1);
    EXPECT_STREQ(text, "Ferro");

    EXPECT_EQ(m_toolvex.DeleteRegistryValue("SOFTWARE\\New\\Deep", "Level"), 1);
    // After the delete the key still opens, so the failed read clears dw to 0 rather than leaving
    // the 5.
    EXPECT_EQ(m_toolvex.DWReadRegistryValue("SOFTWARE\\New\\Deep", "Level", &dw), 0);
    EXPECT_EQ(dw, 0u);
    // Deleting what is not there leaves the same state and succeeds.
    EXPECT_EQ(m_toolvex.DeleteRegistryValue("SOFTWARE\\New\\Deep", "Level"), 1);
    // A key that does not exist at all also counts as a successful delete.
    EXPECT_EQ(m_toolvex.DeleteRegistryValue("SOFTWARE\\Nowhere", "Level"), 1);

    // The Ex read looks under the root it is given.
    EXPECT_EQ(
        m_toolvex.CHReadRegistryValueEx(HKEY_CURRENT_USER, "SOFTWARE\\New\\Deep", "Name", text), 0);
    // The non-Ex writes above went under HKEY_LOCAL_MACHINE, so only that root finds Name.
    EXPECT_EQ(
        m_toolvex.CHReadRegistryValueEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\New\\Deep", "Name", text),
        1);
}

TEST_F(ToolvexTest, WritesReportAStoreThatCannotOpen) {
    // No folder can be made below /proc, so the store cannot open; here even the delete returns 0,
    // unlike a delete of a missing value in an open store.
    setenv("FERROMAX_REGISTRY", "/proc/no-such-place/registry.db", 1);
    EXPECT_EQ(m_toolvex.DWWriteRegistryValue(KEY, "Level", 5), 0);
    EXPECT_EQ(m_toolvex.CHWriteRegistryValue(KEY, "Name", "x"), 0);
    EXPECT_EQ(m_toolvex.DeleteRegistryValue(KEY, "Name"), 0);
}

// ---- GetTextualSid ------------------------------------------------------------------------

std::vector<BYTE> MakeSid(std::vector<BYTE> authority, std::vector<DWORD> subs) {
    // Byte 0 is the revision (1), byte 1 the sub-authority count, bytes 2-7 the identifier
    // authority, then 4 bytes per sub-authority in host order; {32, 544} gives 8 + 4*2 = 16 bytes.
    // The authority must hold at least 6 bytes.
    std::vector<BYTE> sid(8 + 4 * subs.size());
    sid[0] = 1;
    sid[1] = static_cast<BYTE>(subs.size());
    std::memcpy(&sid[2], authority.data(), 6);
    for (size_t i = 0; i < subs.size(); ++i) std::memcpy(&sid[8 + 4 * i], &subs[i], 4);
    return sid;
}

struct SidRow {
    const char* what;
    std::vector<BYTE> authority;
    std::vector<DWORD> subs;
    const char* text;
};

class TextualSid : public ToolvexTest, public ::testing::WithParamInterface<SidRow> {};

TEST_P(TextualSid, WritesAuthorityAndSubAuthorities) {
    const SidRow& row = GetParam();
    std::vector<BYTE> sid = MakeSid(row.authority, row.subs);
    char out[512];
    DWORD len = sizeof(out);
    ASSERT_EQ(m_toolvex.GetTextualSid(sid.data(), out, &len), 1);
    EXPECT_STREQ(out, row.text);
    // len comes back as the text's length without its terminator.
    EXPECT_EQ(len, std::strlen(row.text));
}

// The six authority bytes are read big-endian: 01 02 03 04 gives 0x01020304 = 16909060. Once
// either of the top two bytes is nonzero, the authority is written as 0x and twelve lowercase hex
// digits. FifteenLargest is the longest text, with 15 sub-authorities.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextualSid,
    ::testing::Values(
        SidRow{"Administrators", {0, 0, 0, 0, 0, 5}, {32, 544}, "S-1-5-32-544"},
        SidRow{"UnixUser", {0, 0, 0, 0, 0, 22}, {1, 1000}, "S-1-22-1-1000"},
        SidRow{"BigEndianAuthority", {0, 0, 1, 2, 3, 4}, {7}, "S-1-16909060-7"},
        SidRow{"HexAuthority", {1, 2, 0, 0, 0, 5}, {7}, "S-1-0x010200000005-7"},
        SidRow{"NoSubAuthority", {0, 0, 0, 0, 0, 1}, {}, "S-1-1"},
        SidRow{"FifteenLargest",
               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
               std::vector<DWORD>(15, 0xFFFFFFFFu),
               "S-1-0xffffffffffff-4294967295-4294967295-4294967295-4294967295-4294967295-"
               "4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-"
               "4294967295-4294967295-4294967295"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ToolvexTest, TextualSidReportsTheBufferItNeeds) {
    std::vector<BYTE> sid = MakeSid({0, 0, 0, 0, 0, 5}, {32, 544});
    char out[128];
    std::memset(out, 0x5A, sizeof(out));
    // The size asked for is 28 plus 12 per sub-authority, 28 + 24 = 52, whatever the real text
    // length; 51 is one short.
    DWORD len = 28 + 12 * 2 - 1;
    // Clearing the error first proves that the failing call set ERROR_INSUFFICIENT_BUFFER itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(m_toolvex.GetTextualSid(sid.data(), out, &len), 0);
    EXPECT_EQ(len, 52u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(static_cast<BYTE>(out[0]), 0x5A);
    // Exactly the size asked for is enough.
    EXPECT_EQ(m_toolvex.GetTextualSid(sid.data(), out, &len), 1);
    EXPECT_STREQ(out, "S-1-5-32-544");

    std::vector<BYTE> bad = sid;
    bad[0] = 2;  // revision
    len = sizeof(out);
    EXPECT_EQ(m_toolvex.GetTextualSid(bad.data(), out, &len), 0);
    bad = sid;
    bad[1] = 16;  // sub-authority count
    // 16 is one more than the 15 sub-authorities FifteenLargest shows are accepted.
    EXPECT_EQ(m_toolvex.GetTextualSid(bad.data(), out, &len), 0);
    EXPECT_EQ(m_toolvex.GetTextualSid(nullptr, out, &len), 0);
}

// ---- GetSystemVersion ---------------------------------------------------------------------

struct VersionRow {
    const char* platform;
    int version;
    int server;
};

class SystemVersion : public ToolvexTest, public ::testing::WithParamInterface<VersionRow> {};

// The same platform is selected twice: first by SetPlatformByName, then, after
// ResetVersionIdentity drops that identity, through FERROMAX_PLATFORM.
TEST_P(SystemVersion, CodesForEachReportedSystem) {
    const VersionRow& row = GetParam();
    ASSERT_TRUE(SetPlatformByName(row.platform));
    int version = -1, server = -1;
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, row.version);
    EXPECT_EQ(server, row.server);

    // The environment variable selects the same system.
    ResetVersionIdentity();
    setenv("FERROMAX_PLATFORM", row.platform, 1);
    version = server = -1;
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, row.version);
}

// Each row pairs a platform name with its version code; "later" reports 0, like win95.
INSTANTIATE_TEST_SUITE_P(Rows, SystemVersion,
                         ::testing::Values(VersionRow{"win95", 0, 0}, VersionRow{"win98", 1, 0},
                                           VersionRow{"me", 1, 0}, VersionRow{"nt4", 3, 0},
                                           VersionRow{"2000", 4, 0}, VersionRow{"xp", 5, 0},
                                           VersionRow{"later", 0, 0}),
                         [](const auto& info) { return std::string(info.param.platform); });

TEST_F(ToolvexTest, LinuxReportsTheNtFamilyByDefault) {
    ResetVersionIdentity();
    unsetenv("FERROMAX_PLATFORM");
    int version = -1, server = -1;
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(server, 0);
    // An unknown name is rejected by SetPlatformByName and ignored in the environment variable, so
    // the default 5 stays.
    EXPECT_FALSE(SetPlatformByName("os2"));
    setenv("FERROMAX_PLATFORM", "os2", 1);
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, 5);
}

TEST_F(ToolvexTest, ServerProductsAndTheBasicRecord) {
    VersionIdentity v = IdentityOf(Personality::Win2000);
    // Only the product type changes from the stock 2000 identity, so the server flag alone follows
    // it.
    v.product_type = VER_NT_SERVER;
    SetVersionIdentity(v);
    int version = -1, server = -1;
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, 4);
    EXPECT_EQ(server, 1);

    // A system without the extended record: the product type comes from the registry.
    v = IdentityOf(Personality::Nt4);
    v.extended_record = false;
    SetVersionIdentity(v);
    // This value is written with CHWriteRegistryValue into the same store the version check reads.
    const char* options = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(server, 1) << "no product type: not a workstation";
    ASSERT_EQ(m_toolvex.CHWriteRegistryValue(options, "ProductType", "WinNT"), 1);
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(server, 0);
    ASSERT_EQ(m_toolvex.CHWriteRegistryValue(options, "ProductType", "ServerNT"), 1);
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(server, 1);

    // A Win32s platform id gives 0 and 0 even with ServerNT still stored.
    v.platform_id = VER_PLATFORM_WIN32s;
    SetVersionIdentity(v);
    EXPECT_EQ(m_toolvex.GetSystemVersion(&version, &server), 1);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(server, 0);
}

// ---- IsAdmin and the account ---------------------------------------------------------------

TEST_F(ToolvexTest, AdministratorIsRootOrWhoMayReadTheDisks) {
    // Root is an administrator even when the probe refuses; any other account is one only when the
    // probe allows it.
    SetDiskRightsProbe([](const AccountIdentity&) { return false; });
    SetAccountIdentity(AccountIdentity{0, 0, {}});
    EXPECT_EQ(m_toolvex.IsAdmin(), 1);
    SetAccountIdentity(AccountIdentity{1000, 1000, {24, 100}});
    EXPECT_EQ(m_toolvex.IsAdmin(), 0);
    SetDiskRightsProbe([](const AccountIdentity&) { return true; });
    EXPECT_EQ(m_toolvex.IsAdmin(), 1);

    // Many groups overflow the classic 1024-byte buffer; the answer must not change.
    AccountIdentity crowded{1000, 1000, {}};
    // Groups 2000 to 2199, 200 in all.
    for (uint32_t g = 2000; g < 2200; ++g) crowded.groups.push_back(g);
    SetAccountIdentity(crowded);
    EXPECT_EQ(m_toolvex.IsAdmin(), 1);
    SetDiskRightsProbe([](const AccountIdentity&) { return false; });
    EXPECT_EQ(m_toolvex.IsAdmin(), 0);
}

TEST_F(ToolvexTest, MembershipOfTheDeviceGroupGivesTheRight) {
    // Giving the file to group 4242 needs chown, which needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another group";
    // A stand-in for a block device: owned by root and group 4242, readable by the group.
    std::string device = m_dir + "/sdz";
    std::ofstream(device) << "x";
    ASSERT_EQ(chown(device.c_str(), 0, 4242), 0);
    // Mode 0640 lets group 4242 read but not others, and uid 1000 is not the owner, so only the
    // group can give the right.
    ASSERT_EQ(chmod(device.c_str(), 0640), 0);
    SetDiskRightsProbe(
        [device](const AccountIdentity& account) { return AccountMayRead(account, device); });

    SetAccountIdentity(AccountIdentity{1000, 1000, {4242}});
    EXPECT_EQ(m_toolvex.IsAdmin(), 1);
    // The group counts as the primary gid as well as a supplementary group; group 27 alone does
    // not.
    SetAccountIdentity(AccountIdentity{1000, 4242, {}});
    EXPECT_EQ(m_toolvex.IsAdmin(), 1);
    SetAccountIdentity(AccountIdentity{1000, 1000, {27}});
    EXPECT_EQ(m_toolvex.IsAdmin(), 0);
}

TEST_F(ToolvexTest, CurrentSidAndName) {
    SetAccountIdentity(AccountIdentity{0, 0, {}});
    char sid[CToolvex::SID_TEXT_BUFFER], name[64], domain[64];
    DWORD name_len = sizeof(name), domain_len = sizeof(domain);
    ASSERT_EQ(m_toolvex.GetCurrentSidAndName(sid, name, &name_len, domain, &domain_len), 1);
    // Authority 22 with sub-authorities 1 and the uid.
    EXPECT_STREQ(sid, "S-1-22-1-0");
    EXPECT_STREQ(name, "root");
    EXPECT_EQ(name_len, 4u);
    EXPECT_STREQ(domain, "Unix User");

    // An account without a name (a container's arbitrary uid) is named by its number.
    SetAccountIdentity(AccountIdentity{3999123, 3999123, {}});
    name_len = sizeof(name);
    domain_len = sizeof(domain);
    ASSERT_EQ(m_toolvex.GetCurrentSidAndName(sid, name, &name_len, domain, &domain_len), 1);
    EXPECT_STREQ(sid, "S-1-22-1-3999123");
    EXPECT_STREQ(name, "3999123");

    // A name buffer that is too small fails with the debugger text.
    std::string debug;
    SetDebugOutputSink([&debug](const std::string& text) { debug += text; });
    // The identity is still 3999123, whose name "3999123" needs 7 characters plus its zero, so 3
    // fails and name_len comes back as 8.
    name_len = 3;
    domain_len = sizeof(domain);
    EXPECT_EQ(m_toolvex.GetCurrentSidAndName(sid, name, &name_len, domain, &domain_len), 0);
    EXPECT_EQ(debug, "LookupAccountSid fail\n");
    EXPECT_EQ(name_len, 8u);
}

// ---- Module versions ------------------------------------------------------------------------

TEST_F(ToolvexTest, DllVersions) {
    // The test module reports 5.82, and (5 << 16) + 82 = 0x50052.
    EXPECT_EQ(m_toolvex.GetDllVersion(VERSION_MODULE), 0x50052u);
    EXPECT_EQ(m_toolvex.GetDllVersion(TOOLVEX_MODULE),
              (static_cast<DWORD>(FERROMAX_VERSION_MAJOR) << 16) + FERROMAX_VERSION_MINOR);
    EXPECT_EQ(m_toolvex.GetDllVersion("Shell32.dll"), 0x60000u);
    // The failing module's DllGetVersion returns E_FAIL, which reads as version 0, as do a module
    // without the export, a missing file and an unknown name.
    EXPECT_EQ(m_toolvex.GetDllVersion(FAILING_MODULE), 0u);
    EXPECT_EQ(m_toolvex.GetDllVersion(PLATFORM_MODULE), 0u) << "no DllGetVersion export";
    EXPECT_EQ(m_toolvex.GetDllVersion((m_dir + "/missing.so").c_str()), 0u);
    EXPECT_EQ(m_toolvex.GetDllVersion("NoSuchModule.dll"), 0u);
}

TEST_F(ToolvexTest, MyComputerStringFollowsTheFamily) {
    const char* explorer =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\CLSID\\"
        "{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    const char* classes = "Software\\Classes\\CLSID\\{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    // Sets the key's default value (empty name) to text, including its terminating zero; ASSERT_EQ
    // here returns only from the lambda.
    auto put = [](const char* sub_key, const char* text) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, sub_key, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    char out[CToolvex::VALUE_BUFFER] = {};
    // Neither key exists yet, so there is nothing to read.
    SetPlatformByName("xp");
    EXPECT_EQ(m_toolvex.GetMyComputerString(out), 0);
    // The two keys hold different texts, so each answer shows which key its family reads: xp the
    // Explorer key, win98 the Classes key.
    put(explorer, "Workstation 7");
    put(classes, "My Computer");
    EXPECT_EQ(m_toolvex.GetMyComputerString(out), 1);
    EXPECT_STREQ(out, "Workstation 7");
    SetPlatformByName("win98");
    EXPECT_EQ(m_toolvex.GetMyComputerString(out), 1);
    EXPECT_STREQ(out, "My Computer");
}

// ---- Item-id lists ----------------------------------------------------------------------------

class PidlProbe : public CToolvex {
  public:
    using CToolvex::EnumObjects;
    using CToolvex::Pidl_Concatenate;
    using CToolvex::Pidl_Copy;
    using CToolvex::Pidl_Create;
    using CToolvex::Pidl_Free;
    using CToolvex::Pidl_GetNextItem;
    using CToolvex::Pidl_GetSize;
    using CToolvex::PropertyShow;
};

// Views the vector's bytes as a list in place; the vector must outlive every use of the pointer.
const ITEMIDLIST* AsList(const std::vector<BYTE>& bytes) {
    return reinterpret_cast<const ITEMIDLIST*>(bytes.data());
}

TEST_F(ToolvexTest, ItemIdListBytes) {
    PidlProbe probe;
    const std::vector<BYTE> empty{0, 0};
    // Each item starts with its 2-byte size: an item of 4 bytes, one of 3, then the 2-byte zero
    // terminator, so 4 + 3 + 2 = 9.
    const std::vector<BYTE> a{4, 0, 'a', 'b', 3, 0, 'c', 0, 0};
    const std::vector<BYTE> b{5, 0, 'x', 'y', 'z', 0, 0};
    EXPECT_EQ(probe.Pidl_GetSize(nullptr), 0u);
    EXPECT_EQ(probe.Pidl_GetSize(AsList(empty)), 2u);
    EXPECT_EQ(probe.Pidl_GetSize(AsList(a)), 9u);
    EXPECT_EQ(probe.Pidl_GetNextItem(nullptr), nullptr);
    // The next item starts the first item's size, 4 bytes, further on.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(probe.Pidl_GetNextItem(AsList(a))), a.data() + 4);

    ITEMIDLIST* ab = probe.Pidl_Concatenate(AsList(a), AsList(b));
    ASSERT_NE(ab, nullptr);
    const auto* p = reinterpret_cast<const BYTE*>(ab);
    // a loses its terminator (7 bytes) and b keeps its own (7 bytes): 14 in all.
    EXPECT_EQ(std::vector<BYTE>(p, p + 14),
              (std::vector<BYTE>{4, 0, 'a', 'b', 3, 0, 'c', 5, 0, 'x', 'y', 'z', 0, 0}));
    probe.Pidl_Free(ab);

    // A null on either side gives a copy of the other list.
    ITEMIDLIST* only_b = probe.Pidl_Concatenate(nullptr, AsList(b));
    ASSERT_NE(only_b, nullptr);
    p = reinterpret_cast<const BYTE*>(only_b);
    EXPECT_EQ(std::vector<BYTE>(p, p + b.size()), b);
    probe.Pidl_Free(only_b);

    ITEMIDLIST* only_a = probe.Pidl_Concatenate(AsList(a), nullptr);
    ASSERT_NE(only_a, nullptr);
    EXPECT_EQ(probe.Pidl_GetSize(only_a), 9u);
    probe.Pidl_Free(only_a);

    ITEMIDLIST* created = probe.Pidl_Create(16);
    ASSERT_NE(created, nullptr);
    p = reinterpret_cast<const BYTE*>(created);
    // A created list of 16 bytes is all zeros.
    EXPECT_EQ(std::vector<BYTE>(p, p + 16), std::vector<BYTE>(16, 0));
    probe.Pidl_Free(created);
    probe.Pidl_Free(nullptr);
    EXPECT_EQ(probe.Pidl_Copy(AsList(a)), nullptr);
}

// ---- Properties ---------------------------------------------------------------------------------

TEST_F(ToolvexTest, PropertyWalksTheNamespaceToTheItem) {
    std::string drive = m_dir + "/drive";
    ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((drive + "/Sub Folder").c_str(), 0755), 0);
    std::ofstream(drive + "/Sub Folder/Report,1.txt") << "x";
    // Drive letter r maps to the scratch folder; the path below is given in other cases than on
    // disk and still resolves to the real names.
    SetDriveFolderResolver([drive] {
        return std::vector<std::pair<char, std::string>>{{'r', drive}};
    });
    std::vector<std::vector<std::string>> launched;
    // The launcher records the command line and reports success without running anything.
    SetShellLauncher([&launched](const std::vector<std::string>& argv, const std::string&) {
        launched.push_back(argv);
        return true;
    });

    EXPECT_EQ(m_toolvex.Property("R:\\sub folder\\REPORT,1.TXT"), 1);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0][0], "dbus-send");
    EXPECT_EQ(launched[0][5], "org.freedesktop.FileManager1.ShowItemProperties");
    EXPECT_EQ(launched[0][6], "array:string:" + FileUri(drive + "/Sub Folder/Report,1.txt"));
    // Searching from 13, the length of "array:string:", checks only the URI part, where the comma
    // must not appear unescaped.
    EXPECT_EQ(launched[0][6].find(',', 13), std::string::npos) << "a comma would split the array";

    EXPECT_EQ(m_toolvex.Property("r:\\"), 1);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[1][6], "array:string:" + FileUri(drive));

    EXPECT_EQ(m_toolvex.Property("r:\\Sub Folder\\missing.txt"), 0);
    EXPECT_EQ(m_toolvex.Property("q:\\anything"), 0) << "a drive without a folder has no name";
    EXPECT_EQ(m_toolvex.Property("r"), 0);
    // None of the three failed lookups launched anything.
    EXPECT_EQ(launched.size(), 2u);

    // A copy shares the last menu safely after the original is gone.
    auto* copy = new CToolvex(m_toolvex);
    CToolvex other;
    other = *copy;
    delete copy;
    // A host path is taken as it stands, with no drive letter to resolve.
    EXPECT_EQ(other.Property((drive + "/Sub Folder").c_str()), 1);
    EXPECT_EQ(launched.back()[6], "array:string:" + FileUri(drive + "/Sub Folder"));
}

}  // namespace
