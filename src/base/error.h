#ifndef MC_BASE_ERROR_H_
#define MC_BASE_ERROR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace mc {

// A failure with its final, user-facing text. A default-made Error means
// "no failure". Callers branch only on what the program must branch on (an
// HTTP status, end of input), never on the text.
class [[nodiscard]] Error {
 public:
  enum class Kind {
    kNone,
    kFailed,
    kHTTPStatus,     // unsuccessful HTTP status; StatusCode() is set
    kEndOfInput,     // a reader met the end of its input
    kPermission,     // the platform refused access
    kNotFound,       // a file or resource does not exist
    kConnection,     // a connection failed or stalled before any byte of
                     // an answer arrived: nothing was answered, so a
                     // request that is safe to repeat may be sent again
    kUnanswered,     // a request that is not safe to repeat went out and
                     // no answer came: it may have been carried out, and
                     // is never sent again
  };

  Error() = default;

  static Error Failed(std::string text) {
    return Error(Kind::kFailed, std::move(text));
  }
  static Error HTTPStatus(int64_t status, std::string text) {
    Error e(Kind::kHTTPStatus, std::move(text));
    e.status_ = status;
    return e;
  }
  static Error EndOfInput(std::string text = "EOF") {
    return Error(Kind::kEndOfInput, std::move(text));
  }
  static Error Permission(std::string text) {
    return Error(Kind::kPermission, std::move(text));
  }
  static Error NotFound(std::string text) {
    return Error(Kind::kNotFound, std::move(text));
  }
  static Error Connection(std::string text) {
    return Error(Kind::kConnection, std::move(text));
  }
  static Error Unanswered(std::string text) {
    return Error(Kind::kUnanswered, std::move(text));
  }

  // True iff this is a failure.
  explicit operator bool() const { return kind_ != Kind::kNone; }
  bool ok() const { return kind_ == Kind::kNone; }

  Kind kind() const { return kind_; }
  bool IsEndOfInput() const { return kind_ == Kind::kEndOfInput; }
  bool IsPermission() const { return kind_ == Kind::kPermission; }
  bool IsNotFound() const { return kind_ == Kind::kNotFound; }
  bool IsConnection() const { return kind_ == Kind::kConnection; }
  bool IsUnanswered() const { return kind_ == Kind::kUnanswered; }

  const std::string& Text() const { return text_; }
  std::optional<int64_t> StatusCode() const { return status_; }

  bool operator==(const Error& other) const {
    return kind_ == other.kind_ && text_ == other.text_ &&
           status_ == other.status_;
  }

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::kNone;
  std::string text_;
  std::optional<int64_t> status_;
};

}  // namespace mc

#endif  // MC_BASE_ERROR_H_
