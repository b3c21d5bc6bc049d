#include "frame/platform/file_name.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(FileNameTest, WindowsNameCharactersAreReplaced) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"stderr", "stderr"},
      {"dir/sub\\file", "dir_sub_file"},
      // A colon would write to an alternate data stream of "log".
      {"log:stream", "log_stream"},
      {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {std::string("nul\0tab\tnl\n", 11), "nul_tab_nl_"},
      {"caf\xc3\xa9 \xe2\x80\x94 log.txt", "caf\xc3\xa9 \xe2\x80\x94 log.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceWindowsNameCharacters(c.name), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mc::frame
