// The client side of the folder-protection program, which is not part of this suite: the
// list of protected folders in a file of the Windows folder and the notification that makes
// a running protection program read it again. (The on/off switch is a setting of the
// recovery program, see app/settings.h.)
//
// The list file "oxlAddDir.txt" is a sequence of records, each a 32-bit little-endian length
// n followed by the n bytes of a folder path, with no terminator or separator; the file ends
// after the last record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace protect {

inline constexpr char LIST_FILE_NAME[] = "oxlAddDir.txt";
// The protection program's window class and the message that makes it reload.
inline constexpr char PROTECTION_WINDOW_CLASS[] = "Guardena_Class";
inline constexpr uint32_t WM_PROTECTION_RELOAD = 0x0400 + 3;  // WM_USER + 3
// Paths are shorter than this; a record claiming more is not a path of the list.
inline constexpr uint32_t MAX_PATH_BYTES = 1024;

// The list file's path in the Windows folder; empty when there is no Windows folder.
std::string ListFilePath();

// The folders of the list file at path. A file that does not open is created empty (the
// list is then empty). Reading stops at the first record that is not whole or claims
// MAX_PATH_BYTES or more.
std::vector<std::string> ReadFolderList(const std::string& path);
// Writes the list anew: the file is replaced by one record per folder, in order (a folder of
// MAX_PATH_BYTES or more, which no reader takes, is left out). False when it could not be
// written (the old file is then left as it was).
bool WriteFolderList(const std::string& path, const std::vector<std::string>& folders);

// Tells a running protection program to read the switch and the list again; nothing
// happens when none runs. True when a program was told.
bool NotifyProtectionProgram();

}  // namespace protect
