#ifndef MC_FRAME_PLATFORM_FILE_NAME_H_
#define MC_FRAME_PLATFORM_FILE_NAME_H_

#include <string>
#include <string_view>

namespace mc::frame {

// The text with every character that a Windows file name cannot hold
// replaced by "_": the separators / \ and : (drive letters and alternate data
// streams), the wildcards * and ?, " < > |, and the control characters.
// Characters beyond ASCII stay as they are.
std::string ReplaceWindowsNameCharacters(std::string_view name);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_FILE_NAME_H_
