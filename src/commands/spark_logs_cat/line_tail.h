#ifndef MC_COMMANDS_SPARK_LOGS_CAT_LINE_TAIL_H_
#define MC_COMMANDS_SPARK_LOGS_CAT_LINE_TAIL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace mc::commands::logs_cat {

// The last lines of a stream given in pieces, held in at most `limit`
// bytes (plus one piece). When the last lines are longer, the text kept
// starts at the first line start within the last `limit` bytes: lines are
// never cut, and a line longer than the limit is dropped whole.
class LineTail {
 public:
  static constexpr size_t kDefaultLimit = 16 * 1024 * 1024;

  explicit LineTail(uint64_t lines, size_t limit = kDefaultLimit)
      : lines_(lines), limit_(limit) {}

  void Add(std::string_view piece);
  // The kept text, once everything was added.
  std::string_view Text();
  // Whether lines among the last asked for were dropped for the limit.
  bool Shortened() const { return shortened_; }

 private:
  void dropTo(size_t start);

  uint64_t lines_;
  size_t limit_;
  std::string buf_;
  size_t front_ = 0;
  // Where each line after the front one starts, in buf_.
  std::deque<size_t> starts_;
  // Inside a line that outgrew the limit: dropped up to its end.
  bool skipping_ = false;
  bool shortened_ = false;
};

}  // namespace mc::commands::logs_cat

#endif  // MC_COMMANDS_SPARK_LOGS_CAT_LINE_TAIL_H_
