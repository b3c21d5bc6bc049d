#ifndef MC_FRAME_TERMINAL_PROGRESS_WRITER_H_
#define MC_FRAME_TERMINAL_PROGRESS_WRITER_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/platform/io.h"
#include "frame/platform/progress.h"

namespace mc::frame {

// The console progress indicator of a transfer. It sits beside the real
// destination of the bytes: each Write counts a chunk and redraws one line,
// a bar when the total is known and a spinner with the megabytes so far when
// it is not. It draws only when its output is a console, straight to the
// output rather than through the UI. One transfer per object; not safe for
// concurrent use.
class ProgressWriter : public Progress {
 public:
  static constexpr int64_t kDefaultBarSize = 40;

  // Draws on standard output when standard output is a console. A negative
  // totalSize means the total is unknown.
  explicit ProgressWriter(int64_t totalSize);
  // Draws on out when is_console; out must outlive the object.
  ProgressWriter(int64_t totalSize, Writer& out, bool is_console);

  // Counts the chunk and redraws; always takes the whole chunk, never fails.
  Error Write(std::string_view buf) override;
  // The same as Write for n bytes that passed by without being seen (a copy
  // done by the operating system).
  void Add(int64_t n) override;
  // Clears the indicator's line so the next output starts on a clean line.
  void Flush() override;

  double currentPosition() const { return currentPosition_; }
  int64_t totalSize() const { return totalSize_; }
  int64_t iteration() const { return iteration_; }
  int64_t progressBarSize() const { return progressBarSize_; }

 private:
  void draw();

  double currentPosition_ = 0;
  int64_t totalSize_;
  int64_t iteration_ = 0;
  int64_t progressBarSize_ = kDefaultBarSize;
  Writer& out_;
  bool is_console_;
};

std::unique_ptr<ProgressWriter> NewProgressWriter(int64_t totalSize);

}  // namespace mc::frame

#endif  // MC_FRAME_TERMINAL_PROGRESS_WRITER_H_
