#include "frame/command/usage.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(UsageTest, OptionsListingAlignsThreeColumns) {
  EXPECT_EQ(DisplayOptions({{"unset", "Remove username", false}}),
            "   --unset  Remove username \n");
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
  EXPECT_EQ(AlignColumns("\xC3\xA9t\xC3\xA9\tx\t\nab\ty\t\n", 1),
            "\xC3\xA9t\xC3\xA9 x \nab  y \n");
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
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m["user"].Description, "second");
}

TEST(UsageTest, HorizontalLine) {
  EXPECT_EQ(HorizontalLine(false), std::string(84, '_'));
  EXPECT_EQ(HorizontalLine(true),
            "\x1b[4m\x1b[34m" + std::string(81, ' ') + "\x1b[0m");
}

}  // namespace
}  // namespace mc::frame
