#include "frame/rest/json.h"

#include <cctype>
#include <charconv>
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
// it arrives, made safe on the way (util::JSONInput), its strings cut
// (util::JSONStringCutter) unless they are read whole, and cut off past
// max_bytes. Remembers why the input ended early, which the parser would
// only see as the end of input.
class ReaderBuf : public std::streambuf {
 public:
  ReaderBuf(Reader& in, int64_t max_bytes, Strings strings)
      : in_(in), max_bytes_(max_bytes) {
    if (strings == Strings::kCut) cutter_.emplace(kMaxTextBytes);
  }
  const Error& error() const { return error_; }
  // The strings cut so far, or none when they are read whole.
  std::deque<util::JSONStringCutter::Cut>* cuts() {
    return cutter_ ? &cutter_->Cuts() : nullptr;
  }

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
        input_.Finish(stage());
        if (cutter_) {
          cutter_->Feed(staged_, clean_);
          cutter_->Finish(clean_);
        }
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
      if (!input_.Feed(piece, stage())) {
        pending_ = JSONTooDeep();
        done_ = true;
      }
      if (cutter_) cutter_->Feed(staged_, clean_);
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
  // Where the safe text goes before the cutter, when there is one.
  std::string& stage() {
    if (!cutter_) return clean_;
    staged_.clear();
    return staged_;
  }

  Reader& in_;
  const int64_t max_bytes_;
  util::JSONInput input_;
  std::optional<util::JSONStringCutter> cutter_;
  char raw_[16384];
  std::string staged_;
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
Error readFirstValue(Reader& in, int64_t max_bytes, Strings strings,
                     Parse parse) {
  ReaderBuf buf(in, max_bytes, strings);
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
    Error e = parse(stream, buf.cuts());
    if (e && buf.error()) return buf.error();
    return e;
  } catch (const std::bad_alloc&) {
    return AnswerTooLarge(max_bytes);
  } catch (const std::exception& e) {
    if (buf.error()) return buf.error();
    return Error::Failed(JSONErrorText(e));
  }
}

// Builds the value as nlohmann's own parser would, with the strings as the
// handler gets them.
class TreeBuilder final : public JSONEventHandler {
 public:
  nlohmann::json value;

  bool null() override { return put(nullptr); }
  bool boolean(bool b) override { return put(b); }
  bool number_integer(number_integer_t n) override { return put(n); }
  bool number_unsigned(number_unsigned_t n) override { return put(n); }
  bool number_float(number_float_t n, const string_t&) override {
    return put(n);
  }
  bool String(string_t& s) override { return put(std::move(s)); }
  // JSON text has no binary values.
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    return open(nlohmann::json::object());
  }
  bool Key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    return open(nlohmann::json::array());
  }
  bool end_array() override { return close(); }

 private:
  // Where the next value goes. Only the open arrays and objects are held,
  // and an array grows only once its last element is closed, so the
  // pointers stay valid.
  nlohmann::json& next() {
    if (open_.empty()) return value;
    nlohmann::json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(nullptr);
      return top.back();
    }
    // A duplicated key: the last value replaces the first.
    return top[key_];
  }
  bool put(nlohmann::json v) {
    next() = std::move(v);
    return true;
  }
  bool open(nlohmann::json empty) {
    nlohmann::json& place = next();
    place = std::move(empty);
    open_.push_back(&place);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<nlohmann::json*> open_;
  std::string key_;
};

// Whether v holds a string or a member name that the reader cut.
bool holdsCut(const nlohmann::json& v) {
  std::vector<const nlohmann::json*> todo = {&v};
  while (!todo.empty()) {
    const nlohmann::json* value = todo.back();
    todo.pop_back();
    if (value->is_string()) {
      if (IsCut(value->get_ref<const std::string&>())) return true;
    } else if (value->is_object()) {
      for (const auto& [key, item] : value->items()) {
        if (IsCut(key)) return true;
        todo.push_back(&item);
      }
    } else if (value->is_array()) {
      for (const auto& item : *value) todo.push_back(&item);
    }
  }
  return false;
}

// The error of an any-JSON destination for v: its nesting, measured
// without recursion (copying recurses once per level; values read through
// ReadJSONValue or ParseJSONText never nest this deep), or a cut string.
Error checkValue(const nlohmann::json& v, std::string_view field) {
  std::vector<std::pair<const nlohmann::json*, int>> todo = {{&v, 1}};
  while (!todo.empty()) {
    auto [value, depth] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    if (depth > util::kMaxJSONDepth) return JSONTooDeep();
    for (const auto& item : *value) todo.push_back({&item, depth + 1});
  }
  if (holdsCut(v)) return TextTooLong(FieldName{field});
  return Error();
}

}  // namespace

std::string ShownText(std::string_view text, int64_t dropped) {
  if (text.size() > kMaxTextBytes) {
    // Back to the start of the character the limit falls in.
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    dropped += static_cast<int64_t>(text.size() - cut);
    text = text.substr(0, cut);
  }
  std::string out(text);
  // The line that ends an error body cut for its message (ReadErrorBody).
  if (dropped > 0) out += util::Format("\n[%d more bytes not shown]", dropped);
  return out;
}

void MarkCut(std::string& s, int64_t dropped) {
  s += '\xFF';
  s += std::to_string(dropped);
}

std::string_view KeptText(std::string_view s, int64_t* dropped) {
  *dropped = 0;
  const size_t mark = s.find('\xFF');
  if (mark == std::string_view::npos) return s;
  const std::string_view count = s.substr(mark + 1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  if (ec != std::errc() || end != count.data() + count.size() || n <= 0) {
    return s;
  }
  *dropped = n;
  return s.substr(0, mark);
}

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
      s.text = KeptText(v.get_ref<const std::string&>(), &s.dropped);
      break;
    default:
      s.type = nlohmann::json::value_t::null;
      break;
  }
  return s;
}

JSONScalar JSONScalar::String(const std::string& text) {
  JSONScalar s;
  s.type = nlohmann::json::value_t::string;
  s.text = KeptText(text, &s.dropped);
  return s;
}

nlohmann::json JSONScalar::Value() const {
  switch (type) {
    case nlohmann::json::value_t::boolean:
      return boolean;
    case nlohmann::json::value_t::number_integer:
      return integer;
    case nlohmann::json::value_t::number_unsigned:
      return unsigned_integer;
    case nlohmann::json::value_t::number_float:
      return real;
    case nlohmann::json::value_t::string: {
      std::string s(text);
      if (dropped > 0) MarkCut(s, dropped);
      return s;
    }
    default:
      return nullptr;
  }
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

Error TextTooLong(const FieldName& field) {
  std::string name = field.Text();
  if (name.empty()) {
    return Error::Failed(util::Format(
        "json: cannot unmarshal string of more than %d bytes into value",
        kMaxTextBytes));
  }
  return Error::Failed(util::Format(
      "json: cannot unmarshal string of more than %d bytes into field %s",
      kMaxTextBytes, name));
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
  if (v.dropped > 0) return TextTooLong(field);
  out->assign(v.text);
  return Error();
}

Error DecodeScalar(const JSONScalar& v, FreeText* out,
                   const FieldName& field) {
  if (v.type == nlohmann::json::value_t::null) return Error();
  if (v.type != nlohmann::json::value_t::string) {
    return TypeMismatch(ScalarKind(v), "string", field);
  }
  *out = ShownText(v.text, v.dropped);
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
                   const FieldName& field) {
  if (v.dropped > 0) return TextTooLong(field);
  *out = v.Value();
  return Error();
}

Error DecodeJSON(const nlohmann::json& v, std::string* out,
                 std::string_view field) {
  return decodeLeaf(v, out, field);
}

Error DecodeJSON(const nlohmann::json& v, FreeText* out,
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
                 std::string_view field) {
  if (Error e = checkValue(v, field)) return e;
  *out = v;
  return Error();
}

Error DecodeJSON(nlohmann::json&& v, nlohmann::json* out,
                 std::string_view field) {
  if (Error e = checkValue(v, field)) return e;
  *out = std::move(v);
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

Result<nlohmann::json> ReadJSONValue(Reader& in, int64_t max_bytes,
                                     Strings strings) {
  TreeBuilder builder;
  if (Error e = ReadJSONEvents(in, builder, max_bytes, strings)) return e;
  return std::move(builder.value);
}

bool JSONEventHandler::parse_error(std::size_t, const std::string&,
                                   const nlohmann::json::exception& e) {
  syntax_ = Error::Failed(JSONErrorText(e));
  return false;
}

void JSONEventHandler::mark(string_t& s) {
  const uint64_t n = strings_++;
  if (!cuts_) return;
  while (!cuts_->empty() && cuts_->front().string < n) cuts_->pop_front();
  if (!cuts_->empty() && cuts_->front().string == n) {
    MarkCut(s, cuts_->front().dropped);
    cuts_->pop_front();
  }
}

Error ReadJSONEvents(Reader& in, JSONEventHandler& handler, int64_t max_bytes,
                     Strings strings) {
  return readFirstValue(
      in, max_bytes, strings,
      [&handler](std::istream& stream,
                 std::deque<util::JSONStringCutter::Cut>* cuts) {
        // The cuts belong to this read's reader, which ends with it.
        struct Wired {
          JSONEventHandler& handler;
          ~Wired() { handler.TakeCutsFrom(nullptr); }
        } wired{handler};
        handler.TakeCutsFrom(cuts);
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
