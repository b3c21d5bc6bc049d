#ifndef MC_FRAME_PLATFORM_PROGRESS_H_
#define MC_FRAME_PLATFORM_PROGRESS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "frame/platform/io.h"

namespace mc::frame {

// Where a transfer counts its bytes. A client only counts; how the count is
// shown (a console bar, nothing) is the command's choice, made through the
// factory it hands the client.
class Progress : public Writer {
 public:
  // Counts the chunk; always takes the whole chunk, never fails.
  Error Write(std::string_view buf) override = 0;
  // The same for n bytes that passed by without being seen (a copy done by
  // the operating system).
  virtual void Add(int64_t n) = 0;
  // Ends the count's display, if any.
  virtual void Flush() = 0;
};

// Makes the progress of one transfer; a negative total is not known.
using ProgressFactory = std::function<std::unique_ptr<Progress>(int64_t total)>;

// A progress that shows nothing: a client's own when its caller gives none.
class SilentProgress : public Progress {
 public:
  Error Write(std::string_view) override { return Error(); }
  void Add(int64_t) override {}
  void Flush() override {}
};

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_PROGRESS_H_
