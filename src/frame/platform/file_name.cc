/*
 * Replaces characters unfit for Windows file names and converts paths from and to UTF-8.
 */
#include "frame/platform/file_name.h"

namespace mc::frame {

std::string ReplaceWindowsNameCharacters(std::string_view name) {
  static constexpr std::string_view kReserved = "/\\:*?\"<>|";
  std::string out(name);
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || kReserved.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace mc::frame
