// The registry store: keys, typed values, handles and access, several processes at once.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "tests/support/fixtures.h"

using namespace platform;

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = testsupport::ScratchDir("registry");
        m_store = m_dir + "/registry.db";
        setenv("FERROMAX_REGISTRY", m_store.c_str(), 1);
    }
    // Unsetting the variable after each test keeps a later test outside this fixture from writing
    // into a scratch store that belongs to this one.
    void TearDown() override { unsetenv("FERROMAX_REGISTRY"); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning
    // void; on failure the test is marked failed and the returned handle stays 0.
    HKEY Create(const char* path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY key = 0;
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, sam, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }
    // Always passes exactly four bytes, the only length the store takes for REG_DWORD (a two-byte
    // write is refused with ERROR_INVALID_PARAMETER further down).
    static void SetDword(HKEY key, const char* name, DWORD value) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
                  ERROR_SUCCESS);
    }

    std::string m_dir;
    std::string m_store;
};

// Checks the lookup order: FERROMAX_REGISTRY, then XDG_CONFIG_HOME plus "/ferromax/registry.db",
// then HOME plus "/.config/ferromax/registry.db"; XDG_CONFIG_HOME and HOME are saved first and set
// back at the end.
TEST_F(RegistryTest, StorePathFollowsEnvironmentThenXdgThenHome) {
    EXPECT_EQ(RegistryStorePath(), m_store);
    unsetenv("FERROMAX_REGISTRY");
    std::string saved_xdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(RegistryStorePath(), "/x/config/ferromax/registry.db");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryStorePath(), "/home/someone/.config/ferromax/registry.db");
    if (!saved_xdg.empty()) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}

// Key path components and value names match without regard to case, and the disposition output
// tells a newly made key from an existing one.
TEST_F(RegistryTest, CreatesParentsAndOpensWithoutRegardToCase) {
    DWORD disposition = 0;
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ferromax\\Pro", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    SetDword(key, "Level", 3);
    RegCloseKey(key);

    // Same three components in other letter cases, so the existing key is opened rather than a
    // second one made.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\FERROMAX\\pro", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    // The parent was made on the way; the other root does not see the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ferromax", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // HKEY_CURRENT_USER is a separate tree, so a key made under HKEY_LOCAL_MACHINE is not found
    // there.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Ferromax", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ferromax\\PRO", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // size is in and out: it goes in as the buffer's capacity and comes back as the number of
    // bytes stored.
    DWORD value = 0, type = 0, size = sizeof(value);
    ASSERT_EQ(
        RegQueryValueExA(key, "LEVEL", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
}

// sizeof(text) is 12, the eleven characters plus the terminating NUL, so the stored REG_SZ data
// includes the terminator and every size reported back is 12.
TEST_F(RegistryTest, StringValuesAndBufferSizes) {
    HKEY key = Create("SOFTWARE\\Test");
    const char text[] = "hello world";
    ASSERT_EQ(RegSetValueExA(key, "Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof(text)),
              ERROR_SUCCESS);

    // Size only.
    DWORD size = 0, type = 0;
    // A null data pointer asks only for the type and the size, so nothing is copied.
    ASSERT_EQ(RegQueryValueExA(key, "Greeting", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(type, REG_SZ);

    // Too small: the size needed and the buffer untouched.
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof(small);
    // A four-byte buffer for 12 bytes of data gives ERROR_MORE_DATA, sets size to the 12 needed
    // and leaves all four 'x' bytes as they were.
    EXPECT_EQ(
        RegQueryValueExA(key, "Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(std::string(small, 4), "xxxx");

    char out[64] = {};
    size = sizeof(out);
    ASSERT_EQ(
        RegQueryValueExA(key, "Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(out, text);

    // The default value has the empty name; null names it too.
    const char dflt[] = "My Computer";
    // A null value name writes the default value, which the query below reads back under the empty
    // name "".
    ASSERT_EQ(
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dflt), sizeof(dflt)),
        ERROR_SUCCESS);
    size = sizeof(out);
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(out, dflt);

    // Overwriting changes the type with the data.
    SetDword(key, "Greeting", 7);
    size = sizeof(out);
    ASSERT_EQ(
        RegQueryValueExA(key, "Greeting", nullptr, &type, reinterpret_cast<BYTE*>(out), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ErrorsForMissingClosedAndReadOnly) {
    HKEY key = Create("SOFTWARE\\Errors");
    DWORD value = 0, size = 4;
    EXPECT_EQ(
        RegQueryValueExA(key, "Nothing", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "Nothing"), ERROR_FILE_NOT_FOUND);
    // A DWORD is four bytes exactly.
    EXPECT_EQ(RegSetValueExA(key, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 2),
              ERROR_INVALID_PARAMETER);
    SetDword(key, "Here", 1);
    // The value was written as "Here" and is deleted as "here", because value names match without
    // regard to case.
    EXPECT_EQ(RegDeleteValueA(key, "here"), ERROR_SUCCESS);
    size = 4;
    EXPECT_EQ(
        RegQueryValueExA(key, "Here", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A second close of the same handle gives ERROR_INVALID_HANDLE, and so does any later use of
    // it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    size = 4;
    EXPECT_EQ(
        RegQueryValueExA(key, "Here", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_INVALID_HANDLE);

    HKEY read_only = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Errors", 0, KEY_READ, &read_only),
              ERROR_SUCCESS);
    // A handle opened with KEY_READ cannot write values, even to a key that exists.
    EXPECT_EQ(
        RegSetValueExA(read_only, "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
        ERROR_ACCESS_DENIED);
    RegCloseKey(read_only);

    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", 0, KEY_READ, &read_only),
              ERROR_FILE_NOT_FOUND);
    // A 300-character key name gives ERROR_INVALID_PARAMETER, not ERROR_FILE_NOT_FOUND, so the
    // name length is checked before the key is looked up.
    std::string long_name(300, 'k');
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, long_name.c_str(), 0, KEY_READ, &read_only),
              ERROR_INVALID_PARAMETER);
}

// Making "Tree\A\deep" also makes "Tree\A", so Tree ends up with two subkeys, A and b.
TEST_F(RegistryTest, SubkeysEnumerateAndBlockDeletion) {
    RegCloseKey(Create("SOFTWARE\\Tree\\b"));
    RegCloseKey(Create("SOFTWARE\\Tree\\A\\deep"));
    HKEY tree = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree", 0, KEY_ALL_ACCESS, &tree),
              ERROR_SUCCESS);
    char name[64];
    // Subkeys are listed by index from 0, "A" before "b"; index 2, one past the last, returns
    // ERROR_NO_MORE_ITEMS.
    ASSERT_EQ(RegEnumKeyA(tree, 0, name, sizeof(name)), ERROR_SUCCESS);
    EXPECT_STREQ(name, "A");
    ASSERT_EQ(RegEnumKeyA(tree, 1, name, sizeof(name)), ERROR_SUCCESS);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(RegEnumKeyA(tree, 2, name, sizeof(name)), ERROR_NO_MORE_ITEMS);

    // A key that still has a subkey cannot be deleted; the subkey is removed through a two-part
    // relative path in other letter cases, after which A goes, and a third delete finds nothing.
    EXPECT_EQ(RegDeleteKeyA(tree, "A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(tree, "a\\DEEP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(tree, "A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(tree, "A"), ERROR_FILE_NOT_FOUND);

    // A handle to a deleted key cannot take values.
    HKEY b = 0;
    // The handle b stays open across the delete, and any write through it then fails with
    // ERROR_KEY_DELETED.
    ASSERT_EQ(RegOpenKeyExA(tree, "b", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(tree, "b"), ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(b, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_KEY_DELETED);
    RegCloseKey(b);
    RegCloseKey(tree);
}

TEST_F(RegistryTest, ValuesPersistAndFollowTheStorePath) {
    HKEY key = Create("SOFTWARE\\Persist");
    SetDword(key, "Kept", 42);
    RegCloseKey(key);

    // Pointing the variable at a new file makes the next call use that store, so the path is read
    // again after the change and the key is not found there.
    std::string other = m_dir + "/other.db";
    setenv("FERROMAX_REGISTRY", other.c_str(), 1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Persist", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    setenv("FERROMAX_REGISTRY", m_store.c_str(), 1);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Persist", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(
        RegQueryValueExA(key, "Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, StoreThatCannotOpenIsReported) {
    // The store file cannot be made under /proc, so opening even the SOFTWARE key fails with
    // ERROR_CANTOPEN.
    setenv("FERROMAX_REGISTRY", "/proc/no-such-place/registry.db", 1);
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_CANTOPEN);
}

// Several processes write the same store at once; every call succeeds and nothing is lost.
TEST_F(RegistryTest, SeveralProcessesWriteAtOnce) {
    // The shared parent is made before forking, so each child only creates its own subkey P0 to
    // P3.
    RegCloseKey(Create("SOFTWARE\\Shared"));
    constexpr int CHILDREN = 4;
    constexpr int WRITES = 60;
    pid_t pids[CHILDREN];
    for (int c = 0; c < CHILDREN; ++c) {
        pids[c] = fork();
        ASSERT_GE(pids[c], 0);
        if (pids[c] == 0) {
            int failures = 0;
            for (int i = 0; i < WRITES; ++i) {
                HKEY key = 0;
                std::string sub = "SOFTWARE\\Shared\\P" + std::to_string(c);
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                // Each value encodes child and write number, e.g. child 2's write 7 stores 2007,
                // so the parent can see which process's write landed where.
                DWORD v = static_cast<DWORD>(c * 1000 + i);
                std::string name = "V" + std::to_string(i);
                if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(key);
            }
            // _exit rather than exit, so the child skips the atexit handlers and static
            // destructors copied from the test process; exit status 1 means at least one call
            // failed.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        // Each child is waited for by its pid and must exit normally with status 0, so a failure
        // inside any child fails the test.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    for (int c = 0; c < CHILDREN; ++c) {
        HKEY key = 0;
        std::string sub = "SOFTWARE\\Shared\\P" + std::to_string(c);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        // All 4 × 60 = 240 values are read back; a value lost in a concurrent write would show up
        // here as ERROR_FILE_NOT_FOUND or a wrong number.
        for (int i = 0; i < WRITES; ++i) {
            DWORD v = 0, size = 4;
            std::string name = "V" + std::to_string(i);
            ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(v, static_cast<DWORD>(c * 1000 + i));
        }
        RegCloseKey(key);
    }
}

}  // namespace
