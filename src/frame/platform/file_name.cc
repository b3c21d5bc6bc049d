#include "frame/platform/file_name.h"

namespace mc::frame {

std::string ReplaceWindowsNameCharacters(std::string_view name) {
  static constexpr std::string_view kReserved = "/\\:*?\"<>|";
  std::string out(name);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || kReserved.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

}  // namespace mc::frame
