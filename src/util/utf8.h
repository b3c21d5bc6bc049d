#ifndef MC_UTIL_UTF8_H_
#define MC_UTIL_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mc::util {

// Decodes the UTF-8 character at s[i] into *r and returns its length in
// bytes, or returns 0 when the bytes there are not a valid sequence
// (overlong forms and surrogates included).
size_t DecodeRune(std::string_view s, size_t i, char32_t* r);

// Appends the UTF-8 form of r.
void AppendRune(std::string& out, char32_t r);

// The number of characters, counting every byte that does not continue a
// sequence.
size_t RuneCount(std::string_view s);

}  // namespace mc::util

#endif  // MC_UTIL_UTF8_H_
