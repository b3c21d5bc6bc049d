/*
 * Writes a JSON value as indented text by walking it recursively and appending to a single string.
 * Both public overloads share one template, and the walk hands down that string and the
 * indentation of the enclosing level. The first error ends the walk, and the partly filled string
 * is dropped, not returned.
 */
#include "frame/store/json_marshal.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "util/format.h"
#include "util/json_text.h"

namespace mc::frame {
namespace {

Error appendFloat(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    return Error::Failed("json: unsupported value: " + util::ShortestG(v));
  }
  const double a = std::fabs(v);
  // Plain notation covers magnitudes from 1e-6 up to but not including 1e21. Zero needs its own
  // test because it lies below that range.
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    out += util::ShortestF(v);
    return Error();
  }
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;
  std::string text(buf, end);
  // 1e-07 reads as 1e-7.
  const size_t n = text.size();
  // to_chars gives the exponent at least two digits. For 1e-07, n is 5 and the 0 at index 3 goes;
  // 1e-10 has a 1 there and stays. Positive exponents start at 21 here, so they carry no padding.
  if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' &&
      text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return Error();
}

// indent belongs to the line v starts on: children get two more blanks, and the closing bracket
// returns to it.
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
      out += util::JSONString(v.template get_ref<const std::string&>());
      return Error();
    case Type::binary:
      return Error::Failed("json: unsupported type: binary");
    case Type::array:
    case Type::object:
      break;
  }
  const bool is_object = v.is_object();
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
    if (is_object) {
      out += util::JSONString(it.key());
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

Result<std::string> MarshalIndent(const nlohmann::json& value) {
  return marshal(value);
}

Result<std::string> MarshalIndent(const nlohmann::ordered_json& value) {
  return marshal(value);
}

}  // namespace mc::frame
