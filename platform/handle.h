// Handles of the platform's objects (open devices and files, access tokens, searches): one
// process-wide table hands out the numbers, so that CloseHandle closes any of them.
#pragma once

#include <memory>

#include "platform/win32_types.h"

namespace platform {

// An object behind a handle; its destructor releases what it holds.
class HandleObject {
  public:
    virtual ~HandleObject() = default;
};

// Enters object in the table; never returns INVALID_HANDLE_VALUE or 0.
HANDLE NewHandle(std::unique_ptr<HandleObject> object);

// The object of handle, or null for an unknown or closed handle. The pointer stays valid
// until the handle is closed.
HandleObject* LookupHandle(HANDLE handle);

template <typename T>
T* HandleAs(HANDLE handle) {
    return dynamic_cast<T*>(LookupHandle(handle));
}

// Closes the handle and destroys its object; FALSE_ with ERROR_INVALID_HANDLE when unknown.
BOOL CloseHandle(HANDLE handle);

}  // namespace platform
