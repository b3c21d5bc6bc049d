#include "util/visible.h"

#include <gtest/gtest.h>

namespace mc::util {
namespace {

using namespace std::string_literals;

TEST(VisibleTest, ControlCharactersAreShownAsEscapes) {
  struct {
    std::string in, text, value;
  } cases[] = {
      // Printable text, multi-byte characters and backslashes pass.
      {"job_1 état 作业 \\x1b", "job_1 état 作业 \\x1b", "job_1 état 作业 \\x1b"},
      {"", "", ""},
      // C0 controls, NUL and DEL as \xNN with lower-case hex.
      {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
      {"x\by"s, "x\\x08y", "x\\x08y"},
      {"\0\x01\x1f"s, "\\x00\\x01\\x1f", "\\x00\\x01\\x1f"},
      {"del\x7f", "del\\x7f", "del\\x7f"},
      {"\x0b\x0c", "\\x0b\\x0c", "\\x0b\\x0c"},
      // A carriage return is \r, except before a line feed in multi-line
      // text.
      {"50%\rdone", "50%\\rdone", "50%\\rdone"},
      {"a\r\nb", "a\r\nb", "a\\r\\x0ab"},
      {"a\r\r\n", "a\\r\r\n", "a\\r\\r\\x0a"},
      {"end\r", "end\\r", "end\\r"},
      // Tab and line feed stay in text and are escaped in values.
      {"a\tb\nc", "a\tb\nc", "a\\x09b\\x0ac"},
      {"name\n-rw-r--r--\t1", "name\n-rw-r--r--\t1",
       "name\\x0a-rw-r--r--\\x091"},
      // C1 controls in UTF-8 as \u00NN; U+00A0 is no control.
      {"a\xc2\x9b" "31mb", "a\\u009b31mb", "a\\u009b31mb"},
      {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\u0080\\u0085\\u009f\xc2\xa0",
       "\\u0080\\u0085\\u009f\xc2\xa0"},
      // Bytes that are not valid UTF-8 pass on as they are, a lone C1 byte
      // and a cut sequence included.
      {"\x9b\xff\xc2", "\x9b\xff\xc2", "\x9b\xff\xc2"},
      {"\xc2\x1b", "\xc2\\x1b", "\xc2\\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VisibleText(c.in), c.text) << testing::PrintToString(c.in);
    EXPECT_EQ(VisibleValue(c.in), c.value) << testing::PrintToString(c.in);
    // What is already visible stays as it is.
    EXPECT_EQ(VisibleText(c.text), c.text) << testing::PrintToString(c.in);
    EXPECT_EQ(VisibleValue(c.value), c.value) << testing::PrintToString(c.in);
  }
}

TEST(VisibleTest, FileNamePartsGetOneReplacementPerControl) {
  struct {
    std::string in, want;
  } cases[] = {
      {"stdout", "stdout"},
      {"std\x1b[2Jout\n", "std_[2Jout_"},
      {"a\tb\r\nc\x7f", "a_b__c_"},
      {"\0x"s, "_x"},
      {"c1\xc2\x9b" "x\xc2\xa0", "c1_x\xc2\xa0"},
      {"\x9b\xff", "\x9b\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceControls(c.in, '_'), c.want)
        << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace mc::util
