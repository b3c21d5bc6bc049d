/*
 * Parses a signed 64-bit integer in steps that work on a private copy of the text: take off the
 * sign, settle the base from the prefix, drop the underscores, then read the rest as an unsigned
 * magnitude. *out is written last, after every check has passed.
 */
#include "util/numbers.h"

#include <charconv>
#include <string>

namespace mc::util {

namespace {

const char kParseError[] = "parse error";
const char kRangeError[] = "value out of range";

}  // namespace

Error ParseInt64(std::string_view text, int base, int64_t* out) {
  std::string s(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  const bool by_prefix = base == 0;
  if (by_prefix) base = 10;
  bool prefixed = false;
  // A lone "0" is too short for this branch and stays decimal, while "010" loses one zero and
  // reads "10" in base 8, giving 8.
  if (by_prefix && s.size() >= 2 && s[0] == '0') {
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x')
      base = 16, s.erase(0, 2), prefixed = true;
    else if (c == 'o')
      base = 8, s.erase(0, 2), prefixed = true;
    else if (c == 'b')
      base = 2, s.erase(0, 2), prefixed = true;
    else
      base = 8, s.erase(0, 1), prefixed = true;
  }
  if (prefixed) {
    std::string digits;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '_') {
        if (i == 0 || i + 1 == s.size() || s[i + 1] == '_') {
          return Error::Failed(kParseError);
        }
        continue;
      }
      digits += s[i];
    }
    s = digits;
  }
  if (s.empty()) return Error::Failed(kParseError);
  uint64_t magnitude = 0;
  auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec == std::errc::result_out_of_range) return Error::Failed(kRangeError);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return Error::Failed(kParseError);
  }
  // The negative range reaches one further, to 2^63. Negating while still unsigned wraps instead
  // of overflowing.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return Error::Failed(kRangeError);
  *out = negative ? static_cast<int64_t>(0 - magnitude)
                  : static_cast<int64_t>(magnitude);
  return Error();
}

}  // namespace mc::util
