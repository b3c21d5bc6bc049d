/*
 * Compares the exact bytes that ProgressWriter sends to a StringWriter, with the console flag
 * passed in so that no terminal is needed. Clearing the writer between steps leaves just the
 * latest redraw to compare.
 */
#include "frame/terminal/progress_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace mc::frame {
namespace {

// Repeats a whole string, so a glyph of several bytes counts as one cell.
std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Half of the total fills 20 of the 40 cells.
TEST(ProgressWriterTest, BarForAKnownTotal) {
  StringWriter out;
  const int64_t total = 100LL * 1024 * 1024;
  ProgressWriter p(total, out, true);
  p.Add(total / 2);
  EXPECT_EQ(out.str(), "\r[" + times("=", 20) + times(" ", 20) + "] 50.0 of 100.0MB");
  out.clear();
  p.Add(total / 2);
  EXPECT_EQ(out.str(), "\r[" + times("=", 40) + "] 100.0 of 100.0MB");
  EXPECT_EQ(p.iteration(), 2);
}

TEST(ProgressWriterTest, SpinnerForAnUnknownTotal) {
  StringWriter out;
  ProgressWriter p(-1, out, true);
  // Starts at the second glyph because the iteration is raised before drawing; the fifth chunk
  // wraps round to it again.
  const std::string glyphs[] = {"\\", "|", "/", "\u2014", "\\"};
  for (int i = 0; i < 5; ++i) {
    out.clear();
    p.Add(1048576);
    EXPECT_EQ(out.str(), "\r[" + times(glyphs[i], 40) + "] " +
                             std::to_string(i + 1) + ".0MB");
  }
}

// More bytes than promised, or a total of 0, still draw a whole bar.
TEST(ProgressWriterTest, OverfullAndZeroTotals) {
  StringWriter out;
  ProgressWriter over(10, out, true);
  // The ratio of 2.5 is cut to a full bar, while 25 bytes round to 0.0MB.
  over.Add(25);
  EXPECT_EQ(out.str(), "\r[" + times("=", 40) + "] 0.0 of 0.0MB");
  out.clear();
  ProgressWriter zero(0, out, true);
  zero.Add(5);
  EXPECT_EQ(out.str(), "\r[" + times("=", 40) + "] 0.0 of 0.0MB");
}

TEST(ProgressWriterTest, FlushClearsTheLine) {
  StringWriter out;
  ProgressWriter p(-1, out, true);
  p.Flush();
  EXPECT_EQ(out.str(), "\r" + std::string(70, ' ') + "\r");
}

TEST(ProgressWriterTest, NothingWhenNotAConsole) {
  StringWriter out;
  ProgressWriter p(100, out, false);
  // An Error without a failure tests as false. The three bytes here and the five below make the
  // position 8.
  EXPECT_FALSE(p.Write("abc"));
  p.Add(5);
  p.Flush();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(p.currentPosition(), 8);
  EXPECT_EQ(p.iteration(), 2);
  EXPECT_EQ(p.progressBarSize(), 40);
}

}  // namespace
}  // namespace mc::frame
