#ifndef MC_UTIL_JSON_INPUT_H_
#define MC_UTIL_JSON_INPUT_H_

#include <cstddef>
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

// A whole JSON text made safe to parse as above; none when it nests
// deeper than kMaxJSONDepth.
std::optional<std::string> CleanJSONText(std::string_view text);

}  // namespace mc::util

#endif  // MC_UTIL_JSON_INPUT_H_
