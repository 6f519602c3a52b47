#include "platform/handle.h"

#include <map>
#include <mutex>

#include "platform/last_error.h"

namespace platform {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::map<HANDLE, std::unique_ptr<HandleObject>> objects;
    HANDLE next = 0x100;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

}  // namespace

HANDLE NewHandle(std::unique_ptr<HandleObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    HANDLE handle = table.next;
    table.next += 4;
    table.objects.emplace(handle, std::move(object));
    return handle;
}

HandleObject* LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    return it == table.objects.end() ? nullptr : it->second.get();
}

BOOL CloseHandle(HANDLE handle) {
    std::unique_ptr<HandleObject> object;
    {
        HandleTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(handle);
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE_;
        }
        object = std::move(it->second);
        table.objects.erase(it);
    }
    // The object is destroyed outside the lock: its destructor may use the table.
    return TRUE_;
}

}  // namespace platform
