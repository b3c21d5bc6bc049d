#ifndef MC_UTIL_STRINGS_H_
#define MC_UTIL_STRINGS_H_

#include <string>
#include <string_view>
#include <vector>

namespace mc::util {

// Splits at every separator; n separators give n + 1 parts (Go's
// strings.Split), so an empty text is one empty part.
std::vector<std::string> Split(std::string_view text, char separator);

// The text without the ASCII white space (space, tab, line feed, vertical
// tab, form feed, carriage return) at either end, as Go's strings.TrimSpace
// trims ASCII text. Independent of the process's locale.
std::string_view TrimSpace(std::string_view text);

// Letter case is folded for ASCII letters only: the names compared (header
// names, record keys, settings) are ASCII, and the result must not depend
// on the process's locale.

// True when a and b are equal but for the case of ASCII letters.
bool EqualFold(std::string_view a, std::string_view b);

// The text with its ASCII letters in lower case.
std::string ToLower(std::string_view text);

}  // namespace mc::util

#endif  // MC_UTIL_STRINGS_H_
