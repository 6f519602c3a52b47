#include "platform/window_messages.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// A posted message on the wire: message (32 bits), wParam and lParam (64 bits each), little
// endian.
constexpr size_t RECORD_BYTES = 20;

std::string MessageFolder() {
    if (const char* env = std::getenv("FERROMAX_MESSAGE_DIR"); env && *env) return env;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::string(runtime) + "/ferromax";
    return "/tmp/ferromax-" + std::to_string(::getuid());
}

// Whether the message folder is the user's own: a folder of another account (made first in
// a shared /tmp) could read or forge the messages.
bool OwnPrivateFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The socket address of a class's mailbox; false when the class name cannot be one file
// name, the path does not fit the address, or the message folder is not the user's own.
bool MailboxAddress(const std::string& class_name, sockaddr_un* address, std::string* path) {
    if (class_name.empty() || class_name == "." || class_name == ".." ||
        class_name.find('/') != std::string::npos || !OwnPrivateFolder(MessageFolder()))
        return false;
    *path = MessageFolder() + "/" + class_name;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path->size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path->c_str(), path->size() + 1);
    return true;
}

// Found windows: a handle is 1 + the index of its class here.
std::mutex g_mutex;
std::vector<std::string> g_found;

void Put(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}
uint64_t Get(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// A datagram socket connected to the class's mailbox, or -1 when nobody listens.
int Connect(const std::string& class_name) {
    sockaddr_un address{};
    std::string path;
    if (!MailboxAddress(class_name, &address, &path)) return -1;
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace

HWND FindWindowA(const char* class_name, const char* /*window_name*/) {
    if (!class_name) return nullptr;
    const int s = Connect(class_name);
    if (s < 0) return nullptr;
    ::close(s);
    std::lock_guard lock(g_mutex);
    for (size_t i = 0; i < g_found.size(); ++i)
        if (g_found[i] == class_name) return reinterpret_cast<HWND>(i + 1);
    g_found.emplace_back(class_name);
    return reinterpret_cast<HWND>(g_found.size());
}

BOOL PostMessageA(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::string class_name;
    {
        std::lock_guard lock(g_mutex);
        const auto index = reinterpret_cast<uintptr_t>(window);
        if (index == 0 || index > g_found.size()) return FALSE_;
        class_name = g_found[index - 1];
    }
    const int s = Connect(class_name);
    if (s < 0) return FALSE_;
    uint8_t record[RECORD_BYTES];
    Put(record, message, 4);
    Put(record + 4, uint64_t(wparam), 8);
    Put(record + 12, uint64_t(lparam), 8);
    const bool sent = ::send(s, record, sizeof record, MSG_DONTWAIT) == ssize_t(sizeof record);
    ::close(s);
    return sent ? TRUE_ : FALSE_;
}

WindowMailbox::WindowMailbox(const std::string& class_name) {
    std::error_code error;
    std::filesystem::create_directories(MessageFolder(), error);
    ::chmod(MessageFolder().c_str(), 0700);  // fails, and is then refused, if not ours
    sockaddr_un address{};
    if (!MailboxAddress(class_name, &address, &m_path)) return;
    // A mailbox left behind by a program that ended is taken over.
    ::unlink(m_path.c_str());
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket >= 0 &&
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

WindowMailbox::~WindowMailbox() {
    if (m_socket < 0) return;
    ::close(m_socket);
    ::unlink(m_path.c_str());
}

std::optional<PostedMessage> WindowMailbox::Receive(int timeout_ms) {
    if (m_socket < 0) return std::nullopt;
    pollfd wait{m_socket, POLLIN, 0};
    if (::poll(&wait, 1, timeout_ms) <= 0) return std::nullopt;
    uint8_t record[RECORD_BYTES];
    if (::recv(m_socket, record, sizeof record, 0) != ssize_t(sizeof record)) return std::nullopt;
    PostedMessage posted;
    posted.message = uint32_t(Get(record, 4));
    posted.wparam = Get(record + 4, 8);
    posted.lparam = int64_t(Get(record + 12, 8));
    return posted;
}

}  // namespace platform
