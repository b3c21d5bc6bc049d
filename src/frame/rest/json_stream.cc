/*
 * Decodes JSON into its destinations while it is being parsed. The parser's events go to a decoder
 * that keeps a stack of frames, one for each open array or object that has a destination, and
 * passes every event to the innermost. An opening value asks that frame for a child; at its end
 * the child is popped and its error handed to the parent. A misfit is stored in a frame instead of
 * stopping the parse, so later fields are still filled.
 */
#include "frame/rest/json_stream.h"

#include "util/strings.h"

namespace mc::frame::json_stream {
namespace {

// The value itself, before any array or object: its one destination.
class RootFrame final : public Frame {
 public:
  explicit RootFrame(const Slot& root) : root_(root) {}
  void Scalar(const JSONScalar& v) override {
    error_ = root_.ops->scalar(root_.out, v, FieldName{});
  }
  std::unique_ptr<Frame> Open(bool object) override {
    return root_.ops->open(root_.out, object, FieldName{}, &error_);
  }
  void Closed(Frame&, Error error) override { error_ = std::move(error); }
  Error End() override { return std::move(error_); }

 private:
  Slot root_;
  Error error_;
};

// Hands the parser's events to the frame of the innermost open array or
// object. A value no destination takes is counted through, not built.
class Decoder final : public JSONEventHandler {
 public:
  explicit Decoder(const Slot& root) : root_(root) {}

  // The callbacks return true even for a value that does not fit: false would make the parser
  // stop.
  bool null() override { return scalar(JSONScalar{}); }
  bool boolean(bool b) override {
    JSONScalar v;
    v.type = nlohmann::json::value_t::boolean;
    v.boolean = b;
    return scalar(v);
  }
  bool number_integer(number_integer_t n) override {
    JSONScalar v;
    v.type = nlohmann::json::value_t::number_integer;
    v.integer = n;
    return scalar(v);
  }
  bool number_unsigned(number_unsigned_t n) override {
    JSONScalar v;
    v.type = nlohmann::json::value_t::number_unsigned;
    v.unsigned_integer = n;
    return scalar(v);
  }
  bool number_float(number_float_t n, const string_t&) override {
    JSONScalar v;
    v.type = nlohmann::json::value_t::number_float;
    v.real = n;
    return scalar(v);
  }
  bool String(string_t& s) override { return scalar(JSONScalar::String(s)); }
  // JSON text has no binary values.
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool Key(string_t& k) override {
    // A name inside a skipped value must not reach the enclosing frame, which would take it for a
    // key of its own.
    if (skipping_ == 0) top().Key(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  Error Result() { return root_.End(); }

 private:
  Frame& top() { return frames_.empty() ? root_ : *frames_.back(); }

  bool scalar(const JSONScalar& v) {
    if (skipping_ == 0) top().Scalar(v);
    return true;
  }
  bool open(bool object) {
    if (skipping_ > 0) {
      // Only the depth matters here: a skipped [[1],2] takes the count through 1, 2, 1, 0, and
      // frames_ stays as it was.
      ++skipping_;
      return true;
    }
    std::unique_ptr<Frame> frame = top().Open(object);
    if (frame) {
      frames_.push_back(std::move(frame));
    } else {
      skipping_ = 1;
    }
    return true;
  }
  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    std::unique_ptr<Frame> done = std::move(frames_.back());
    // Popped before Closed is called, so that top() is the parent; done keeps the ended frame
    // alive for that call.
    frames_.pop_back();
    Error e = done->End();
    top().Closed(*done, std::move(e));
    return true;
  }

  RootFrame root_;
  std::vector<std::unique_ptr<Frame>> frames_;
  int skipping_ = 0;  // depth inside a value that is passed over
};

}  // namespace

// Value() keeps the mark of a cut string, so a later tree decoding can still tell that it was cut.
void BuildFrame::Scalar(const JSONScalar& v) { next() = v.Value(); }

std::unique_ptr<Frame> BuildFrame::Open(bool object) {
  nlohmann::json& value = next();
  value = object ? nlohmann::json::object() : nlohmann::json::array();
  // The child's pointer into the parent stays good because the parent gets no further element
  // until the child has closed.
  return std::make_unique<BuildFrame>(&value);
}

nlohmann::json& BuildFrame::next() {
  if (target_->is_array()) {
    target_->push_back(nullptr);
    return target_->back();
  }
  // A duplicated key: the last value replaces the first, as in a parsed
  // value.
  return (*target_)[key_];
}

// Makes the stream agree with FindMember on a parsed object, whose keys are sorted: an exact key
// wins, else the smallest that matches. For "id", "ID" replaces an earlier "Id", "iD" is then
// refused, and "id" replaces "ID". A repeat of the same key is taken again, so the last value
// counts.
bool RecordFrameBase::takes(size_t i, const std::string& key) {
  Member& m = members_[i];
  const bool exact = key == m.slot.key;
  if (!exact && !util::EqualFold(key, m.slot.key)) return false;
  if (m.taken) {
    if (m.exact && !exact) return false;
    if (!m.exact && !exact && key > m.folded_key) return false;
    restore(i);
  }
  m.taken = true;
  m.exact = exact;
  if (exact) {
    m.folded_key.clear();
  } else {
    m.folded_key = key;
  }
  // An error left by a replaced value must not outlive it.
  m.error = Error();
  return true;
}

void RecordFrameBase::Key(const std::string& key) {
  chosen_ = kNone;
  several_.clear();
  for (size_t i = 0; i < members_.size(); ++i) {
    if (!takes(i, key)) continue;
    if (chosen_ == kNone) {
      chosen_ = i;
    } else {
      // several_ is either empty or holds at least two members, the first match included.
      if (several_.empty()) several_.push_back(chosen_);
      several_.push_back(i);
    }
  }
}

void RecordFrameBase::Scalar(const JSONScalar& v) {
  if (!several_.empty()) {
    for (size_t i : several_) {
      members_[i].error = members_[i].slot.ops->scalar(members_[i].slot.out, v, name(i));
    }
  } else if (chosen_ != kNone) {
    Member& m = members_[chosen_];
    m.error = m.slot.ops->scalar(m.slot.out, v, name(chosen_));
  }
  chosen_ = kNone;
  several_.clear();
}

std::unique_ptr<Frame> RecordFrameBase::Open(bool object) {
  // The stream passes once, so a value wanted by several members is built as a tree, which Closed
  // decodes into each.
  if (!several_.empty()) {
    shared_ = object ? nlohmann::json::object() : nlohmann::json::array();
    return std::make_unique<BuildFrame>(&shared_);
  }
  if (chosen_ == kNone) return nullptr;
  Member& m = members_[chosen_];
  auto frame = m.slot.ops->open(m.slot.out, object, name(chosen_), &m.error);
  // Without a frame the decoder skips the value and does not call Closed, so the choice is dropped
  // here.
  if (!frame) chosen_ = kNone;
  return frame;
}

void RecordFrameBase::Closed(Frame&, Error error) {
  if (!several_.empty()) {
    for (size_t i : several_) {
      members_[i].error =
          members_[i].slot.ops->tree(members_[i].slot.out, shared_, name(i));
    }
    shared_ = nullptr;
  } else if (chosen_ != kNone) {
    members_[chosen_].error = std::move(error);
  }
  chosen_ = kNone;
  several_.clear();
}

// With several errors, the one reported is first in the order of members_, not of arrival.
Error RecordFrameBase::End() {
  for (Member& m : members_) {
    if (m.error) return std::move(m.error);
  }
  return Error();
}

// Returns failures of the stream or its syntax, leaving *decoded untouched; a value that does not
// fit is reported through *decoded.
Error Read(Reader& in, const Slot& root, int64_t max_bytes, Strings strings,
          Error* decoded) {
  Decoder decoder(root);
  if (Error e = ReadJSONEvents(in, decoder, max_bytes, strings)) return e;
  *decoded = decoder.Result();
  return Error();
}

}  // namespace mc::frame::json_stream
