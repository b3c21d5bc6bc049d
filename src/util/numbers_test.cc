#include "util/numbers.h"

#include <gtest/gtest.h>

#include <string>

namespace mc::util {
namespace {

// Base 10 is what the commands' own prompts and settings take; base 0 is
// what flags take. The table pins where the two differ and the edges of
// 64 bits, where a parse into a signed type would go wrong.
TEST(NumbersTest, ParseInt64InBase10AndByPrefix) {
  const std::string parse = "parse error", range = "value out of range";
  struct Case {
    const char* text;
    std::string base10;  // the number, or the failure
    std::string base0;
  } cases[] = {
      {"42", "42", "42"},
      {"+42", "42", "42"},
      {"-42", "-42", "-42"},
      {"007", "7", "7"},
      {"010", "10", "8"},
      {"0x1F", parse, "31"},
      {"-0b101", parse, "-5"},
      {"0o17", parse, "15"},
      {"0x1_F", parse, "31"},
      {"1_000", parse, parse},
      {"0x__1", parse, parse},
      {"0x", parse, parse},
      {"", parse, parse},
      {"+", parse, parse},
      {"-", parse, parse},
      {"++5", parse, parse},
      {"+-5", parse, parse},
      {"--5", parse, parse},
      {" 5", parse, parse},
      {"5 ", parse, parse},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808",
       "-9223372036854775808"},
      {"9223372036854775808", range, range},
      {"-9223372036854775809", range, range},
      {"99999999999999999999999", range, range},
  };
  for (const Case& c : cases) {
    for (int base : {10, 0}) {
      const std::string& want = base == 10 ? c.base10 : c.base0;
      int64_t v = 1234;
      Error e = ParseInt64(c.text, base, &v);
      std::string got = e ? e.Text() : std::to_string(v);
      EXPECT_EQ(got, want) << "'" << c.text << "' in base " << base;
      if (e) {
        EXPECT_EQ(v, 1234) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace mc::util
