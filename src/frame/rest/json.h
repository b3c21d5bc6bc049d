#ifndef MC_FRAME_REST_JSON_H_
#define MC_FRAME_REST_JSON_H_

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "frame/platform/io.h"

// Lenient decoding of the services' JSON records: members a record does not
// name are ignored, missing members leave the field as it was (empty), and
// keys match a field's key exactly or, failing that, without regard to
// letter case. A JSON null leaves the field as it was. A value of the wrong
// JSON type is an error, but the other fields are still filled.
//
// A wire record provides one decoder, found by argument-dependent lookup:
//
//   Error DecodeJSON(const nlohmann::json& v, Batch* b,
//                    std::string_view field = {}) {
//     return ObjectDecoder(v, "Batch", field)
//         .Field("id", &b->Id)
//         .Field("state", &b->State)
//         .Finish();
//   }

namespace mc::frame {

// The member of an object for a record's key: an exact match, else the
// first key that equals it without regard to ASCII letter case. Null when
// there is none or v is no object.
const nlohmann::json* FindMember(const nlohmann::json& v, std::string_view key);

// Leaf decoders. `field` names the destination in error texts
// ("json: cannot unmarshal string into field Batch.id of type int64").
Error DecodeJSON(const nlohmann::json& v, std::string* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, int64_t* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, int* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, bool* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, double* out,
                 std::string_view field = {});
// Any JSON value, kept as it is.
Error DecodeJSON(const nlohmann::json& v, nlohmann::json* out,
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

// Decodes the members of one record; see the example above.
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

// The largest successful answer that is decoded from JSON: the whole
// value is held in memory, at several times the size of its text.
constexpr int64_t kMaxAnswerBytes = int64_t{256} << 20;

// Reads the first JSON value of a stream and nothing after it. A stream
// that ends before any value (empty, or blanks only) gives an end-of-input
// error; a read failure gives that failure; malformed JSON, or JSON nested
// deeper than util::kMaxJSONDepth, its syntax error; more than max_bytes
// AnswerTooLarge. Bytes that are not UTF-8 are read as U+FFFD.
Result<nlohmann::json> ReadJSONValue(Reader& in,
                                     int64_t max_bytes = kMaxAnswerBytes);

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
    T value{};
    Error e = DecodeJSON(item, &value, field);
    if (e && !first) first = e;
    (*out)[key] = std::move(value);
  }
  return first;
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
