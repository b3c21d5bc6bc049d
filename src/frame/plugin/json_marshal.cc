/*
 * Turns a JSON value into text indented by two spaces per level, with the string escaping and
 * number forms chosen here rather than by the JSON library. One recursive function walks the value
 * and appends to a shared string, handing strings and floating-point numbers to their own helpers.
 * The first error stops the walk, and the partial text is dropped.
 */
#include "frame/plugin/json_marshal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "util/format.h"

namespace mc::frame {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, uint32_t code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there do
// not form one (overlong forms, surrogates and values above U+10FFFF
// included).
size_t validUTF8Length(std::string_view s, size_t i, uint32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t b0 = byte(0);
  size_t n;
  uint32_t c;
  uint32_t min;
  // The lead byte sets the length, its payload bits and the smallest code that needs that length.
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Each continuation byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028.
  for (size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  // E0 80 80 decodes to 0, below the 0x800 minimum, and ED A0 80 to the surrogate 0xD800; both are
  // refused.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

void appendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, b);
          break;
        default:
          if (b < 0x20) {
            appendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t n = validUTF8Length(s, i, &code);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Line and paragraph separators break JavaScript that embeds the text.
    if (code == 0x2028 || code == 0x2029) {
      appendUnicodeEscape(out, code);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

Error appendFloat(std::string& out, double v) {
  // JSON has no spelling for these values.
  if (std::isnan(v) || std::isinf(v)) {
    return Error::Failed("json: unsupported value: " + util::ShortestG(v));
  }
  const double a = std::fabs(v);
  // 1e20 is written out in full, while 1e21 and 1e-7 take the exponent form below.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    out += util::ShortestF(v);
    return Error();
  }
  char buf[64];
  // The shortest scientific form of a double has at most 24 characters, so the buffer cannot run
  // out.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v,
                                 std::chars_format::scientific);
  (void)ec;
  std::string text(buf, end);
  // 1e-07 reads as 1e-7.
  const size_t n = text.size();
  // Only negative exponents need this, since positive ones start at 21 here. 1e-10 keeps both
  // digits, because its exponent does not begin with 0.
  if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return Error();
}

// A template because both nlohmann types are accepted. It recurses once per nesting level, and
// indent is that of the line holding the opening bracket, so the closing bracket lines up with it.
template <class Json>
Error appendValue(std::string& out, const Json& v, const std::string& indent) {
  using Type = typename Json::value_t;
  switch (v.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return Error();
    case Type::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return Error();
    case Type::number_integer:
      out += std::to_string(v.template get<int64_t>());
      return Error();
    case Type::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return Error();
    case Type::number_float:
      return appendFloat(out, v.template get<double>());
    case Type::string:
      appendString(out, v.template get_ref<const std::string&>());
      return Error();
    case Type::binary:
      return Error::Failed("json: unsupported type: binary");
    case Type::array:
    case Type::object:
      break;
  }
  const bool is_object = v.is_object();
  // Handled apart so that an empty container stays on one line.
  if (v.empty()) {
    out += is_object ? "{}" : "[]";
    return Error();
  }
  const std::string inner = indent + "  ";
  out += is_object ? "{\n" : "[\n";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out += inner;
    // Iterators have a key only when they walk an object.
    if (is_object) {
      appendString(out, it.key());
      out += ": ";
    }
    if (Error err = appendValue(out, it.value(), inner)) return err;
  }
  out += '\n';
  out += indent;
  out += is_object ? '}' : ']';
  return Error();
}

template <class Json>
Result<std::string> marshal(const Json& value) {
  std::string out;
  if (Error err = appendValue(out, value, "")) return err;
  return out;
}

}  // namespace

// This type keeps its keys sorted, so members come out in key order.
Result<std::string> MarshalIndent(const nlohmann::json& value) {
  return marshal(value);
}

// This type keeps insertion order, and so does the text.
Result<std::string> MarshalIndent(const nlohmann::ordered_json& value) {
  return marshal(value);
}

}  // namespace mc::frame
