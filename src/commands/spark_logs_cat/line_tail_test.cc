#include "commands/spark_logs_cat/line_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mc::commands::logs_cat {
namespace {

TEST(LineTailTest, KeepsTheLastLinesWholeWithinTheLimit) {
  struct Case {
    std::vector<std::string> pieces;
    uint64_t lines;
    size_t limit;
    std::string kept;
    bool shortened;
  } cases[] = {
      {{"a\nb\nc\n"}, 2, 100, "b\nc\n", false},
      // An open last line is one of the lines.
      {{"a\nb\nc"}, 2, 100, "b\nc", false},
      {{"a\nb", "\nc"}, 1, 100, "c", false},
      {{"a\n", "b\n", "c\n"}, 5, 100, "a\nb\nc\n", false},
      {{"a\nb\n"}, 0, 100, "", false},
      {{""}, 3, 100, "", false},
      // Beyond the limit: from the first line start within it.
      {{"aaaa\nbb\ncc\n"}, 3, 6, "bb\ncc\n", true},
      // A last line longer than the limit is dropped whole, never cut.
      {{"a\n", "bbbb", "bbbb"}, 2, 6, "", true},
      // What follows an overlong line is kept again.
      {{"bbbbbbbbbb", "b\nc\n"}, 2, 6, "c\n", true},
  };
  for (const Case& c : cases) {
    LineTail tail(c.lines, c.limit);
    for (const std::string& p : c.pieces) tail.Add(p);
    EXPECT_EQ(tail.Text(), c.kept) << ::testing::PrintToString(c.pieces);
    EXPECT_EQ(tail.Shortened(), c.shortened)
        << ::testing::PrintToString(c.pieces);
  }
}

TEST(LineTailTest, HoldsNoMoreThanTheLimitOfAHugeLog) {
  LineTail tail(1000000, 1 << 20);
  const std::string line(99, 'x');
  for (int i = 0; i < 100000; ++i) tail.Add(line + "\n");
  const std::string_view kept = tail.Text();
  EXPECT_LE(kept.size(), size_t{1} << 20);
  EXPECT_EQ(kept.size() % 100, 0u);
  EXPECT_TRUE(tail.Shortened());
}

}  // namespace
}  // namespace mc::commands::logs_cat
