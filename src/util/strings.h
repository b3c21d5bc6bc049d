#ifndef MC_UTIL_STRINGS_H_
#define MC_UTIL_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace mc::util {

// Splits at every separator; n separators give n + 1 parts (Go's
// strings.Split), so an empty text is one empty part.
std::vector<std::string> Split(std::string_view text, char separator);

}  // namespace mc::util

#endif  // MC_UTIL_STRINGS_H_
