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
#include "util/strings.h"
#include "util/visible.h"

namespace mc::frame {
namespace {

std::string kindOf(const nlohmann::json& v) {
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  if (v.is_discarded() || v.is_binary()) return "value";
  return ScalarKind(JSONScalar::Of(v));
}

// A leaf field from a parsed value: arrays and objects never fit one.
template <class T>
Error decodeLeaf(const nlohmann::json& v, T* out, std::string_view field) {
  if (v.is_structured() || v.is_binary() || v.is_discarded()) {
    return JSONTypeError(v, kLeafType<T>, field);
  }
  return DecodeScalar(JSONScalar::Of(v), out, FieldName{field});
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
      if (done_) {
        if (pending_) return stop(std::exchange(pending_, Error()));
        return traits_type::eof();
      }
      auto n = in_.Read(raw_, sizeof raw_);
      if (!n) return stop(n.error());
      if (*n == 0) {
        done_ = true;
        input_.Finish(clean_);
        continue;
      }
      // The bytes before a limit is crossed are still handed on, so that
      // a syntax error among them is reported as it would be had the
      // network cut the stream elsewhere; the limit ends the input after
      // them.
      std::string_view piece(raw_, *n);
      if (received_ + static_cast<int64_t>(*n) > max_bytes_) {
        piece = piece.substr(0, static_cast<size_t>(max_bytes_ - received_));
        pending_ = AnswerTooLarge(max_bytes_);
        done_ = true;
      }
      received_ += static_cast<int64_t>(piece.size());
      if (!input_.Feed(piece, clean_)) {
        pending_ = JSONTooDeep();
        done_ = true;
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
  Error pending_;  // why the input ends once what came before is read
  Error error_;
};

// Runs parse over the stream of in after its leading blanks. Blanks only
// (or nothing) is no value at all, which callers tell apart from a value
// cut short. A failure of the stream itself (reading, the size limit, the
// nesting limit) wins over the syntax error it causes.
template <class Parse>
Error readFirstValue(Reader& in, int64_t max_bytes, Parse parse) {
  ReaderBuf buf(in, max_bytes);
  std::istream stream(&buf);
  for (;;) {
    auto c = buf.sgetc();
    if (c == std::char_traits<char>::eof()) {
      if (buf.error()) return buf.error();
      return Error::EndOfInput();
    }
    if (!std::isspace(c)) break;
    buf.sbumpc();
  }
  try {
    Error e = parse(stream);
    if (e && buf.error()) return buf.error();
    return e;
  } catch (const std::bad_alloc&) {
    return AnswerTooLarge(max_bytes);
  } catch (const std::exception& e) {
    if (buf.error()) return buf.error();
    return Error::Failed(JSONErrorText(e));
  }
}

}  // namespace

const nlohmann::json* FindMember(const nlohmann::json& v,
                                 std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto exact = v.find(key);
  if (exact != v.end()) return &*exact;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (util::EqualFold(it.key(), key)) return &*it;
  }
  return nullptr;
}

std::string FieldName::Text() const {
  if (!member) return std::string(type);
  std::string out(type);
  out += '.';
  out += key;
  return out;
}

JSONScalar JSONScalar::Of(const nlohmann::json& v) {
  JSONScalar s;
  s.type = v.type();
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      s.boolean = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
      s.integer = v.get<int64_t>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      s.unsigned_integer = v.get<uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      s.real = v.get<double>();
      break;
    case nlohmann::json::value_t::string:
      s.text = v.get_ptr<const std::string*>();
      break;
    default:
      s.type = nlohmann::json::value_t::null;
      break;
  }
  return s;
}

std::string ScalarKind(const JSONScalar& v) {
  switch (v.type) {
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::number_integer:
      return "number " + nlohmann::json(v.integer).dump();
    case nlohmann::json::value_t::number_unsigned:
      return "number " + nlohmann::json(v.unsigned_integer).dump();
    case nlohmann::json::value_t::number_float:
      return "number " + nlohmann::json(v.real).dump();
    default:
      return "value";
  }
}

Error TypeMismatch(std::string_view kind, std::string_view type,
                   const FieldName& field) {
  std::string name = field.Text();
  if (name.empty()) {
    return Error::Failed(util::Format(
        "json: cannot unmarshal %s into value of type %s", kind, type));
  }
  return Error::Failed(
      util::Format("json: cannot unmarshal %s into field %s of type %s", kind,
                   name, type));
}

Error JSONTypeError(const nlohmann::json& v, std::string_view type,
                    std::string_view field) {
  return TypeMismatch(kindOf(v), type, FieldName{field});
}

Error DecodeScalar(const JSONScalar& v, std::string* out,
                   const FieldName& field) {
  if (v.type == nlohmann::json::value_t::null) return Error();
  if (v.type != nlohmann::json::value_t::string) {
    return TypeMismatch(ScalarKind(v), "string", field);
  }
  *out = *v.text;
  return Error();
}

Error DecodeScalar(const JSONScalar& v, int64_t* out, const FieldName& field) {
  switch (v.type) {
    case nlohmann::json::value_t::null:
      return Error();
    case nlohmann::json::value_t::number_integer:
      *out = v.integer;
      return Error();
    case nlohmann::json::value_t::number_unsigned:
      if (v.unsigned_integer <=
          static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        *out = static_cast<int64_t>(v.unsigned_integer);
        return Error();
      }
      break;
    default:
      break;
  }
  return TypeMismatch(ScalarKind(v), "int64", field);
}

Error DecodeScalar(const JSONScalar& v, int* out, const FieldName& field) {
  if (v.type == nlohmann::json::value_t::null) return Error();
  int64_t wide = 0;
  if (DecodeScalar(v, &wide, field) || wide < std::numeric_limits<int>::min() ||
      wide > std::numeric_limits<int>::max()) {
    return TypeMismatch(ScalarKind(v), "int", field);
  }
  *out = static_cast<int>(wide);
  return Error();
}

Error DecodeScalar(const JSONScalar& v, bool* out, const FieldName& field) {
  if (v.type == nlohmann::json::value_t::null) return Error();
  if (v.type != nlohmann::json::value_t::boolean) {
    return TypeMismatch(ScalarKind(v), "bool", field);
  }
  *out = v.boolean;
  return Error();
}

Error DecodeScalar(const JSONScalar& v, double* out, const FieldName& field) {
  switch (v.type) {
    case nlohmann::json::value_t::null:
      return Error();
    case nlohmann::json::value_t::number_integer:
      *out = static_cast<double>(v.integer);
      return Error();
    case nlohmann::json::value_t::number_unsigned:
      *out = static_cast<double>(v.unsigned_integer);
      return Error();
    case nlohmann::json::value_t::number_float:
      *out = v.real;
      return Error();
    default:
      return TypeMismatch(ScalarKind(v), "float64", field);
  }
}

Error DecodeScalar(const JSONScalar& v, nlohmann::json* out,
                   const FieldName&) {
  switch (v.type) {
    case nlohmann::json::value_t::boolean:
      *out = v.boolean;
      break;
    case nlohmann::json::value_t::number_integer:
      *out = v.integer;
      break;
    case nlohmann::json::value_t::number_unsigned:
      *out = v.unsigned_integer;
      break;
    case nlohmann::json::value_t::number_float:
      *out = v.real;
      break;
    case nlohmann::json::value_t::string:
      *out = *v.text;
      break;
    default:
      *out = nullptr;
      break;
  }
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, std::string* out,
                 std::string_view field) {
  return decodeLeaf(v, out, field);
}

Error DecodeJSON(const nlohmann::json& v, int64_t* out,
                 std::string_view field) {
  return decodeLeaf(v, out, field);
}

Error DecodeJSON(const nlohmann::json& v, int* out, std::string_view field) {
  return decodeLeaf(v, out, field);
}

Error DecodeJSON(const nlohmann::json& v, bool* out, std::string_view field) {
  return decodeLeaf(v, out, field);
}

Error DecodeJSON(const nlohmann::json& v, double* out,
                 std::string_view field) {
  return decodeLeaf(v, out, field);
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
  nlohmann::json value;
  Error e = readFirstValue(in, max_bytes, [&value](std::istream& stream) {
    stream >> value;
    return Error();
  });
  if (e) return e;
  return value;
}

bool JSONEventHandler::parse_error(std::size_t, const std::string&,
                                   const nlohmann::json::exception& e) {
  syntax_ = Error::Failed(JSONErrorText(e));
  return false;
}

Error ReadJSONEvents(Reader& in, JSONEventHandler& handler,
                     int64_t max_bytes) {
  return readFirstValue(in, max_bytes, [&handler](std::istream& stream) {
    // Not strict: whatever follows the first value is never read.
    if (nlohmann::json::sax_parse(stream, &handler,
                                  nlohmann::json::input_format_t::json,
                                  /*strict=*/false)) {
      return Error();
    }
    return handler.SyntaxError() ? handler.SyntaxError()
                                 : Error::Failed("syntax error");
  });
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
