#include "protect/folder_protection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "format/byte_reader.h"
#include "platform/system.h"
#include "platform/window_messages.h"

namespace protect {

std::string ListFilePath() {
    char folder[4096] = {};
    const platform::DWORD length = platform::GetWindowsDirectoryA(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    return std::string(folder, length) + "/" + LIST_FILE_NAME;
}

std::vector<std::string> ReadFolderList(const std::string& path) {
    std::vector<std::string> folders;
    if (path.empty()) return folders;  // no Windows folder: no list
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::ofstream create(path, std::ios::binary);
        return folders;
    }
    // Read whole, up to a bound no list of real folders comes near.
    constexpr size_t MAX_LIST_BYTES = size_t{16} << 20;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::vector<uint8_t> bytes(size > 0 ? std::min(size_t(size), MAX_LIST_BYTES) : 0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    format::ByteReader reader(bytes);
    while (reader.remaining() >= 4) {
        const uint32_t length = reader.U32();
        if (length >= MAX_PATH_BYTES) break;
        const std::span<const uint8_t> text = reader.Bytes(length);
        if (!reader.ok()) break;
        // A path ends at its first zero byte.
        const auto end = std::find(text.begin(), text.end(), uint8_t{0});
        folders.emplace_back(text.begin(), end);
    }
    return folders;
}

bool WriteFolderList(const std::string& path, const std::vector<std::string>& folders) {
    // Written beside the list and renamed over it, so that a failed write leaves the old list
    // whole for the protection program.
    if (path.empty()) return false;
    const std::string scratch = path + ".new";
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        for (const std::string& folder : folders) {
            if (folder.size() >= MAX_PATH_BYTES) continue;
            const auto length = uint32_t(folder.size());
            const char prefix[4] = {char(length), char(length >> 8), char(length >> 16),
                                    char(length >> 24)};
            out.write(prefix, sizeof prefix);
            out.write(folder.data(), std::streamsize(folder.size()));
        }
        out.flush();
        if (!out) {
            std::remove(scratch.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(scratch, path, error);
    if (error) std::remove(scratch.c_str());
    return !error;
}

bool NotifyProtectionProgram() {
    platform::HWND window = platform::FindWindowA(PROTECTION_WINDOW_CLASS, nullptr);
    if (!window) return false;
    return platform::PostMessageA(window, WM_PROTECTION_RELOAD, 0, 0) == platform::TRUE_;
}

}  // namespace protect
