#ifndef MC_UTIL_JSON_TEXT_H_
#define MC_UTIL_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace mc::util {

// A JSON string literal as Go's encoding/json writes it: <, > and & as
// \u003c, \u003e, \u0026 (so the text is safe inside HTML), U+2028 and
// U+2029 escaped, invalid UTF-8 replaced by U+FFFD.
std::string JSONString(std::string_view text);

}  // namespace mc::util

#endif  // MC_UTIL_JSON_TEXT_H_
