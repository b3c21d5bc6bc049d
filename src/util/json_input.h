#ifndef MC_UTIL_JSON_INPUT_H_
#define MC_UTIL_JSON_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mc::util {

// The deepest nesting of arrays and objects accepted in JSON that comes
// from outside (a server's answer, a channel message, a settings file).
// Copying, printing and decoding a JSON value recurse once per level, so a
// deeper input would overflow the stack.
constexpr int kMaxJSONDepth = 512;

// Makes JSON text from outside safe to parse, piece by piece as it
// arrives: bytes that are not valid UTF-8 become U+FFFD, one for each
// byte, as lenient decoders do (so a bad byte in a string no longer
// refuses the whole text), and the nesting of arrays and objects outside
// strings is counted with a linear scan, so that a text nested deeper than
// the limit is refused before any parser or recursive copy meets it.
// Once the first top-level array or object has closed, the rest is passed
// on without counting: a reader of the first value never parses it.
class JSONInput {
 public:
  explicit JSONInput(int max_depth = kMaxJSONDepth) : max_depth_(max_depth) {}

  // Appends the cleaned form of piece to out. A UTF-8 sequence cut at the
  // end of piece is held back for the next piece. Returns false, and
  // appends nothing more from then on, once the nesting went past the
  // limit.
  bool Feed(std::string_view piece, std::string& out);
  // Ends the input: a sequence still held back was cut short for good.
  void Finish(std::string& out);

  bool TooDeep() const { return too_deep_; }

 private:
  const int max_depth_;
  std::string held_;  // the start of a UTF-8 sequence cut by a piece's end
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool first_value_done_ = false;
  bool too_deep_ = false;
};

// Cuts the strings of JSON text (member names too) that decode to more
// than max_bytes, as the text streams, so that a parser never holds more of
// one: the longest run of whole characters that decodes to at most
// max_bytes is passed on and the rest is counted and left out. An escape
// counts as the bytes it stands for, a surrogate pair as one character.
// Takes text as JSONInput gives it. A fault in the part left out (a control
// character, a bad escape) is passed on with everything after it, uncut,
// so that the parser still refuses the text.
class JSONStringCutter {
 public:
  struct Cut {
    uint64_t string;  // which string of the text, counted from 0
    int64_t dropped;  // the bytes of it left out, decoded
  };

  explicit JSONStringCutter(size_t max_bytes) : max_(max_bytes) {}

  // Appends what is passed on of piece to out. A character or escape cut by
  // the end of piece is held back for the next piece.
  void Feed(std::string_view piece, std::string& out);
  // Ends the text: what is still held back is passed on as it is.
  void Finish(std::string& out);

  // The strings cut, each once its closing quote is passed on, in order;
  // the reader of the output takes them from the front.
  std::deque<Cut>& Cuts() { return cuts_; }

 private:
  enum class Unit { kWhole, kShort, kBad };
  static Unit unitAt(std::string_view s, size_t i, size_t* raw, size_t* size);

  const size_t max_;
  std::string held_;  // a character or escape cut by a piece's end
  std::deque<Cut> cuts_;
  uint64_t strings_ = 0;  // strings ended so far
  bool in_string_ = false;
  bool passing_ = false;  // a fault was met: the rest goes on as it is
  size_t kept_ = 0;       // bytes of the current string passed on
  int64_t dropped_ = 0;   // and left out
};

// A whole JSON text made safe to parse as above; none when it nests
// deeper than kMaxJSONDepth.
std::optional<std::string> CleanJSONText(std::string_view text);

}  // namespace mc::util

#endif  // MC_UTIL_JSON_INPUT_H_
