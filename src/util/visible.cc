#include "util/visible.h"

namespace mc::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the control character at s[i] (1, or 2 for a C1 control in
// UTF-8), or 0 when s[i] starts none. In multi-line text, tab, line feed
// and a carriage return before a line feed are not controls.
size_t controlAt(std::string_view s, size_t i, bool one_line) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0x7F) return 1;
  if (c < 0x20) {
    if (one_line) return 1;
    if (c == '\t' || c == '\n') return 0;
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 0;
    return 1;
  }
  // U+0080-U+009F is 0xC2 followed by 0x80-0x9F.
  if (c == 0xC2 && i + 1 < s.size()) {
    const unsigned char next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

std::string escape(std::string_view s, bool one_line) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t len = controlAt(s, i, one_line);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i + len - 1]);
    if (len == 2) {
      out += "\\u00";
    } else if (c == '\r') {
      out += "\\r";
      ++i;
      continue;
    } else {
      out += "\\x";
    }
    out += kHex[c >> 4];
    out += kHex[c & 15];
    i += len;
  }
  return out;
}

}  // namespace

std::string VisibleText(std::string_view text) { return escape(text, false); }

std::string VisibleValue(std::string_view value) { return escape(value, true); }

std::string ReplaceControls(std::string_view text, char with) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t len = controlAt(text, i, true);
    if (len == 0) {
      out += text[i++];
      continue;
    }
    out += with;
    i += len;
  }
  return out;
}

}  // namespace mc::util
