// Windows of other programs, found by their class name, and messages posted to them.
//
// On this platform a program that owns a window of a class makes it reachable by opening a
// mailbox of that class: a datagram socket named after the class in the message folder
// (FERROMAX_MESSAGE_DIR, else $XDG_RUNTIME_DIR/ferromax, else /tmp/ferromax-<uid>).
// FindWindowA finds a class while some process listens on its mailbox; PostMessageA sends
// the message and its two parameters as one record and does not wait for the receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32_types.h"

namespace platform {

using HWND = void*;

// A window of class_name (the title is not looked at), or null when none listens.
HWND FindWindowA(const char* class_name, const char* window_name);
// Queues message for window; TRUE_ when the receiver's mailbox took it.
BOOL PostMessageA(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// One posted message as the receiver gets it.
struct PostedMessage {
    uint32_t message = 0;
    uint64_t wparam = 0;
    int64_t lparam = 0;
};

// The receiving side: while it lives, windows of class_name can be found and posted to.
class WindowMailbox {
  public:
    explicit WindowMailbox(const std::string& class_name);
    ~WindowMailbox();
    WindowMailbox(const WindowMailbox&) = delete;
    WindowMailbox& operator=(const WindowMailbox&) = delete;

    bool IsOpen() const { return m_socket >= 0; }
    // The next message, waiting at most timeout_ms; nullopt when none came.
    std::optional<PostedMessage> Receive(int timeout_ms);

  private:
    int m_socket = -1;
    std::string m_path;
};

}  // namespace platform
