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

}  // namespace
}  // namespace mc::util
