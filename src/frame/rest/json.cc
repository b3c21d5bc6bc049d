#include "frame/rest/json.h"

#include <cctype>
#include <istream>
#include <limits>
#include <new>
#include <optional>
#include <streambuf>
#include <utility>
#include <vector>

#include "util/format.h"
#include "util/json_input.h"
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

// A std::streambuf over a Reader, so the JSON parser reads the stream as
// it arrives, made safe on the way (util::JSONInput) and cut off past
// max_bytes. Remembers why the input ended early, which the parser would
// only see as the end of input.
class ReaderBuf : public std::streambuf {
 public:
  ReaderBuf(Reader& in, int64_t max_bytes) : in_(in), max_bytes_(max_bytes) {}
  const Error& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    clean_.clear();
    while (clean_.empty()) {
      if (done_) return traits_type::eof();
      auto n = in_.Read(raw_, sizeof raw_);
      if (!n) return stop(n.error());
      if (*n == 0) {
        done_ = true;
        input_.Finish(clean_);
        continue;
      }
      received_ += static_cast<int64_t>(*n);
      if (received_ > max_bytes_) return stop(AnswerTooLarge(max_bytes_));
      if (!input_.Feed(std::string_view(raw_, *n), clean_)) {
        return stop(JSONTooDeep());
      }
    }
    setg(clean_.data(), clean_.data(), clean_.data() + clean_.size());
    return traits_type::to_int_type(clean_[0]);
  }

 private:
  int_type stop(Error why) {
    error_ = std::move(why);
    done_ = true;
    return traits_type::eof();
  }

  Reader& in_;
  const int64_t max_bytes_;
  util::JSONInput input_;
  char raw_[16384];
  std::string clean_;
  int64_t received_ = 0;
  bool done_ = false;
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
  // Copying recurses once per level. Values read through ReadJSONValue or
  // ParseJSONText never nest this deep; any other is measured first,
  // without recursion.
  std::vector<std::pair<const nlohmann::json*, int>> todo = {{&v, 1}};
  while (!todo.empty()) {
    auto [value, depth] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    if (depth > util::kMaxJSONDepth) return JSONTooDeep();
    for (const auto& item : *value) todo.push_back({&item, depth + 1});
  }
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

Error AnswerTooLarge(int64_t max_bytes) {
  return Error::Failed(
      util::Format("answer too large: more than %d bytes", max_bytes));
}

Error JSONTooDeep() {
  return Error::Failed(util::Format(
      "parse error: nesting deeper than %d levels", util::kMaxJSONDepth));
}

Result<nlohmann::json> ParseJSONText(std::string_view text) {
  std::optional<std::string> clean = util::CleanJSONText(text);
  if (!clean) return JSONTooDeep();
  try {
    return nlohmann::json::parse(*clean);
  } catch (const std::bad_alloc&) {
    return AnswerTooLarge(static_cast<int64_t>(text.size()));
  } catch (const std::exception& e) {
    return Error::Failed(JSONErrorText(e));
  }
}

Result<nlohmann::json> ReadJSONValue(Reader& in, int64_t max_bytes) {
  ReaderBuf buf(in, max_bytes);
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
  } catch (const std::bad_alloc&) {
    return AnswerTooLarge(max_bytes);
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
