#ifndef MC_UTIL_NUMBERS_H_
#define MC_UTIL_NUMBERS_H_

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace mc::util {

// Go's strconv.ParseInt(text, base, 64), for base 10 or 0: an optional
// sign, then decimal digits; with base 0 also a prefix 0x, 0o, 0b or a
// leading 0 (octal), and after a prefix single underscores between digits.
// Fails with "parse error" or "value out of range" (the reasons Go's flag
// package gives), leaving *out alone.
Error ParseInt64(std::string_view text, int base, int64_t* out);

}  // namespace mc::util

#endif  // MC_UTIL_NUMBERS_H_
