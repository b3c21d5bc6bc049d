#include "util/json_input.h"

#include "util/utf8.h"

namespace mc::util {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length a lead byte announces, or 0 for a byte no valid sequence
// begins with.
size_t sequenceLength(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Whether s[i..] could still become a valid sequence once more bytes come.
bool cutShort(std::string_view s, size_t i) {
  const size_t want = sequenceLength(static_cast<unsigned char>(s[i]));
  if (want == 0 || s.size() - i >= want) return false;
  for (size_t k = i + 1; k < s.size(); ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the "\uXXXX" at s[i]: -1 when it is malformed, -2 when
// s ends before it does and what there is of it is well formed.
int32_t codeUnitAt(std::string_view s, size_t i) {
  int32_t v = 0;
  for (size_t k = 0; k < 6; ++k) {
    if (i + k >= s.size()) return -2;
    const char c = s[i + k];
    if (k == 0) {
      if (c != '\\') return -1;
    } else if (k == 1) {
      if (c != 'u') return -1;
    } else {
      const int h = hexValue(c);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
  }
  return v;
}

// Bytes a string passes on as they are when no cut is near: printable
// ASCII other than the quote and the backslash.
bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The bytes held back from the last piece followed by this one: the piece
// itself when nothing was held, else joined (which takes the held bytes).
std::string_view afterHeld(std::string& held, std::string_view piece,
                           std::string& joined) {
  if (held.empty()) return piece;
  joined = std::move(held);
  held.clear();
  joined.append(piece);
  return joined;
}

}  // namespace

bool JSONInput::Feed(std::string_view piece, std::string& out) {
  if (too_deep_) return false;
  std::string joined;
  const std::string_view s = afterHeld(held_, piece, joined);
  out.reserve(out.size() + s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      char32_t r;
      if (size_t len = DecodeRune(s, i, &r)) {
        out.append(s.substr(i, len));
        i += len;
      } else if (cutShort(s, i)) {
        held_.assign(s.substr(i));
        break;
      } else {
        out += kReplacement;
        ++i;
      }
      continue;
    }
    if (!first_value_done_) {
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        if (++depth_ > max_depth_) {
          too_deep_ = true;
          return false;
        }
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        if (--depth_ == 0) first_value_done_ = true;
      }
    }
    out += static_cast<char>(c);
    ++i;
  }
  return true;
}

void JSONInput::Finish(std::string& out) {
  if (too_deep_) return;
  for (size_t k = 0; k < held_.size(); ++k) out += kReplacement;
  held_.clear();
}

JSONStringCutter::Unit JSONStringCutter::unitAt(std::string_view s, size_t i,
                                                size_t* raw, size_t* size) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x20) return Unit::kBad;
  if (c >= 0x80) {
    char32_t r;
    if (size_t len = DecodeRune(s, i, &r)) {
      *raw = *size = len;
      return Unit::kWhole;
    }
    return cutShort(s, i) ? Unit::kShort : Unit::kBad;
  }
  if (c != '\\') {
    *raw = *size = 1;
    return Unit::kWhole;
  }
  if (i + 1 >= s.size()) return Unit::kShort;
  switch (s[i + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r':
    case 't':
      *raw = 2;
      *size = 1;
      return Unit::kWhole;
    case 'u':
      break;
    default:
      return Unit::kBad;
  }
  const int32_t unit = codeUnitAt(s, i);
  if (unit == -2) return Unit::kShort;
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return Unit::kBad;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // Only a pair makes a character: the low half must follow at once.
    const int32_t low = codeUnitAt(s, i + 6);
    if (low == -2) return Unit::kShort;
    if (low < 0xDC00 || low > 0xDFFF) return Unit::kBad;
    *raw = 12;
    *size = 4;
    return Unit::kWhole;
  }
  *raw = 6;
  *size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  return Unit::kWhole;
}

void JSONStringCutter::Feed(std::string_view piece, std::string& out) {
  std::string joined;
  const std::string_view s = afterHeld(held_, piece, joined);
  size_t i = 0;
  while (i < s.size()) {
    if (passing_) {
      out.append(s.substr(i));
      return;
    }
    if (!in_string_) {
      const size_t quote = s.find('"', i);
      if (quote == std::string_view::npos) {
        out.append(s.substr(i));
        return;
      }
      out.append(s.substr(i, quote + 1 - i));
      i = quote + 1;
      in_string_ = true;
      kept_ = 0;
      dropped_ = 0;
      continue;
    }
    // A run of plain bytes, one byte to a character: as much of it as fits.
    size_t end = i;
    while (end < s.size() && plain(static_cast<unsigned char>(s[end]))) ++end;
    if (end > i) {
      const size_t run = end - i;
      const size_t room = dropped_ > 0 || kept_ >= max_ ? 0 : max_ - kept_;
      const size_t take = run < room ? run : room;
      out.append(s.substr(i, take));
      kept_ += take;
      dropped_ += static_cast<int64_t>(run - take);
      i = end;
      continue;
    }
    if (s[i] == '"') {
      if (dropped_ > 0) cuts_.push_back(Cut{strings_, dropped_});
      ++strings_;
      in_string_ = false;
      out += '"';
      ++i;
      continue;
    }
    size_t raw = 0, size = 0;
    switch (unitAt(s, i, &raw, &size)) {
      case Unit::kShort:
        held_.assign(s.substr(i));
        return;
      case Unit::kBad:
        passing_ = true;
        continue;
      case Unit::kWhole:
        break;
    }
    if (dropped_ == 0 && size <= max_ - kept_) {
      out.append(s.substr(i, raw));
      kept_ += size;
    } else {
      dropped_ += static_cast<int64_t>(size);
    }
    i += raw;
  }
}

void JSONStringCutter::Finish(std::string& out) {
  out += held_;
  held_.clear();
}

std::optional<std::string> CleanJSONText(std::string_view text) {
  JSONInput input;
  std::string out;
  if (!input.Feed(text, out)) return std::nullopt;
  input.Finish(out);
  return out;
}

}  // namespace mc::util
