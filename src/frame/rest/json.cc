#include "frame/rest/json.h"

#include <cctype>
#include <istream>
#include <limits>
#include <streambuf>

#include "util/format.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string kindOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number " + v.dump();
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

// A std::streambuf over a Reader, so the JSON parser reads the stream
// as it arrives. Remembers a read failure, which the parser would only see
// as the end of input.
class ReaderBuf : public std::streambuf {
 public:
  explicit ReaderBuf(Reader& in) : in_(in) {}
  const Error& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    auto n = in_.Read(buf_, sizeof buf_);
    if (!n) {
      error_ = n.error();
      return traits_type::eof();
    }
    if (*n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  Reader& in_;
  char buf_[16384];
  Error error_;
};

}  // namespace

const nlohmann::json* FindMember(const nlohmann::json& v,
                                 std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto exact = v.find(key);
  if (exact != v.end()) return &*exact;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (equalFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

Error JSONTypeError(const nlohmann::json& v, std::string_view type,
                    std::string_view field) {
  if (field.empty()) {
    return Error::Failed(util::Format(
        "json: cannot unmarshal %s into value of type %s", kindOf(v), type));
  }
  return Error::Failed(util::Format("json: cannot unmarshal %s into field %s of type %s",
                                    kindOf(v), field, type));
}

Error DecodeJSON(const nlohmann::json& v, std::string* out,
                 std::string_view field) {
  if (v.is_null()) return Error();
  if (!v.is_string()) return JSONTypeError(v, "string", field);
  *out = v.get<std::string>();
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, int64_t* out,
                 std::string_view field) {
  if (v.is_null()) return Error();
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    *out = v.get<int64_t>();
    return Error();
  }
  if (v.is_number_unsigned() &&
      v.get<uint64_t>() <=
          static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    *out = static_cast<int64_t>(v.get<uint64_t>());
    return Error();
  }
  return JSONTypeError(v, "int64", field);
}

Error DecodeJSON(const nlohmann::json& v, int* out, std::string_view field) {
  if (v.is_null()) return Error();
  int64_t wide = 0;
  if (DecodeJSON(v, &wide, field) || wide < std::numeric_limits<int>::min() ||
      wide > std::numeric_limits<int>::max()) {
    return JSONTypeError(v, "int", field);
  }
  *out = static_cast<int>(wide);
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, bool* out, std::string_view field) {
  if (v.is_null()) return Error();
  if (!v.is_boolean()) return JSONTypeError(v, "bool", field);
  *out = v.get<bool>();
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, double* out,
                 std::string_view field) {
  if (v.is_null()) return Error();
  if (!v.is_number()) return JSONTypeError(v, "float64", field);
  *out = v.get<double>();
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, nlohmann::json* out,
                 std::string_view) {
  *out = v;
  return Error();
}

ObjectDecoder::ObjectDecoder(const nlohmann::json& v, std::string_view type,
                             std::string_view field)
    : type_(type) {
  if (v.is_object()) {
    object_ = &v;
  } else if (!v.is_null()) {
    error_ = JSONTypeError(v, type, field);
  }
}

Result<nlohmann::json> ReadJSONValue(Reader& in) {
  ReaderBuf buf(in);
  std::istream stream(&buf);
  // Blanks only (or nothing) is no value at all, which callers tell apart
  // from a value cut short.
  for (;;) {
    auto c = buf.sgetc();
    if (c == std::char_traits<char>::eof()) {
      if (buf.error()) return buf.error();
      return Error::EndOfInput();
    }
    if (!std::isspace(c)) break;
    buf.sbumpc();
  }
  nlohmann::json value;
  try {
    stream >> value;
  } catch (const std::exception& e) {
    if (buf.error()) return buf.error();
    return Error::Failed(JSONErrorText(e));
  }
  return value;
}

std::string JSONErrorText(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  // A parse error quotes the bytes it last read.
  return util::VisibleText(text);
}

}  // namespace mc::frame
