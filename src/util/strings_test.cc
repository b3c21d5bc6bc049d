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

// Every ASCII blank goes from both ends and only from there; a byte of a
// UTF-8 sequence (the no-break space, C2 A0) is no blank.
TEST(StringsTest, TrimSpaceTakesASCIIBlanksFromBothEnds) {
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"a", "a"},
      {" \t a b \r\n", "a b"},
      {"\va\f", "a"},
      {"a \t b", "a \t b"},
      {"\xc2\xa0" "a" "\xc2\xa0", "\xc2\xa0" "a" "\xc2\xa0"},
      {std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace mc::util
