#include "util/strings.h"

#include <gtest/gtest.h>

namespace mc::util {
namespace {

TEST(StringsTest, SplitKeepsEmptyParts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("", '\n'), V{""});
  EXPECT_EQ(Split("a\nb\n", '\n'), (V{"a", "b", ""}));
  EXPECT_EQ(Split("\n\n", '\n'), (V{"", "", ""}));
}

// Only ASCII letters fold: a byte of a UTF-8 sequence or a Latin-1 letter
// is compared as it is, whatever the locale.
TEST(StringsTest, CaseFoldsASCIILettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"TRUE", "true", true},
      {"", "", true},
      {"true", "true ", false},
      {"[", "{", false},  // differ by 0x20 but are no letters
      {"@", "`", false},
      {"É", "é", false},  // É and é in Latin-1
      {"Ã", "Ã©", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
  EXPECT_EQ(ToLower("QUELLON_Trace-1 É"), "quellon_trace-1 É");
}

}  // namespace
}  // namespace mc::util
