/*
 * Pins the formatter's output to exact strings, with expected values following Go's conventions.
 * One test builds a table of finished results and compares them in a loop; the other checks
 * quoting directly. Neither shares state with the other, so they can run in any order.
 */
#include "util/format.h"

#include <gtest/gtest.h>

namespace mc::util {
namespace {

// A precision with no digits counts as zero, so %.f turns 1399.6 into 1400. Explicit indexes start
// at 1 and may revisit arguments that plain verbs already used.
TEST(FormatTest, GoVerbs) {
  // 0x01 exposes lost zero padding, 0xab the letter case: 171 in decimal, AB under % X.
  const uint8_t bytes[] = {0x01, 0xab, 0x10};
  struct {
    std::string got, want;
  } cases[] = {
      {Format("Bad Command %s", "x"), "Bad Command x"},
      {Format("%v|%v|%v", "a", 7, true), "a|7|true"},
      {Format("%d", int64_t{-42}), "-42"},
      {Format("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {Format("%t", false), "false"},
      {Format("%.f", 1399.6), "1400"},
      {Format("%.0fms", 0.4), "0ms"},
      {Format("%x", std::string("hi")), "6869"},
      {Sprintf("% X", std::vector<Arg>{Arg::Bytes(bytes)}), "01 AB 10"},
      {Sprintf("%x", std::vector<Arg>{Arg::Bytes(bytes)}), "01ab10"},
      {Sprintf("%08b", std::vector<Arg>{Arg::Bytes(bytes)}),
       "[00000001 10101011 00010000]"},
      {Sprintf("%v", std::vector<Arg>{Arg::Bytes(bytes)}), "[1 171 16]"},
      {Sprintf("%#v", std::vector<Arg>{Arg::Bytes(bytes)}),
       "[]byte{0x1, 0xab, 0x10}"},
      {Format("%#v", "s"), "\"s\""},
      {Format("%T %T %T %T", "s", 1.5, true, int64_t{1}),
       "string float64 bool int64"},
      {Format("qln %s %s x %[1]s %[2]s %[3]s", "mc", "cmd", "third"),
       "qln mc cmd x mc cmd third"},
      {Format("%-6s|%6s|%05d", "ab", "cd", 42), "ab    |    cd|00042"},
      {Format("%%d"), "%d"},
      {Format("%d", "x"), "%!d(string=x)"},
      {Format("%s %s", "a"), "a %!s(MISSING)"},
      {Format("%s", "a", 1), "a%!(EXTRA int=1)"},
      {Format("%v %v", 1e6, 0.5), "1e+06 0.5"},
      {Format("%v", 123456.0), "123456"},
      {Format("%d", uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Format("%s", "50% done"), "50% done"},
      {Format("%5.1f|%e", 3.14159, 1234.5), "  3.1|1.234500e+03"},
      {Format("%c|%q", 65, 66), "A|'B'"},
      {Format("100%"), "100%!(NOVERB)"},
  };
  // EXPECT_EQ doesn't stop the loop, so one run reports every mismatching row.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, QuoteEscapesLikeGo) {
  EXPECT_EQ(Quote("tab\there"), "\"tab\\there\"");
  EXPECT_EQ(Quote("\x01\x7f"), "\"\\x01\\x7f\"");
  // C3 A9 is valid UTF-8 and stays unescaped, whereas FF below can't occur in UTF-8 and becomes
  // \xff.
  EXPECT_EQ(Quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(Quote("bad\xff"), "\"bad\\xff\"");
}

}  // namespace
}  // namespace mc::util
