// The version records the layer reports, SIDs, access tokens and account lookup.
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/handle.h"
#include "platform/last_error.h"
#include "tests/support/fixtures.h"

using namespace platform;

namespace {

class SystemTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ResetVersionIdentity();
        SetAccountIdentity(std::nullopt);
        SetDiskRightsProbe(nullptr);
    }
};

TEST_F(SystemTest, VersionRecordsBySize) {
    SetPlatformByName("2000");
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof(ex);
    ASSERT_TRUE(GetVersionExA(&ex));
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.dwMajorVersion, 5u);
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 4");

    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwBuildNumber, 2195u);

    basic.dwOSVersionInfoSize = 100;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&basic));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The 9x family knows only the basic record.
    SetPlatformByName("me");
    EXPECT_FALSE(GetVersionExA(&ex));
    basic = OSVERSIONINFOA{};
    basic.dwOSVersionInfoSize = sizeof(basic);
    ASSERT_TRUE(GetVersionExA(&basic));
    EXPECT_EQ(basic.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(basic.dwMinorVersion, 90u);
}

TEST_F(SystemTest, ClassicVersionWord) {
    SetPlatformByName("win98");
    DWORD v = GetVersion();
    EXPECT_EQ(v & 0xFF, 4u);
    EXPECT_EQ((v >> 8) & 0xFF, 10u);
    EXPECT_NE(v & 0x80000000u, 0u);
    EXPECT_TRUE(IsWin9xFamily());
    SetPlatformByName("xp");
    v = GetVersion();
    EXPECT_EQ(v & 0xFFFF, 0x0105u);
    EXPECT_EQ(v & 0x80000000u, 0u);
    EXPECT_FALSE(IsWin9xFamily());
}

TEST_F(SystemTest, PersonalityNames) {
    EXPECT_EQ(ParsePersonality("WIN98"), Personality::Win98);
    EXPECT_EQ(ParsePersonality("2000"), Personality::Win2000);
    EXPECT_EQ(ParsePersonality("winxp"), Personality::Xp);
    EXPECT_EQ(ParsePersonality("vista"), std::nullopt);
    EXPECT_EQ(ParsePersonality(""), std::nullopt);
}

TEST_F(SystemTest, SidsAreBuiltComparedAndMeasured) {
    PSID a = nullptr, b = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &a));
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         545, 0, 0, 0, 0, 0, 0, &b));
    EXPECT_TRUE(IsValidSid(a));
    EXPECT_EQ(GetLengthSid(a), 16u);
    EXPECT_EQ(*GetSidSubAuthorityCount(a), 2);
    EXPECT_EQ(*GetSidSubAuthority(a, 1), 544u);
    EXPECT_EQ(GetSidIdentifierAuthority(a)->Value[5], 5);
    EXPECT_TRUE(EqualSid(a, a));
    EXPECT_FALSE(EqualSid(a, b));
    EXPECT_FALSE(IsValidSid(nullptr));
    EXPECT_FALSE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 9, 0, 0, 0, 0, 0, 0, 0, 0, &b));
    FreeSid(a);
    FreeSid(b);
}

TEST_F(SystemTest, TokenInformationSizesAndLayout) {
    SetAccountIdentity(AccountIdentity{1000, 100, {100, 24, 27}});
    SetDiskRightsProbe([](const AccountIdentity&) { return false; });
    HANDLE token = 0;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));

    DWORD needed = 0;
    SetLastError(0);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_GT(needed, 0u);
    std::vector<BYTE> small(needed - 1);
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, small.data(), needed - 1, &needed));

    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    ASSERT_EQ(groups->GroupCount, 3u) << "primary group once, supplementary ones after";
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        PSID sid = groups->Groups[i].Sid;
        // Every SID lies inside the caller's buffer.
        ASSERT_GE(static_cast<BYTE*>(sid), buffer.data());
        ASSERT_LE(static_cast<BYTE*>(sid) + GetLengthSid(sid), buffer.data() + buffer.size());
        EXPECT_EQ(*GetSidSubAuthority(sid, 0), SECURITY_UNIX_GROUP_RID);
    }
    EXPECT_EQ(*GetSidSubAuthority(groups->Groups[0].Sid, 1), 100u);
    EXPECT_EQ(*GetSidSubAuthority(groups->Groups[2].Sid, 1), 27u);

    std::vector<BYTE> user(64);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), 64, &needed));
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    EXPECT_EQ(*GetSidSubAuthority(sid, 1), 1000u);

    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, user.data(), 64, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // No thread impersonates.
    HANDLE thread_token = 0;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE_, &thread_token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
}

TEST_F(SystemTest, LookupNamesUsersGroupsAndAdministrators) {
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    char name[64], domain[64];
    DWORD name_len = sizeof(name), domain_len = sizeof(domain);
    SID_NAME_USE use{};
    ASSERT_TRUE(LookupAccountSidA(nullptr, admins, name, &name_len, domain, &domain_len, &use));
    EXPECT_STREQ(name, "Administrators");
    EXPECT_STREQ(domain, "BUILTIN");
    EXPECT_EQ(use, SidTypeAlias);
    EXPECT_EQ(name_len, 14u);

    name_len = 14;  // no room for the zero
    EXPECT_FALSE(LookupAccountSidA(nullptr, admins, name, &name_len, domain, &domain_len, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(name_len, 15u);
    FreeSid(admins);

    PSID root_group = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_UNIX_AUTHORITY, 2, SECURITY_UNIX_GROUP_RID, 0, 0,
                                         0, 0, 0, 0, 0, &root_group));
    name_len = sizeof(name);
    domain_len = sizeof(domain);
    ASSERT_TRUE(LookupAccountSidA(nullptr, root_group, name, &name_len, domain, &domain_len, &use));
    EXPECT_STREQ(name, "root");
    EXPECT_STREQ(domain, "Unix Group");
    FreeSid(root_group);

    PSID unknown = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 1, 18, 0, 0, 0, 0, 0, 0, 0, &unknown));
    name_len = sizeof(name);
    domain_len = sizeof(domain);
    EXPECT_FALSE(LookupAccountSidA(nullptr, unknown, name, &name_len, domain, &domain_len, &use));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
    FreeSid(unknown);
}

TEST_F(SystemTest, ImagesOnlyMachineNeedsOnlyReadableImages) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other accounts";
    std::string dir = testsupport::ScratchDir("rights");
    std::string mine = dir + "/mine.img", theirs = dir + "/theirs.img";
    std::ofstream(mine) << "x";
    std::ofstream(theirs) << "x";
    ASSERT_EQ(chown(mine.c_str(), 1000, 1000), 0);
    ASSERT_EQ(chmod(mine.c_str(), 0600), 0);
    ASSERT_EQ(chown(theirs.c_str(), 2000, 2000), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0600), 0);

    AccountIdentity user{1000, 1000, {}};
    SetAccountIdentity(user);
    SetDiskRightsProbe(ProbeForPaths({mine}));
    EXPECT_TRUE(AccountIsAdministrator(user));
    SetDiskRightsProbe(ProbeForPaths({mine, theirs}));
    EXPECT_FALSE(AccountIsAdministrator(user));
    ASSERT_EQ(chmod(theirs.c_str(), 0604), 0);
    EXPECT_TRUE(AccountIsAdministrator(user)) << "readable by others";
    SetDiskRightsProbe(ProbeForPaths({dir + "/missing.img"}));
    EXPECT_FALSE(AccountIsAdministrator(user));
    EXPECT_TRUE(AccountIsAdministrator(AccountIdentity{0, 0, {}})) << "root reads everything";
}

TEST_F(SystemTest, DefaultLanguageFromTheLocale) {
    struct Case {
        const char* lang;
        WORD id;
    };
    const Case cases[] = {{"ko_KR.UTF-8", 0x0412}, {"en_US.UTF-8", 0x0409}, {"de_DE@euro", 0x0407},
                          {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409}};
    const char* saved = std::getenv("LANG");
    std::string saved_lang = saved ? saved : "";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(GetSystemDefaultLangID(), c.id) << c.lang;
    }
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0412) << "LC_ALL wins";
    unsetenv("LC_ALL");
    if (saved) setenv("LANG", saved_lang.c_str(), 1);
}

}  // namespace
