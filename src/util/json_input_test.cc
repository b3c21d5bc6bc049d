#include "util/json_input.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace mc::util {
namespace {

// Arrays nested `depth` levels around one value.
std::string arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + "1" +
         std::string(static_cast<size_t>(depth), ']');
}

// Objects nested `depth` levels: {"a":{"a":...{}}}.
std::string objects(int depth) {
  std::string out;
  for (int i = 1; i < depth; ++i) out += "{\"a\":";
  out += "{}";
  out.append(static_cast<size_t>(depth - 1), '}');
  return out;
}

TEST(JSONInputTest, NestingIsRefusedPastTheLimit) {
  struct {
    int depth;
    bool accepted;
  } cases[] = {{1, true}, {511, true}, {512, true}, {513, false},
               {100000, false}};
  for (const auto& c : cases) {
    for (const std::string& text : {arrays(c.depth), objects(c.depth)}) {
      auto clean = CleanJSONText(text);
      EXPECT_EQ(clean.has_value(), c.accepted) << c.depth;
      if (clean) {
        EXPECT_EQ(*clean, text) << c.depth;
      }
    }
  }
}

TEST(JSONInputTest, BracketsInStringsDoNotCount) {
  const std::string deep_in_string =
      "{\"a\":\"" + std::string(600, '[') + "\\\"" + std::string(600, '{') + "\"}";
  EXPECT_TRUE(CleanJSONText(deep_in_string));
  // An escaped backslash ends the escape: the quote after it closes the
  // string and the brackets after that count.
  const std::string closed = "[\"\\\\\"," + arrays(512) + "]";
  EXPECT_FALSE(CleanJSONText(closed));
  // After the first value closes, what follows is nobody's business.
  EXPECT_TRUE(CleanJSONText("{} " + std::string(600, '[')));
}

TEST(JSONInputTest, BadUTF8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct {
    std::string in, out;
  } cases[] = {
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"\"a\xFF" "b\"", "\"a" + fffd + "b\""},
      // Each bad byte on its own, as lenient decoders do.
      {"\"\xC3\x28\"", "\"" + fffd + "(\""},
      {"\"\xE2\x82\"", "\"" + fffd + fffd + "\""},
      {"\"\xED\xA0\x80\"", "\"" + fffd + fffd + fffd + "\""},  // a surrogate
      {"\"\xC0\xAF\"", "\"" + fffd + fffd + "\""},              // overlong
      {"\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
      // Cut short by the end of the input.
      {"\"a\xF0\x9F", "\"a" + fffd + fffd},
  };
  for (const auto& c : cases) {
    // Whole, and one byte at a time: a sequence cut by a piece's end is
    // joined with the next piece.
    auto whole = CleanJSONText(c.in);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, c.out);
    JSONInput input;
    std::string out;
    for (char ch : c.in) ASSERT_TRUE(input.Feed(std::string_view(&ch, 1), out));
    input.Finish(out);
    EXPECT_EQ(out, c.out);
  }
}

// Strings are cut at 4 decoded bytes here, so that the cases stay legible.
TEST(JSONStringCutterTest, CutsLongStringsOnCharacterBoundaries) {
  using Cuts = std::vector<std::pair<uint64_t, int64_t>>;
  struct {
    std::string in, out;
    Cuts cuts;  // which string, and the bytes it left out
  } cases[] = {
      {R"(["ab","abcd"])", R"(["ab","abcd"])", {}},
      {R"(["abcdef"])", R"(["abcd"])", {{0, 2}}},
      // Member names are strings too; strings are counted across them.
      {R"({"abcdefg":1,"x":"yyyyy"})", R"({"abcd":1,"x":"yyyy"})",
       {{0, 3}, {2, 1}}},
      // A character that would cross the limit is left out whole, and
      // everything after it with it.
      {"[\"abc\xC3\xA9z\"]", "[\"abc\"]", {{0, 3}}},
      {R"(["abc\u00e9z"])", R"(["abc"])", {{0, 3}}},
      {R"(["a\ud83d\ude00"])", R"(["a"])", {{0, 4}}},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])", {}},
      // An escape counts as the byte it stands for.
      {R"(["\n\t\"\\x"])", R"(["\n\t\"\\"])", {{0, 1}}},
      // Quotes and brackets in the part left out end nothing.
      {R"(["abcd\"]x","e"])", R"(["abcd","e"])", {{0, 3}}},
      // A fault in the part left out reaches the parser, as does the rest.
      {"[\"abcdef\x01gh\"]", "[\"abcd\x01gh\"]", {}},
      {R"(["abcdef\qgh"])", R"(["abcd\qgh"])", {}},
      {R"(["abcdef\ud800x"])", R"(["abcd\ud800x"])", {}},
      {R"(["abcdef\udc00"])", R"(["abcd\udc00"])", {}},
      {R"(["abcdef\u12x4"])", R"(["abcd\u12x4"])", {}},
  };
  for (const auto& c : cases) {
    // Whole, and one byte at a time: an escape or character cut by a
    // piece's end is joined with the next piece.
    for (size_t step : {c.in.size(), size_t{1}}) {
      JSONStringCutter cutter(4);
      std::string out;
      for (size_t i = 0; i < c.in.size(); i += step) {
        cutter.Feed(std::string_view(c.in).substr(i, step), out);
      }
      cutter.Finish(out);
      EXPECT_EQ(out, c.out) << c.in << " in pieces of " << step;
      Cuts cuts;
      for (const auto& cut : cutter.Cuts()) {
        cuts.emplace_back(cut.string, cut.dropped);
      }
      EXPECT_EQ(cuts, c.cuts) << c.in << " in pieces of " << step;
    }
  }
}

}  // namespace
}  // namespace mc::util
