#ifndef MC_FRAME_TRACE_SANITIZE_H_
#define MC_FRAME_TRACE_SANITIZE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mc::frame {

// Hides credentials in a text before it is traced.
std::string Sanitize(std::string_view input);

// Sanitize over a text that comes in pieces (a long body), holding back at
// most about twice the look-ahead: a secret is found in the text up to
// look_ahead bytes after it, and one that runs on further is hidden to the
// end of the text. Texts within the look-ahead come out as Sanitize gives
// them.
class SanitizingStream {
 public:
  static constexpr size_t kLookAhead = size_t{1} << 20;
  explicit SanitizingStream(size_t look_ahead = kLookAhead)
      : look_ahead_(look_ahead) {}
  // The sanitised text that the piece makes final; often none.
  std::string Feed(std::string_view piece);
  // The rest, at the end of the text.
  std::string Finish();

 private:
  const size_t look_ahead_;
  std::string held_;
  bool hiding_rest_ = false;
};

// From now on Sanitize also hides these exact bytes wherever they stand:
// the run's password, which a server may echo back or a command may show
// in a DEBUG line in forms the rules above do not know. Empty text is
// ignored. Kept with the trace printer for the rest of the process.
void HideInTrace(std::string secret);

}  // namespace mc::frame

#endif  // MC_FRAME_TRACE_SANITIZE_H_
