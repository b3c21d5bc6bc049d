/*
 * Counts the bytes of a transfer and redraws a single console line after each chunk. Write passes
 * its length to Add, which updates the counters and calls draw only for a console. Each line
 * starts with a carriage return and so overwrites the one before.
 */
#include "frame/terminal/progress_writer.h"

#include <algorithm>
#include <string>

#include "util/format.h"

namespace mc::frame {
namespace {

// Megabytes per byte, 1/1048576: 52428800 bytes print as 50.0.
constexpr double kMebibyte = 9.5367431640625e-7;

std::string repeat(std::string_view glyph, int64_t count) {
  std::string out;
  for (int64_t i = 0; i < count; ++i) out.append(glyph);
  return out;
}

}  // namespace

ProgressWriter::ProgressWriter(int64_t totalSize)
    : ProgressWriter(totalSize, StdoutWriter(), IsTerminal(kStdoutFd)) {}

ProgressWriter::ProgressWriter(int64_t totalSize, Writer& out, bool is_console)
    : totalSize_(totalSize), out_(out), is_console_(is_console) {}

Error ProgressWriter::Write(std::string_view buf) {
  Add(static_cast<int64_t>(buf.size()));
  return Error();
}

// The counters advance even when nothing is drawn. The iteration rises before drawing, so the
// first spinner glyph is the backslash at index 1.
void ProgressWriter::Add(int64_t n) {
  iteration_ += 1;
  currentPosition_ += static_cast<double>(n);
  if (is_console_) draw();
}

void ProgressWriter::draw() {
  std::string line;
  if (totalSize_ < 0) {
    static constexpr std::string_view kGlyphs[] = {"\u2014", "\\", "|", "/"};
    line = util::Format("\r[%s] %.1fMB",
                        repeat(kGlyphs[iteration_ % 4], progressBarSize_),
                        currentPosition_ * kMebibyte);
  } else {
    // More bytes than promised, or a total of 0, show a full bar rather
    // than a broken one.
    double ratio = totalSize_ > 0
                       ? currentPosition_ / static_cast<double>(totalSize_)
                       : 1.0;
    // 25 bytes of 10 would fill 100 cells; the clamp keeps both repeat counts from going negative.
    double filled_f = std::clamp(ratio * static_cast<double>(progressBarSize_),
                                 0.0, static_cast<double>(progressBarSize_));
    // Rounds down, so 99.9% fills 39 of 40 cells.
    int64_t filled = static_cast<int64_t>(filled_f);
    line = util::Format("\r[%s%s] %.1f of %.1fMB", repeat("=", filled),
                        repeat(" ", progressBarSize_ - filled),
                        currentPosition_ * kMebibyte,
                        static_cast<double>(totalSize_) * kMebibyte);
  }
  (void)out_.Write(line);
}

void ProgressWriter::Flush() {
  if (!is_console_) return;
  (void)out_.Write(util::Format("\r%s", std::string(70, ' ')));
  (void)out_.Write("\r");
}

std::unique_ptr<ProgressWriter> NewProgressWriter(int64_t totalSize) {
  return std::make_unique<ProgressWriter>(totalSize);
}

}  // namespace mc::frame
