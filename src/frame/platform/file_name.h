#ifndef MC_FRAME_PLATFORM_FILE_NAME_H_
#define MC_FRAME_PLATFORM_FILE_NAME_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace mc::frame {

// The text with every character that a Windows file name cannot hold
// replaced by "_": the separators / \ and : (drive letters and alternate data
// streams), the wildcards * and ?, " < > |, and the control characters.
// Characters beyond ASCII stay as they are.
std::string ReplaceWindowsNameCharacters(std::string_view name);

// The program's paths are UTF-8, while the filesystem library reads and
// gives its narrow strings in the ANSI code page on Windows, which mangles
// every character beyond ASCII: paths cross over through these.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_FILE_NAME_H_
