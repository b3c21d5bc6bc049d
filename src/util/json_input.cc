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

}  // namespace

bool JSONInput::Feed(std::string_view piece, std::string& out) {
  if (too_deep_) return false;
  std::string joined;
  std::string_view s = piece;
  if (!held_.empty()) {
    joined = std::move(held_);
    held_.clear();
    joined.append(piece);
    s = joined;
  }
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

std::optional<std::string> CleanJSONText(std::string_view text) {
  JSONInput input;
  std::string out;
  if (!input.Feed(text, out)) return std::nullopt;
  input.Finish(out);
  return out;
}

}  // namespace mc::util
