#ifndef MC_FRAME_REST_JSON_H_
#define MC_FRAME_REST_JSON_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "frame/platform/io.h"
#include "util/json_input.h"

// Lenient decoding of the services' JSON records: members a record does not
// name are ignored, missing members leave the field as it was (empty), and
// keys match a field's key exactly or, failing that, without regard to
// letter case. A JSON null leaves the field as it was. A value of the wrong
// JSON type is an error, but the other fields are still filled.
//
// A wire record describes its members once, in a template found by
// argument-dependent lookup:
//
//   template <class D>
//   Error DescribeJSON(D& d, Batch* b) {
//     return d.Object("Batch")
//         .Field("id", &b->Id)
//         .Field("state", &b->State)
//         .Finish();
//   }
//
// The same description drives both decoders: DecodeJSON below, from a
// parsed value, and ReadJSONInto (json_stream.h), straight from a stream.
// A record that is its one member (an answer that is a bare array) says
// `return d.As(&r->Items);`. A record may instead provide its own tree
// decoder, `Error DecodeJSON(const nlohmann::json&, T*, std::string_view
// field = {})`; a stream is then read whole before it is decoded.
//
// One string of an answer is read up to kMaxTextBytes (decoded): of a longer
// one the reader keeps the longest run of whole characters within that and
// counts the rest as it streams, so that one huge value costs no more. A
// FreeText field shows what was kept and how much was not; any other
// destination refuses a string that was cut (an identifier is never cut).

namespace mc::frame {

// The most of one string of an answer that is read, in decoded bytes.
constexpr size_t kMaxTextBytes = size_t{64} << 10;

// How the strings of an answer are read: cut past kMaxTextBytes, or whole
// however long.
enum class Strings { kCut, kWhole };

// How the strings of an answer of record type T are read. A record whose
// text is kept as it came (a log written to a file) reads them whole.
template <class T>
inline constexpr Strings kAnswerStrings = Strings::kCut;

// A server's free text (a diagnostic, a message, a log line), held as it
// is shown: one that decodes to more than kMaxTextBytes keeps its longest
// run of whole characters within that, followed by
// "\n[N more bytes not shown]". Otherwise a string.
struct FreeText : std::string {
  using std::string::string;
  using std::string::operator=;
  FreeText() = default;
  FreeText(std::string text) : std::string(std::move(text)) {}
};

// What FreeText holds for a string of which the reader kept text and left
// out dropped bytes (a text longer than kMaxTextBytes is cut here).
std::string ShownText(std::string_view text, int64_t dropped);

// A string that the reader cut, as a parser hands it on and a tree holds
// it: its kept part, byte 0xFF, and the count of bytes left out in
// decimal. Parsed text is valid UTF-8, so no whole string looks like that.
void MarkCut(std::string& s, int64_t dropped);
// The kept part of s, and in *dropped the count left out (0 when s is
// whole).
std::string_view KeptText(std::string_view s, int64_t* dropped);
inline bool IsCut(std::string_view s) {
  int64_t dropped = 0;
  KeptText(s, &dropped);
  return dropped > 0;
}

// The member of an object for a record's key: an exact match, else the
// first key that equals it without regard to ASCII letter case. Null when
// there is none or v is no object.
const nlohmann::json* FindMember(const nlohmann::json& v, std::string_view key);

// Leaf decoders. `field` names the destination in error texts
// ("json: cannot unmarshal string into field Batch.id of type int64").
Error DecodeJSON(const nlohmann::json& v, std::string* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, FreeText* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, int64_t* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, int* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, bool* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, double* out,
                 std::string_view field = {});
// Any JSON value, kept as it is; a string in it that the reader cut is
// refused.
Error DecodeJSON(const nlohmann::json& v, nlohmann::json* out,
                 std::string_view field = {});
Error DecodeJSON(nlohmann::json&& v, nlohmann::json* out,
                 std::string_view field = {});
template <class T>
Error DecodeJSON(const nlohmann::json& v, std::vector<T>* out,
                 std::string_view field = {});
template <class T>
Error DecodeJSON(const nlohmann::json& v, std::map<std::string, T>* out,
                 std::string_view field = {});

// The error for a JSON value that does not fit its destination.
Error JSONTypeError(const nlohmann::json& v, std::string_view type,
                    std::string_view field);

// Where a value goes, as error texts name it: a record's member
// ("Batch.id"), or the name a caller gave (empty for the value itself).
// The views must outlive the decoding; descriptions pass literals.
struct FieldName {
  FieldName() = default;
  explicit FieldName(std::string_view name) : type(name) {}
  FieldName(std::string_view record, std::string_view member_key)
      : type(record), key(member_key), member(true) {}

  std::string_view type;  // the record's type, or the whole name
  std::string_view key;   // the member's key, when member is set
  bool member = false;

  std::string Text() const;
};

// A JSON value that is neither array nor object, as a parser reports it.
struct JSONScalar {
  nlohmann::json::value_t type = nlohmann::json::value_t::null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double real = 0;
  std::string_view text;  // of a string: what the reader kept of it
  int64_t dropped = 0;    // and the bytes it left out

  // v must be neither array nor object.
  static JSONScalar Of(const nlohmann::json& v);
  // A string as the parser hands it on (see MarkCut).
  static JSONScalar String(const std::string& s);
  // The value, a cut string marked as a tree holds it.
  nlohmann::json Value() const;
};

// How an error text names the kind of a scalar: "string", "bool",
// "number " and the number as nlohmann::json writes it.
std::string ScalarKind(const JSONScalar& v);
// "json: cannot unmarshal <kind> into field <field> of type <type>", or
// "into value of type <type>" without a field name.
Error TypeMismatch(std::string_view kind, std::string_view type,
                   const FieldName& field);
// The error for a string that the reader cut, in a destination that would
// need it whole.
Error TextTooLong(const FieldName& field);

// A scalar into a leaf field: the rules both decoders share.
Error DecodeScalar(const JSONScalar& v, std::string* out,
                   const FieldName& field);
Error DecodeScalar(const JSONScalar& v, FreeText* out, const FieldName& field);
Error DecodeScalar(const JSONScalar& v, int64_t* out, const FieldName& field);
Error DecodeScalar(const JSONScalar& v, int* out, const FieldName& field);
Error DecodeScalar(const JSONScalar& v, bool* out, const FieldName& field);
Error DecodeScalar(const JSONScalar& v, double* out, const FieldName& field);
Error DecodeScalar(const JSONScalar& v, nlohmann::json* out,
                   const FieldName& field);

// The type a leaf field has in error texts.
template <class T>
constexpr std::string_view kLeafType = "";
template <>
inline constexpr std::string_view kLeafType<std::string> = "string";
template <>
inline constexpr std::string_view kLeafType<FreeText> = "string";
template <>
inline constexpr std::string_view kLeafType<int64_t> = "int64";
template <>
inline constexpr std::string_view kLeafType<int> = "int";
template <>
inline constexpr std::string_view kLeafType<bool> = "bool";
template <>
inline constexpr std::string_view kLeafType<double> = "float64";

// Decodes the members of one record from a parsed value.
class ObjectDecoder {
 public:
  // A null v decodes nothing; any other non-object is an error.
  ObjectDecoder(const nlohmann::json& v, std::string_view type,
                std::string_view field = {});

  template <class T>
  ObjectDecoder& Field(std::string_view key, T* out);

  // The first error met, or none.
  Error Finish() const { return error_; }

 private:
  const nlohmann::json* object_ = nullptr;
  std::string type_;
  Error error_;
};

// The description's view of a parsed value (see the example above).
class TreeDescriber {
 public:
  TreeDescriber(const nlohmann::json& v, std::string_view field)
      : v_(v), field_(field) {}

  ObjectDecoder Object(std::string_view type) const {
    return ObjectDecoder(v_, type, field_);
  }
  template <class T>
  Error As(T* out) const;

 private:
  const nlohmann::json& v_;
  std::string_view field_;
};

// A record with a description.
template <class T>
concept JSONDescribed = requires(TreeDescriber& d, T* out) {
  { DescribeJSON(d, out) } -> std::same_as<Error>;
};

// The tree decoder of every described record.
template <JSONDescribed T>
Error DecodeJSON(const nlohmann::json& v, T* out, std::string_view field = {}) {
  TreeDescriber d(v, field);
  return DescribeJSON(d, out);
}

// The largest successful answer that is decoded from JSON. A described
// record is decoded as its answer arrives, in memory in proportion to the
// record; any other is first read whole, at several times the size of its
// text.
constexpr int64_t kMaxAnswerBytes = int64_t{256} << 20;

// Reads the first JSON value of a stream and nothing after it. A stream
// that ends before any value (empty, or blanks only) gives an end-of-input
// error; a read failure gives that failure; malformed JSON, or JSON nested
// deeper than util::kMaxJSONDepth, its syntax error; more than max_bytes
// AnswerTooLarge. Bytes that are not UTF-8 are read as U+FFFD. With
// Strings::kCut the strings past kMaxTextBytes are cut and marked (see
// MarkCut): such a value is for the decoders, which know what to make of
// the marks.
Result<nlohmann::json> ReadJSONValue(Reader& in,
                                     int64_t max_bytes = kMaxAnswerBytes,
                                     Strings strings = Strings::kWhole);

// Receives the first JSON value of a stream as the parser reads it
// (nlohmann's SAX interface): strings and member names through String and
// Key, marked when the reader cut them. The parser stops at the first
// syntax error, which the handler keeps.
class JSONEventHandler : public nlohmann::json::json_sax_t {
 public:
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::json::exception& e) final;
  const Error& SyntaxError() const { return syntax_; }

  bool string(string_t& s) final {
    mark(s);
    return String(s);
  }
  bool key(string_t& k) final {
    mark(k);
    return Key(k);
  }
  virtual bool String(string_t& s) = 0;
  virtual bool Key(string_t& k) = 0;

  // The cuts of the reader that feeds the parser; ReadJSONEvents sets it.
  void TakeCutsFrom(std::deque<util::JSONStringCutter::Cut>* cuts) {
    cuts_ = cuts;
  }

 private:
  // Every string and member name the parser hands on is the next string of
  // the text, in the order the reader counted them.
  void mark(string_t& s);

  Error syntax_;
  std::deque<util::JSONStringCutter::Cut>* cuts_ = nullptr;
  uint64_t strings_ = 0;
};

// Reads the first JSON value of a stream into handler, with the checks and
// errors of ReadJSONValue, without building the value.
Error ReadJSONEvents(Reader& in, JSONEventHandler& handler,
                     int64_t max_bytes = kMaxAnswerBytes,
                     Strings strings = Strings::kWhole);

// A whole JSON text from outside, checked and read as ReadJSONValue reads
// a stream.
Result<nlohmann::json> ParseJSONText(std::string_view text);

// "answer too large: more than <max_bytes> bytes".
Error AnswerTooLarge(int64_t max_bytes);
// The syntax error of JSON nested deeper than util::kMaxJSONDepth.
Error JSONTooDeep();

// The text of a JSON library exception without its "[json.exception...]"
// prefix.
std::string JSONErrorText(const std::exception& e);

// ---- Implementation details follow.

template <class T>
Error DecodeJSON(const nlohmann::json& v, std::vector<T>* out,
                 std::string_view field) {
  if (v.is_null()) {
    out->clear();
    return Error();
  }
  if (!v.is_array()) return JSONTypeError(v, "array", field);
  out->clear();
  out->reserve(v.size());
  Error first;
  for (const auto& item : v) {
    T value{};
    Error e = DecodeJSON(item, &value, field);
    if (e && !first) first = e;
    out->push_back(std::move(value));
  }
  return first;
}

template <class T>
Error DecodeJSON(const nlohmann::json& v, std::map<std::string, T>* out,
                 std::string_view field) {
  if (v.is_null()) {
    out->clear();
    return Error();
  }
  if (!v.is_object()) return JSONTypeError(v, "object", field);
  out->clear();
  Error first;
  for (const auto& [key, item] : v.items()) {
    // A key is a name: one that was cut cannot be kept.
    if (IsCut(key)) {
      if (!first) first = TextTooLong(FieldName{field});
      continue;
    }
    T value{};
    Error e = DecodeJSON(item, &value, field);
    if (e && !first) first = e;
    (*out)[key] = std::move(value);
  }
  return first;
}

template <class T>
Error TreeDescriber::As(T* out) const {
  return DecodeJSON(v_, out, field_);
}

template <class T>
ObjectDecoder& ObjectDecoder::Field(std::string_view key, T* out) {
  if (!object_) return *this;
  const nlohmann::json* member = FindMember(*object_, key);
  if (!member) return *this;
  std::string where = type_;
  where += '.';
  where += key;
  Error e = DecodeJSON(*member, out, where);
  if (e && !error_) error_ = e;
  return *this;
}

}  // namespace mc::frame

#endif  // MC_FRAME_REST_JSON_H_
