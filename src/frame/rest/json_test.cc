/*
 * Checks how JSON text becomes C++ structs and which error comes out when it cannot. The
 * DecodeJSON overloads for Inner and Record chain ObjectDecoder calls, and decode runs a text
 * through them. The stream tests feed ReadJSONValue from readers that fail or deliver small
 * pieces, and several compare it with ParseJSONText on the same text. Size and nesting limits are
 * probed at the last accepted value and the first refused one.
 */
#include "frame/rest/json.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

struct Inner {
  std::string Name;
};

Error DecodeJSON(const nlohmann::json& v, Inner* r, std::string_view field = {}) {
  return ObjectDecoder(v, "Inner", field).Field("name", &r->Name).Finish();
}

// A record with every kind of field a wire record has.
struct Record {
  int64_t Id = 0;
  std::string State;
  bool Done = false;
  double Ratio = 0;
  std::vector<std::string> Log;
  std::map<std::string, nlohmann::json> Info;
  std::vector<Inner> Items;
  Inner One;
};

Error DecodeJSON(const nlohmann::json& v, Record* r, std::string_view field = {}) {
  return ObjectDecoder(v, "Record", field)
      .Field("id", &r->Id)
      .Field("state", &r->State)
      .Field("done", &r->Done)
      .Field("ratio", &r->Ratio)
      .Field("log", &r->Log)
      .Field("info", &r->Info)
      .Field("items", &r->Items)
      .Field("one", &r->One)
      .Finish();
}

// Without err a decoding error fails the test; with err it is handed to the caller. The record
// comes back either way, so fields filled despite an error can be checked. The text must be valid
// JSON, since parse throws otherwise.
Record decode(const std::string& text, Error* err = nullptr) {
  Record r;
  Error e = DecodeJSON(nlohmann::json::parse(text), &r);
  if (err) *err = e;
  else EXPECT_FALSE(e) << e.Text();
  return r;
}

TEST(JSONTest, KeysMatchExactlyOrIgnoringCase) {
  Record r = decode(
      R"({"ID":7,"State":"running","DONE":true,"log":["a","b"],"unknown":1,)"
      R"("items":[{"NAME":"x"},{"name":"y"}],"one":{"Name":"z"}})");
  EXPECT_EQ(r.Id, 7);
  EXPECT_EQ(r.State, "running");
  EXPECT_TRUE(r.Done);
  EXPECT_EQ(r.Log, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(r.Items.size(), 2u);
  EXPECT_EQ(r.Items[0].Name, "x");
  EXPECT_EQ(r.Items[1].Name, "y");
  EXPECT_EQ(r.One.Name, "z");

  // An exact match wins over one that differs in case.
  EXPECT_EQ(decode(R"({"STATE":"a","state":"b"})").State, "b");
  EXPECT_EQ(decode(R"({"state":"b","STATE":"a"})").State, "b");
}

TEST(JSONTest, MissingAndNullMembersLeaveFieldsEmpty) {
  // A null counts as absent for a string, a list and a map alike, and a null document as a record
  // without members.
  Record r = decode(R"({"state":null,"appId":null,"log":null,"info":null})");
  EXPECT_EQ(r.Id, 0);
  EXPECT_EQ(r.State, "");
  EXPECT_TRUE(r.Log.empty());
  EXPECT_TRUE(r.Info.empty());
  Record from_null = decode("null");
  EXPECT_EQ(from_null.State, "");

  Record any = decode(R"({"info":{"driverLogUrl":"u","n":1,"x":null}})");
  EXPECT_EQ(any.Info["driverLogUrl"], "u");
  EXPECT_EQ(any.Info["n"], 1);
}

// The decoder visits id before state, so the id rows show that a failed field does not stop the
// ones after it. 9223372036854775808 is one more than int64_t can hold and is quoted by its
// digits, as 1.5 is.
TEST(JSONTest, WrongTypesAreErrorsButOtherFieldsAreFilled) {
  struct {
    std::string text, error;
  } cases[] = {
      {R"({"id":"7","state":"ok"})",
       "json: cannot unmarshal string into field Record.id of type int64"},
      {R"({"id":1.5,"state":"ok"})",
       "json: cannot unmarshal number 1.5 into field Record.id of type int64"},
      {R"({"id":9223372036854775808,"state":"ok"})",
       "json: cannot unmarshal number 9223372036854775808 into field Record.id "
       "of type int64"},
      {R"({"state":"ok","log":"x"})",
       "json: cannot unmarshal string into field Record.log of type array"},
      {R"({"state":"ok","one":[1]})",
       "json: cannot unmarshal array into field Record.one of type Inner"},
      {R"({"state":"ok","done":1})",
       "json: cannot unmarshal number 1 into field Record.done of type bool"},
  };
  for (const auto& c : cases) {
    Error err;
    Record r = decode(c.text, &err);
    EXPECT_EQ(err.Text(), c.error) << c.text;
    EXPECT_EQ(r.State, "ok") << c.text;
  }
  Error err;
  decode("[1,2]", &err);
  EXPECT_EQ(err.Text(), "json: cannot unmarshal array into value of type Record");
}

TEST(JSONTest, ReadsTheFirstValueOfAStream) {
  StringReader one(" {\"id\":3} trailing");
  auto v = ReadJSONValue(one);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["id"], 3);

  // Finding no value at all, even after whitespace, is end of input. The truncated object below
  // must not be taken for that.
  for (std::string empty : {"", "  \r\n\t "}) {
    StringReader in(empty);
    auto none = ReadJSONValue(in);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().IsEndOfInput());
  }

  StringReader cut("{\"id\":");
  auto truncated = ReadJSONValue(cut);
  ASSERT_FALSE(truncated);
  EXPECT_FALSE(truncated.error().IsEndOfInput());
  EXPECT_FALSE(truncated.error().Text().starts_with("[json.exception"));

  // A failing stream reports its own failure, not a syntax error.
  class Broken : public Reader {
   public:
    // The first call hands out the six bytes of an unfinished object, or fewer if n is smaller,
    // and the next one fails, so the failure arrives in mid-value.
    Result<size_t> Read(char* buf, size_t n) override {
      if (sent_) return Error::Failed("connection reset");
      sent_ = true;
      std::string part = "{\"id\":";
      size_t k = std::min(n, part.size());
      part.copy(buf, k);
      return k;
    }
    bool sent_ = false;
  } broken;
  auto failed = ReadJSONValue(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "connection reset");
}

// Serves a text a few bytes at a time, as a network delivers it.
class Trickle : public Reader {
 public:
  explicit Trickle(std::string text) : text_(std::move(text)) {}
  // With n of five or more, 13 bytes come as 5, 5 and 3, then 0. pos_ never passes the text's
  // size, so the subtraction cannot wrap.
  Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min({n, text_.size() - pos_, size_t{5}});
    text_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

TEST(JSONTest, NestingPastTheLimitIsUndecodable) {
  struct {
    int depth;
    bool accepted;
  } cases[] = {{511, true}, {512, true}, {513, false}, {100000, false}};
  for (const auto& c : cases) {
    // The record, its "info" map, then arrays.
    const size_t arrays = static_cast<size_t>(c.depth - 2);
    // Depth 513 gives 511 arrays inside the two objects; the innermost array is empty and still
    // counts as a level.
    const std::string text = "{\"info\":{\"deep\":" + std::string(arrays, '[') +
                             std::string(arrays, ']') + "}}";
    Trickle in(text);
    auto streamed = ReadJSONValue(in);
    auto whole = ParseJSONText(text);
    EXPECT_EQ(streamed.has_value(), c.accepted) << c.depth;
    EXPECT_EQ(whole.has_value(), c.accepted) << c.depth;
    if (!c.accepted) {
      EXPECT_EQ(streamed.error().Text(),
                "parse error: nesting deeper than 512 levels");
      EXPECT_EQ(whole.error().Text(), streamed.error().Text());
      continue;
    }
    // The any-JSON member keeps the value whole.
    Record r;
    EXPECT_FALSE(DecodeJSON(*streamed, &r));
    EXPECT_EQ(r.Info["deep"], (*whole)["info"]["deep"]);
    EXPECT_EQ(*streamed, *whole);
  }
}

// A value built some other way than by reading text is measured before the
// any-JSON member copies it.
TEST(JSONTest, AnyJSONMemberRefusesValuesPastTheLimit) {
  for (int depth : {512, 513, 100000}) {
    // Builds from the inside out: the empty array is level one and each pass wraps another around
    // it, so depth 3 takes two passes. Moving avoids copying the whole nest on each pass.
    nlohmann::json value = nlohmann::json::array();
    for (int i = 1; i < depth; ++i) {
      nlohmann::json outer = nlohmann::json::array();
      outer.push_back(std::move(value));
      value = std::move(outer);
    }
    nlohmann::json out;
    // The qualified name is needed: the overloads for Inner and Record in the unnamed namespace
    // hide the one in mc::frame, and lookup by argument does not search mc::frame for an nlohmann
    // type.
    Error e = ::mc::frame::DecodeJSON(value, &out);
    EXPECT_EQ(static_cast<bool>(e), depth > 512) << depth;
    EXPECT_EQ(out.is_null(), depth > 512) << depth;
  }
}

TEST(JSONTest, AnswerPastTheLimitIsRefused) {
  // The text is 112 bytes: 10 before the x's, 100 of them and 2 after. A limit of 112 lets it
  // through, 111 does not.
  const std::string text = R"({"state":")" + std::string(100, 'x') + "\"}";
  Trickle fits(text);
  EXPECT_TRUE(ReadJSONValue(fits, static_cast<int64_t>(text.size())));
  Trickle over(text);
  auto refused = ReadJSONValue(over, static_cast<int64_t>(text.size()) - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "answer too large: more than " + std::to_string(text.size() - 1) +
                " bytes");
}

// Which error an answer gets does not hang on how the network cut it: a
// syntax error before the point where a limit is crossed is that syntax
// error, whether the limit's bytes came in the same piece or later.
TEST(JSONTest, AnErrorBeforeALimitWinsHoweverTheAnswerIsCut) {
  // The first text breaks at its start and only later nests 600 deep, past 512. The second breaks
  // within "nope" and is 204 bytes long against a limit of 100. Both errors lie ahead of the
  // limit.
  const std::string deep = "sion '7' not found.{\"x\":" + std::string(600, '[');
  const std::string large = "nope" + std::string(200, ' ');
  struct {
    const std::string* text;
    int64_t max_bytes;
  } cases[] = {{&deep, kMaxAnswerBytes}, {&large, 100}};
  for (const auto& c : cases) {
    StringReader whole(*c.text);
    Trickle trickle(*c.text);
    auto at_once = ReadJSONValue(whole, c.max_bytes);
    auto in_pieces = ReadJSONValue(trickle, c.max_bytes);
    ASSERT_FALSE(at_once);
    ASSERT_FALSE(in_pieces);
    EXPECT_TRUE(at_once.error().Text().starts_with(
        "parse error at line 1, column "))
        << at_once.error().Text();
    EXPECT_EQ(at_once.error().Text(), in_pieces.error().Text());
  }
}

TEST(JSONTest, BadUTF8InAStringReadsAsReplacementCharacters) {
  // E9 is followed by a plain j, so it becomes one replacement character; C3 A0 is complete and
  // stays. F0 9F breaks off at the closing quote, and each of its two bytes is replaced
  // separately.
  const std::string text = "{\"state\":\"d\xE9j\xC3\xA0 \xF0\x9F\"}";
  Trickle in(text);
  auto v = ReadJSONValue(in);
  ASSERT_TRUE(v) << v.error().Text();
  Record r;
  EXPECT_FALSE(DecodeJSON(*v, &r));
  EXPECT_EQ(r.State, "d\xEF\xBF\xBDj\xC3\xA0 \xEF\xBF\xBD\xEF\xBF\xBD");
  auto whole = ParseJSONText(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, *v);
}

}  // namespace
}  // namespace mc::frame
