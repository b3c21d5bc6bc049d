// For the tests and fuzz targets: a described record written out by its
// description, and both decoders run over the same answer, so that their
// outcomes can be compared.
#ifndef MC_FRAME_REST_JSON_COMPARE_H_
#define MC_FRAME_REST_JSON_COMPARE_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/platform/io.h"
#include "frame/rest/json.h"
#include "frame/rest/json_stream.h"

namespace mc::frame {

// Writes every field of a described record under its key.
class RecordWriter {
 public:
  RecordWriter& Object(std::string_view) { return *this; }
  template <class F>
  RecordWriter& Field(std::string_view key, F* value) {
    out_[std::string(key)] = Write(*value);
    return *this;
  }
  Error Finish() const { return Error(); }
  template <class F>
  Error As(F* value) {
    out_ = Write(*value);
    return Error();
  }

  template <class T>
  static nlohmann::ordered_json Write(const T& value) {
    if constexpr (JSONDescribed<T>) {
      RecordWriter w;
      (void)DescribeJSON(w, const_cast<T*>(&value));
      return std::move(w.out_);
    } else {
      return nlohmann::ordered_json(value);
    }
  }
  template <class E>
  static nlohmann::ordered_json Write(const std::vector<E>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const E& e : list) out.push_back(Write(e));
    return out;
  }
  template <class E>
  static nlohmann::ordered_json Write(const std::map<std::string, E>& map) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [k, e] : map) out[k] = Write(e);
    return out;
  }

 private:
  nlohmann::ordered_json out_ = nlohmann::ordered_json::object();
};

// The outcome of one decoder: its error and the record it left.
struct DecodeOutcome {
  Error error;
  std::string record;  // as RecordWriter writes it

  bool operator==(const DecodeOutcome&) const = default;
};

// The answer decoded as a tree, then into the record (ReadJSONValue and
// DecodeJSON), the record starting as start.
template <class T>
DecodeOutcome DecodeAsTree(std::string_view answer, const T& start = T{},
                           int64_t max_bytes = kMaxAnswerBytes) {
  T record = start;
  StringReader in{std::string(answer)};
  DecodeOutcome out;
  auto value = ReadJSONValue(in, max_bytes, kAnswerStrings<T>);
  if (!value) {
    out.error = value.error();
  } else {
    out.error = DecodeJSON(*value, &record);
  }
  out.record = RecordWriter::Write(record).dump();
  return out;
}

// The answer streamed into the record (ReadJSONInto).
template <class T>
DecodeOutcome DecodeAsStream(std::string_view answer, const T& start = T{},
                             int64_t max_bytes = kMaxAnswerBytes) {
  T record = start;
  StringReader in{std::string(answer)};
  DecodeOutcome out;
  out.error = ReadJSONInto(in, &record, max_bytes);
  out.record = RecordWriter::Write(record).dump();
  return out;
}

}  // namespace mc::frame

#endif  // MC_FRAME_REST_JSON_COMPARE_H_
