/*
 * Checks the exact text MarshalIndent produces for layouts, numbers, strings and both object
 * types, and the error text for non-finite numbers. Tables pair an input with the wanted text, and
 * in the successful cases that text is also printed on a mismatch to show which row failed.
 */
#include "frame/store/json_marshal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mc::frame {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Records a failed encoding without ending the test, then returns an empty string. No successful
// encoding is empty, since even an empty container gives two characters, so the caller's
// comparison fails too.
std::string marshal(const json& v) {
  Result<std::string> out = MarshalIndent(v);
  EXPECT_TRUE(out) << out.error().Text();
  return out ? *out : "";
}

TEST(MarshalIndentTest, Layout) {
  struct {
    json value;
    std::string want;
  } cases[] = {
      {json::object(), "{}"},
      {json::array(), "[]"},
      {json::parse(R"({"knoxPort": 8443})"), "{\n  \"knoxPort\": 8443\n}"},
      // Keys in byte order: upper case before lower case.
      {json::parse(R"({"b": 1, "a": "x", "B": true, "c": null})"),
       "{\n  \"B\": true,\n  \"a\": \"x\",\n  \"b\": 1,\n  \"c\": null\n}"},
      {json::parse(R"({"l": [1, {"x": []}, {}], "o": {"p": [true]}})"),
       "{\n"
       "  \"l\": [\n"
       "    1,\n"
       "    {\n"
       "      \"x\": []\n"
       "    },\n"
       "    {}\n"
       "  ],\n"
       "  \"o\": {\n"
       "    \"p\": [\n"
       "      true\n"
       "    ]\n"
       "  }\n"
       "}"},
  };
  for (const auto& c : cases) EXPECT_EQ(marshal(c.value), c.want) << c.want;
}

// The rows at 1e20 and 1e21, and at 0.000001 and 1e-7, stand on either side of the switches
// between plain and exponent notation. 9443 and 9443.0 are stored as different number types yet
// must give the same text.
TEST(MarshalIndentTest, NumbersInShortestForm) {
  struct {
    json value;
    std::string want;
  } cases[] = {
      {9443, "9443"},
      {9443.0, "9443"},
      {-3, "-3"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.0, "0"},
      {18446744073709551615ull, "18446744073709551615"},
      {123456789012.25, "123456789012.25"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(marshal(c.value), c.want) << c.want;
}

// The explicit length of 4 keeps the NUL at the end of its row, which construction from a plain C
// string would cut off. DEL (0x7f) is expected to pass through unescaped.
TEST(MarshalIndentTest, StringEscapes) {
  struct {
    std::string value;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&amp;</a>",
       R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"back\\slash /", R"("back\\slash /")"},
      {"\n\r\t\b\f", R"("\n\r\t\u0008\u000c")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      // Invalid UTF-8: a stray byte, an overlong form, a surrogate, a cut
      // sequence; each bad byte becomes U+FFFD.
      {"a\xff", R"("a\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xe6\x97", R"("\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    // Builds the string value directly, as json::parse would reject the rows with invalid UTF-8
    // before they reached the encoder.
    EXPECT_EQ(marshal(json(c.value)), c.want) << c.want;
  }
  // Keys are escaped the same way.
  EXPECT_EQ(marshal(json::parse(R"({"a<b": 1})")), "{\n  \"a\\u003cb\": 1\n}");
}

TEST(MarshalIndentTest, OrderedObjectsKeepTheirOrder) {
  ordered_json v = ordered_json::object();
  // Sorted output would put Alpha first.
  v["Zeta"] = "";
  v["Alpha"] = 0;
  v["Mid"] = ordered_json::object();
  Result<std::string> out = MarshalIndent(v);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "{\n  \"Zeta\": \"\",\n  \"Alpha\": 0,\n  \"Mid\": {}\n}");
}

TEST(MarshalIndentTest, NonFiniteNumbersFail) {
  struct {
    double value;
    std::string want;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(),
       "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(),
       "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(),
       "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    json v = json::object();
    // The number sits inside an object, so the error must also travel up through a nested call.
    v["k"] = c.value;
    Result<std::string> out = MarshalIndent(v);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace mc::frame
