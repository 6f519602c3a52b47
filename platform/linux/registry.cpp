// The registry over SQLite. One connection per process, opened on first use and again when
// the store's path changes (tests point FERROMAX_REGISTRY at scratch files) or after a fork
// (a connection must not cross into a child). Keys are rows of reg_keys; values rows of
// reg_values; both compare names with NOCASE as the classic registry compares them.
#include "platform/registry.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"

namespace platform {

namespace {

constexpr int BUSY_TIMEOUT_MS = 15000;
constexpr size_t MAX_KEY_COMPONENT = 255;

struct OpenKey {
    HKEY root;
    std::string path;  // "" for the root itself
    REGSAM sam;
};

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() { return m_stmt; }
    void Bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const void* data, size_t size) {
        sqlite3_bind_blob(m_stmt, index, size ? data : "", static_cast<int>(size),
                          SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_stmt); }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Creates every missing folder of path's parent.
void MakeParentFolders(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string folder = path.substr(0, pos);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

bool IsRoot(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS;
}

class Store {
  public:
    ~Store() {
        if (m_db && m_pid == ::getpid()) sqlite3_close_v2(m_db);
    }

    std::mutex& mutex() { return m_mutex; }

    // The connection for the current store path; null (and *error set) when it cannot open.
    sqlite3* Db(LSTATUS* error) {
        std::string path = RegistryStorePath();
        if (m_db && (path != m_path || m_pid != ::getpid())) {
            // After a fork the parent's connection is abandoned, not closed: closing it here
            // could disturb the parent's locks.
            if (m_pid == ::getpid()) sqlite3_close_v2(m_db);
            m_db = nullptr;
        }
        if (!m_db) {
            if (path.empty()) {
                *error = ERROR_CANTOPEN;
                return nullptr;
            }
            MakeParentFolders(path);
            sqlite3* db = nullptr;
            int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_close_v2(db);
                *error = ERROR_CANTOPEN;
                return nullptr;
            }
            sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            const char* schema =
                "CREATE TABLE IF NOT EXISTS reg_keys("
                " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
                " PRIMARY KEY(root, path));"
                "CREATE TABLE IF NOT EXISTS reg_values("
                " root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
                " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,"
                " PRIMARY KEY(root, path, name));";
            if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(db);
                *error = ERROR_BADDB;
                return nullptr;
            }
            m_db = db;
            m_path = path;
            m_pid = ::getpid();
        }
        return m_db;
    }

    HKEY AddHandle(OpenKey key) {
        HKEY handle = m_next_handle;
        m_next_handle += 4;
        m_handles.emplace(handle, std::move(key));
        return handle;
    }
    bool RemoveHandle(HKEY handle) { return m_handles.erase(handle) != 0; }
    std::optional<OpenKey> Resolve(HKEY handle) const {
        if (IsRoot(handle)) return OpenKey{handle, "", KEY_ALL_ACCESS};
        auto it = m_handles.find(handle);
        if (it == m_handles.end()) return std::nullopt;
        return it->second;
    }

  private:
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::string m_path;
    pid_t m_pid = 0;
    HKEY m_next_handle = 0x1000;
    std::map<HKEY, OpenKey> m_handles;
};

Store& TheStore() {
    static Store store;
    return store;
}

// Splits a subkey path into its components; false for a component that is too long.
bool SplitKeyPath(const char* sub_key, std::vector<std::string>* parts) {
    if (!sub_key) return true;
    std::string current;
    for (const char* p = sub_key; *p; ++p) {
        if (*p == '\\') {
            if (!current.empty()) parts->push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(*p);
        }
    }
    if (!current.empty()) parts->push_back(std::move(current));
    return std::none_of(parts->begin(), parts->end(),
                        [](const std::string& s) { return s.size() > MAX_KEY_COMPONENT; });
}

std::string JoinPath(const std::string& base, const std::string& part) {
    return base.empty() ? part : base + "\\" + part;
}

bool KeyExists(sqlite3* db, HKEY root, const std::string& path, bool* failed) {
    if (path.empty()) return true;
    Statement st(db, "SELECT 1 FROM reg_keys WHERE root=?1 AND path=?2");
    if (!st.ok()) {
        *failed = true;
        return false;
    }
    st.Bind(1, static_cast<int64_t>(root));
    st.Bind(2, path);
    int rc = st.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) *failed = true;
    return rc == SQLITE_ROW;
}

// A write transaction that rolls back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(sqlite3* db) : m_db(db) {
        m_began = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteTransaction() {
        if (m_began && !m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool began() const { return m_began; }
    bool Commit() {
        m_done = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return m_done;
    }

  private:
    sqlite3* m_db;
    bool m_began = false;
    bool m_done = false;
};

}  // namespace

std::string RegistryStorePath() {
    if (const char* env = std::getenv("FERROMAX_REGISTRY"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        return std::string(xdg) + "/ferromax/registry.db";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/ferromax/registry.db";
    return {};
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/, REGSAM sam, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto base = store.Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    std::string path = base->path;
    for (const auto& part : parts) path = JoinPath(path, part);
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    bool failed = false;
    bool exists = KeyExists(db, base->root, path, &failed);
    if (failed) return ERROR_CANTREAD;
    if (!exists) return ERROR_FILE_NOT_FOUND;
    *result = store.AddHandle({base->root, path, sam});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD /*reserved*/, char* /*keyClass*/,
                        DWORD /*options*/, REGSAM sam, const void* /*security*/, HKEY* result,
                        DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto base = store.Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, &parts)) return ERROR_INVALID_PARAMETER;
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;

    WriteTransaction tx(db);
    if (!tx.began()) return ERROR_CANTWRITE;
    bool failed = false;
    if (!KeyExists(db, base->root, base->path, &failed))
        return failed ? ERROR_CANTREAD : ERROR_KEY_DELETED;
    std::string path = base->path;
    bool created = false;
    for (const auto& part : parts) {
        path = JoinPath(path, part);
        Statement st(db, "INSERT OR IGNORE INTO reg_keys(root, path) VALUES(?1, ?2)");
        if (!st.ok()) return ERROR_CANTWRITE;
        st.Bind(1, static_cast<int64_t>(base->root));
        st.Bind(2, path);
        if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        created = sqlite3_changes(db) > 0;
    }
    if (!tx.Commit()) return ERROR_CANTWRITE;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = store.AddHandle({base->root, path, sam});
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    return store.RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                         DWORD* cbData) {
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto open = store.Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->sam & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    Statement st(db, "SELECT type, data FROM reg_values WHERE root=?1 AND path=?2 AND name=?3");
    if (!st.ok()) return ERROR_CANTREAD;
    st.Bind(1, static_cast<int64_t>(open->root));
    st.Bind(2, open->path);
    st.Bind(3, std::string(name ? name : ""));
    int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    DWORD stored_type = static_cast<DWORD>(sqlite3_column_int64(st.get(), 0));
    const void* bytes = sqlite3_column_blob(st.get(), 1);
    DWORD size = static_cast<DWORD>(sqlite3_column_bytes(st.get(), 1));
    if (type) *type = stored_type;
    if (!data) {
        if (cbData) *cbData = size;
        return ERROR_SUCCESS;
    }
    if (*cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, bytes, size);
    *cbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD cbData) {
    if (cbData > REG_MAX_VALUE_BYTES || (cbData && !data)) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && cbData != 4) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto open = store.Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    WriteTransaction tx(db);
    if (!tx.began()) return ERROR_CANTWRITE;
    bool failed = false;
    if (!KeyExists(db, open->root, open->path, &failed))
        return failed ? ERROR_CANTREAD : ERROR_KEY_DELETED;
    Statement st(db,
                 "INSERT INTO reg_values(root, path, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                 " ON CONFLICT(root, path, name) DO UPDATE SET type=excluded.type,"
                 " data=excluded.data");
    if (!st.ok()) return ERROR_CANTWRITE;
    st.Bind(1, static_cast<int64_t>(open->root));
    st.Bind(2, open->path);
    st.Bind(3, std::string(name ? name : ""));
    st.Bind(4, static_cast<int64_t>(type));
    st.BindBlob(5, data, cbData);
    if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    if (!tx.Commit()) return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto open = store.Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    if (!(open->sam & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    Statement st(db, "DELETE FROM reg_values WHERE root=?1 AND path=?2 AND name=?3");
    if (!st.ok()) return ERROR_CANTWRITE;
    st.Bind(1, static_cast<int64_t>(open->root));
    st.Bind(2, open->path);
    st.Bind(3, std::string(name ? name : ""));
    if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteKeyA(HKEY key, const char* subKey) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto base = store.Resolve(key);
    if (!base) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!SplitKeyPath(subKey, &parts) || parts.empty()) return ERROR_INVALID_PARAMETER;
    std::string path = base->path;
    for (const auto& part : parts) path = JoinPath(path, part);
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    WriteTransaction tx(db);
    if (!tx.began()) return ERROR_CANTWRITE;
    bool failed = false;
    if (!KeyExists(db, base->root, path, &failed))
        return failed ? ERROR_CANTREAD : ERROR_FILE_NOT_FOUND;
    {
        // A key with subkeys stays, as on the NT family.
        Statement st(db,
                     "SELECT 1 FROM reg_keys WHERE root=?1 AND length(path)>length(?2) AND"
                     " substr(path, 1, length(?2)) = ?2 COLLATE NOCASE LIMIT 1");
        if (!st.ok()) return ERROR_CANTREAD;
        st.Bind(1, static_cast<int64_t>(base->root));
        st.Bind(2, path + "\\");
        int rc = st.Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE) return ERROR_CANTREAD;
    }
    for (const char* sql : {"DELETE FROM reg_values WHERE root=?1 AND path=?2",
                            "DELETE FROM reg_keys WHERE root=?1 AND path=?2"}) {
        Statement st(db, sql);
        if (!st.ok()) return ERROR_CANTWRITE;
        st.Bind(1, static_cast<int64_t>(base->root));
        st.Bind(2, path);
        if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    }
    return tx.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD cchName) {
    if (!name) return ERROR_INVALID_PARAMETER;
    Store& store = TheStore();
    std::lock_guard lock(store.mutex());
    auto open = store.Resolve(key);
    if (!open) return ERROR_INVALID_HANDLE;
    LSTATUS error = ERROR_SUCCESS;
    sqlite3* db = store.Db(&error);
    if (!db) return error;
    std::string prefix = open->path.empty() ? "" : open->path + "\\";
    Statement st(db,
                 "SELECT path FROM reg_keys WHERE root=?1 AND length(path)>length(?2) AND"
                 " substr(path, 1, length(?2)) = ?2 COLLATE NOCASE");
    if (!st.ok()) return ERROR_CANTREAD;
    st.Bind(1, static_cast<int64_t>(open->root));
    st.Bind(2, prefix);
    std::vector<std::string> children;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        std::string rest(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)) +
                         prefix.size());
        if (rest.find('\\') == std::string::npos) children.push_back(std::move(rest));
    }
    if (rc != SQLITE_DONE) return ERROR_CANTREAD;
    std::sort(children.begin(), children.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& child = children[index];
    if (child.size() + 1 > cchName) return ERROR_MORE_DATA;
    std::memcpy(name, child.c_str(), child.size() + 1);
    return ERROR_SUCCESS;
}

}  // namespace platform
