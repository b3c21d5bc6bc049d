#ifndef MC_FRAME_REST_JSON_STREAM_H_
#define MC_FRAME_REST_JSON_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/platform/io.h"
#include "frame/rest/json.h"

// Decoding a JSON answer into a described record (json.h) as it arrives,
// without a tree of the whole answer: each member goes straight into its
// field, each element of a list into its record as it completes, and
// members no field takes are passed over without being built. The outcome
// is the tree decoder's for every input, errors included; only the memory
// differs, which is that of the record itself.

namespace mc::frame {

// Reads the first JSON value of a stream into record, with the checks and
// errors of ReadJSONValue (end of input before any value, read failures,
// the size and nesting limits, syntax errors), then the decoding errors of
// DecodeJSON. Strings are read as kAnswerStrings<T> says. A record without
// a description is decoded from the whole value. On a read or syntax error
// the record is left as it was.
template <class T>
Error ReadJSONInto(Reader& in, T* record, int64_t max_bytes = kMaxAnswerBytes);

// ---- Implementation details follow.

namespace json_stream {

class Frame;

// What the decoder does with a value for one kind of destination; out
// points to a destination of that kind.
struct Ops {
  // The value is a scalar: its decoding error.
  Error (*scalar)(void* out, const JSONScalar& v, const FieldName& field);
  // An array or object begins: the frame that takes its contents, or null
  // to pass it over (with *error set when it does not fit).
  std::unique_ptr<Frame> (*open)(void* out, bool object,
                                 const FieldName& field, Error* error);
  // The value, built whole (a member that two fields take).
  Error (*tree)(void* out, const nlohmann::json& v, const FieldName& field);
  // Copies a destination of the kind.
  void (*assign)(void* out, const void* from);
};

// One member of a record as its description names it.
struct Slot {
  std::string_view key;
  void* out = nullptr;
  const Ops* ops = nullptr;
};

// A member of a record being decoded and which of the object's members
// fills it: the winner so far (an exact match wins over a match without
// regard to case, the first key in byte order among those, and the last of
// duplicated keys), whose error counts.
struct Member {
  explicit Member(const Slot& s) : slot(s) {}

  Slot slot;
  bool taken = false;
  bool exact = false;
  std::string folded_key;
  Error error;
};

// Takes the contents of one array or object.
class Frame {
 public:
  virtual ~Frame() = default;
  // The key of the next member (objects only).
  virtual void Key(const std::string& key) { (void)key; }
  // The next element or member value is a scalar.
  virtual void Scalar(const JSONScalar& v) = 0;
  // The next element or member value is an array or object: the frame for
  // its contents, or null to pass it over.
  virtual std::unique_ptr<Frame> Open(bool object) = 0;
  // The array or object opened last has ended, with this error.
  virtual void Closed(Frame& child, Error error) = 0;
  // This array or object has ended: its error.
  virtual Error End() = 0;
};

// Builds the contents of an array or object into target, which already is
// an empty one. Strings that the reader cut stay marked (see MarkCut), for
// the tree decoder that takes the value.
class BuildFrame : public Frame {
 public:
  explicit BuildFrame(nlohmann::json* target) : target_(target) {}
  void Key(const std::string& key) override { key_ = key; }
  void Scalar(const JSONScalar& v) override;
  std::unique_ptr<Frame> Open(bool object) override;
  void Closed(Frame&, Error) override {}
  Error End() override { return Error(); }

 private:
  nlohmann::json& next();

  nlohmann::json* target_;
  std::string key_;
};

// A destination with a tree decoder only: its value is built whole, then
// decoded.
template <class T>
struct Sink {
  static Error Scalar(T* out, const JSONScalar& v, const FieldName& field) {
    return DecodeJSON(v.Value(), out, field.Text());
  }
  static std::unique_ptr<Frame> Open(T* out, bool object,
                                     const FieldName& field, Error*);
};

template <class T>
class DecodeFrame final : public BuildFrame {
 public:
  DecodeFrame(T* out, bool object, const FieldName& field)
      : BuildFrame(&value_),
        value_(object ? nlohmann::json::object() : nlohmann::json::array()),
        out_(out),
        field_(field) {}
  Error End() override { return DecodeJSON(value_, out_, field_.Text()); }

 private:
  nlohmann::json value_;
  T* out_;
  FieldName field_;
};

template <class T>
std::unique_ptr<Frame> Sink<T>::Open(T* out, bool object,
                                     const FieldName& field, Error*) {
  return std::make_unique<DecodeFrame<T>>(out, object, field);
}

template <class T>
inline constexpr Ops kOps = {
    [](void* out, const JSONScalar& v, const FieldName& field) {
      return Sink<T>::Scalar(static_cast<T*>(out), v, field);
    },
    [](void* out, bool object, const FieldName& field, Error* error) {
      return Sink<T>::Open(static_cast<T*>(out), object, field, error);
    },
    [](void* out, const nlohmann::json& v, const FieldName& field) {
      return DecodeJSON(v, static_cast<T*>(out), field.Text());
    },
    [](void* out, const void* from) {
      *static_cast<T*>(out) = *static_cast<const T*>(from);
    },
};

// The description's view for streaming: gathers the members.
class SlotCollector {
 public:
  explicit SlotCollector(std::vector<Member>* members) : members_(members) {}

  SlotCollector& Object(std::string_view type) {
    type_ = type;
    return *this;
  }
  template <class F>
  SlotCollector& Field(std::string_view key, F* out) {
    if (members_) members_->emplace_back(Slot{key, out, &kOps<F>});
    return *this;
  }
  Error Finish() const { return Error(); }
  template <class F>
  Error As(F* out) {
    as_ = Slot{{}, out, &kOps<F>};
    return Error();
  }

  std::string_view type() const { return type_; }
  // The member the record is, for one described with As.
  const Slot& as() const { return as_; }

 private:
  std::vector<Member>* members_;
  std::string_view type_;
  Slot as_;
};

// The members of a record as its object arrives; see Member.
class RecordFrameBase : public Frame {
 public:
  void Key(const std::string& key) override;
  void Scalar(const JSONScalar& v) override;
  std::unique_ptr<Frame> Open(bool object) override;
  void Closed(Frame& child, Error error) override;
  Error End() override;

 protected:
  explicit RecordFrameBase(std::string_view type) : type_(type) {}
  // Gives member i back the value it had before the object began.
  virtual void restore(size_t i) = 0;

  std::vector<Member> members_;

 private:
  bool takes(size_t i, const std::string& key);
  FieldName name(size_t i) const {
    return FieldName(type_, members_[i].slot.key);
  }

  std::string_view type_;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t chosen_ = kNone;          // the member the current value fills
  std::vector<size_t> several_;    // or the members, when more than one
  nlohmann::json shared_;          // the value those several take
};

template <class T>
class RecordFrame final : public RecordFrameBase {
 public:
  RecordFrame(T* out, std::string_view type)
      : RecordFrameBase(type), original_(*out) {
    SlotCollector collect(&members_);
    (void)DescribeJSON(collect, out);
  }

 private:
  void restore(size_t i) override {
    std::vector<Member> original;
    SlotCollector collect(&original);
    (void)DescribeJSON(collect, &original_);
    members_[i].slot.ops->assign(members_[i].slot.out, original[i].slot.out);
  }

  T original_;
};

// The elements of an array, each into a new element of out.
template <class E>
class VectorFrame final : public Frame {
 public:
  VectorFrame(std::vector<E>* out, const FieldName& field)
      : out_(out), field_(field) {}
  void Scalar(const JSONScalar& v) override {
    out_->emplace_back();
    note(Sink<E>::Scalar(&out_->back(), v, field_));
  }
  std::unique_ptr<Frame> Open(bool object) override {
    out_->emplace_back();
    Error e;
    auto frame = Sink<E>::Open(&out_->back(), object, field_, &e);
    note(std::move(e));
    return frame;
  }
  void Closed(Frame&, Error error) override { note(std::move(error)); }
  Error End() override { return std::move(first_); }

 private:
  void note(Error e) {
    if (e && !first_) first_ = std::move(e);
  }
  std::vector<E>* out_;
  FieldName field_;
  Error first_;
};

// The members of an object, each into out under its key. The error is that
// of the first key in order, as a map holds them. A key is a name: one that
// the reader cut is refused, with its value.
template <class E>
class MapFrame final : public Frame {
 public:
  MapFrame(std::map<std::string, E>* out, const FieldName& field)
      : out_(out), field_(field) {}
  void Key(const std::string& key) override {
    key_ = key;
    key_cut_ = IsCut(key);
  }
  void Scalar(const JSONScalar& v) override {
    if (key_cut_) {
      note(TextTooLong(field_));
      return;
    }
    E value{};
    Error e = Sink<E>::Scalar(&value, v, field_);
    (*out_)[key_] = std::move(value);
    note(std::move(e));
  }
  std::unique_ptr<Frame> Open(bool object) override {
    if (key_cut_) {
      note(TextTooLong(field_));
      return nullptr;
    }
    E& value = (*out_)[key_];
    value = E{};
    Error e;
    auto frame = Sink<E>::Open(&value, object, field_, &e);
    if (!frame) note(std::move(e));
    return frame;
  }
  void Closed(Frame&, Error error) override { note(std::move(error)); }
  Error End() override {
    return errors_.empty() ? Error() : errors_.begin()->second;
  }

 private:
  // Of a duplicated key only the last value counts.
  void note(Error e) {
    if (e) {
      errors_[key_] = std::move(e);
    } else {
      errors_.erase(key_);
    }
  }
  std::map<std::string, E>* out_;
  FieldName field_;
  std::string key_;
  bool key_cut_ = false;
  std::map<std::string, Error> errors_;
};

// Leaves: a scalar, or nothing that fits.
template <class T>
struct LeafSink {
  static Error Scalar(T* out, const JSONScalar& v, const FieldName& field) {
    return DecodeScalar(v, out, field);
  }
  static std::unique_ptr<Frame> Open(T*, bool object, const FieldName& field,
                                     Error* error) {
    *error = TypeMismatch(object ? "object" : "array", kLeafType<T>, field);
    return nullptr;
  }
};

template <>
struct Sink<std::string> : LeafSink<std::string> {};
template <>
struct Sink<FreeText> : LeafSink<FreeText> {};
template <>
struct Sink<int64_t> : LeafSink<int64_t> {};
template <>
struct Sink<int> : LeafSink<int> {};
template <>
struct Sink<bool> : LeafSink<bool> {};
template <>
struct Sink<double> : LeafSink<double> {};

// Any value, built for this destination only, then checked as the tree
// decoder checks it: a value that holds a cut string leaves the
// destination as it was.
class ValueFrame final : public BuildFrame {
 public:
  ValueFrame(nlohmann::json* out, bool object, const FieldName& field)
      : BuildFrame(&value_),
        value_(object ? nlohmann::json::object() : nlohmann::json::array()),
        out_(out),
        field_(field) {}
  Error End() override {
    return DecodeJSON(std::move(value_), out_, field_.Text());
  }

 private:
  nlohmann::json value_;
  nlohmann::json* out_;
  FieldName field_;
};

template <>
struct Sink<nlohmann::json> {
  static Error Scalar(nlohmann::json* out, const JSONScalar& v,
                      const FieldName& field) {
    return DecodeScalar(v, out, field);
  }
  static std::unique_ptr<Frame> Open(nlohmann::json* out, bool object,
                                     const FieldName& field, Error*) {
    return std::make_unique<ValueFrame>(out, object, field);
  }
};

// A null list or map is emptied, as the tree decoder does.
template <class E>
struct Sink<std::vector<E>> {
  static Error Scalar(std::vector<E>* out, const JSONScalar& v,
                      const FieldName& field) {
    if (v.type != nlohmann::json::value_t::null) {
      return TypeMismatch(ScalarKind(v), "array", field);
    }
    out->clear();
    return Error();
  }
  static std::unique_ptr<Frame> Open(std::vector<E>* out, bool object,
                                     const FieldName& field, Error* error) {
    if (object) {
      *error = TypeMismatch("object", "array", field);
      return nullptr;
    }
    out->clear();
    return std::make_unique<VectorFrame<E>>(out, field);
  }
};

template <class E>
struct Sink<std::map<std::string, E>> {
  static Error Scalar(std::map<std::string, E>* out, const JSONScalar& v,
                      const FieldName& field) {
    if (v.type != nlohmann::json::value_t::null) {
      return TypeMismatch(ScalarKind(v), "object", field);
    }
    out->clear();
    return Error();
  }
  static std::unique_ptr<Frame> Open(std::map<std::string, E>* out,
                                     bool object, const FieldName& field,
                                     Error* error) {
    if (!object) {
      *error = TypeMismatch("array", "object", field);
      return nullptr;
    }
    out->clear();
    return std::make_unique<MapFrame<E>>(out, field);
  }
};

template <JSONDescribed T>
struct Sink<T> {
  static Error Scalar(T* out, const JSONScalar& v, const FieldName& field) {
    SlotCollector d(nullptr);
    (void)DescribeJSON(d, out);
    if (d.as().ops) return d.as().ops->scalar(d.as().out, v, field);
    if (v.type == nlohmann::json::value_t::null) return Error();
    return TypeMismatch(ScalarKind(v), d.type(), field);
  }
  static std::unique_ptr<Frame> Open(T* out, bool object,
                                     const FieldName& field, Error* error) {
    SlotCollector d(nullptr);
    (void)DescribeJSON(d, out);
    if (d.as().ops) return d.as().ops->open(d.as().out, object, field, error);
    if (!object) {
      *error = TypeMismatch("array", d.type(), field);
      return nullptr;
    }
    return std::make_unique<RecordFrame<T>>(out, d.type());
  }
};

// Decodes the first value of in into root; returns the read or syntax
// error, and the decoding error in *decoded.
Error Read(Reader& in, const Slot& root, int64_t max_bytes, Strings strings,
           Error* decoded);

}  // namespace json_stream

template <class T>
Error ReadJSONInto(Reader& in, T* record, int64_t max_bytes) {
  try {
    if constexpr (JSONDescribed<T>) {
      T value = *record;
      Error decoded;
      if (Error e = json_stream::Read(
              in, json_stream::Slot{{}, &value, &json_stream::kOps<T>},
              max_bytes, kAnswerStrings<T>, &decoded)) {
        return e;
      }
      *record = std::move(value);
      return decoded;
    } else {
      auto value = ReadJSONValue(in, max_bytes, kAnswerStrings<T>);
      if (!value) return value.error();
      return DecodeJSON(*value, record);
    }
  } catch (const std::bad_alloc&) {
    return AnswerTooLarge(max_bytes);
  }
}

}  // namespace mc::frame

#endif  // MC_FRAME_REST_JSON_STREAM_H_
