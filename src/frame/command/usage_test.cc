/*
 * Checks the exact text of the listings: column widths, trailing blanks, row order and the
 * separator line. Whole strings are compared, so the blanks before each newline matter as much as
 * the words. The option and sub-command listings are tested through their finished output, while
 * AlignColumns is also fed ragged and non-ASCII text directly.
 */
#include "frame/command/usage.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(UsageTest, OptionsListingAlignsThreeColumns) {
  // The value column is empty but still gets its 1 of padding, hence two blanks after --unset.
  EXPECT_EQ(DisplayOptions({{"unset", "Remove username", false}}),
            "   --unset  Remove username \n");
  // The name column is 19 characters plus 1 and the value column 5 plus 1, so serviceDetails is
  // followed by 7 blanks.
  EXPECT_EQ(DisplayOptions({{"user", "A user with authority", true},
                            {"password", "A password", true},
                            {"serviceDetails", "Details", false}}),
            "   --user           value A user with authority \n"
            "   --password       value A password            \n"
            "   --serviceDetails       Details               \n");
  // user and password alone: columns of 14 and 6 characters.
  EXPECT_EQ(DisplayOptions(
                {{"user", "A user", true}, {"password", "A password", true}}),
            "   --user     value A user     \n"
            "   --password value A password \n");
}

TEST(UsageTest, AlignmentCountsCharactersNotBytes) {
  // The accented word is 5 bytes but 3 characters, so "ab" needs two blanks to reach the width of
  // 4.
  EXPECT_EQ(AlignColumns("\xC3\xA9t\xC3\xA9\tx\t\nab\ty\t\n", 1),
            "\xC3\xA9t\xC3\xA9 x \nab  y \n");
}

TEST(UsageTest, AlignmentOfRaggedText) {
  struct {
    std::string text;
    size_t padding;
    std::string want;
  } cases[] = {
      {"", 1, ""},
      {"no tabs", 2, "no tabs"},
      {"a\tb", 1, "a b"},
      {"a\t\n\nlonger\tx\ty\tz", 1, "a      \n\nlonger x y z"},
      {"\t\t\n", 0, "\n"},
      {"1\t22\t\n333\t4\ttail\n\n", 3, "1     22   \n333   4    tail\n\n"},
      {"\xe6\x97\xa5\xe6\x9c\xac\t\xff\xfe\t\nab\tc\t", 1, "\xe6\x97\xa5\xe6\x9c\xac \xff\xfe \nab c  "},
  };
  for (const auto& c : cases) {
    // A blank line does not end a column: "a" is padded to 7 because of "longer" two lines below.
    // The invalid bytes \xff\xfe count as one character each, so "c" fills 3 with its padding.
    EXPECT_EQ(AlignColumns(c.text, c.padding), c.want) << c.text;
  }
}

TEST(UsageTest, SubcommandListingIsSortedAndPaddedByTwo) {
  std::vector<subcmd> rows = {{"rm [-R]", "remove", "FILE", ""},
                              {"ls", "list", "[DIR]", ""},
                              {"get", "download", "SRC DST", ""}};
  EXPECT_EQ(SubcommandListing(rows),
            "  get      SRC DST  download  \n"
            "  ls       [DIR]    list      \n"
            "  rm [-R]  FILE     remove    \n");
}

TEST(UsageTest, FlagMapKeepsTheLastEntry) {
  auto m = FlagMap({{"user", "first", true}, {"user", "second", true}});
  // The size is checked first, since the lookup by operator[] below would insert a missing key.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m["user"].Description, "second");
}

TEST(UsageTest, HorizontalLine) {
  EXPECT_EQ(HorizontalLine(false), std::string(84, '_'));
  // In colour the line is 81 underlined blue blanks followed by a reset, not underscores.
  EXPECT_EQ(HorizontalLine(true),
            "\x1b[4m\x1b[34m" + std::string(81, ' ') + "\x1b[0m");
}

}  // namespace
}  // namespace mc::frame
