#include "frame/rest/json_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/rest/json_compare.h"

namespace mc::frame {
namespace {

struct Leaf {
  std::string Name;
  int64_t Size = 0;
};

template <class D>
Error DescribeJSON(D& d, Leaf* r) {
  return d.Object("Leaf").Field("name", &r->Name).Field("size", &r->Size).Finish();
}

// A record with a tree decoder of its own and no description.
struct Legacy {
  std::string Text;
};

Error DecodeJSON(const nlohmann::json& v, Legacy* r, std::string_view field = {}) {
  return ObjectDecoder(v, "Legacy", field).Field("text", &r->Text).Finish();
}

// How RecordWriter writes it.
void to_json(nlohmann::ordered_json& j, const Legacy& l) { j = {{"text", l.Text}}; }

// Every kind of field a wire record has.
struct Everything {
  std::string Text;
  int64_t Wide = 0;
  int Narrow = 7;
  bool Flag = false;
  double Real = 0;
  nlohmann::json Any;
  std::vector<std::string> List;
  std::map<std::string, int64_t> Counts;
  Leaf One;
  std::vector<Leaf> Many;
  std::map<std::string, Leaf> Named;
  Legacy Old;
  std::vector<std::vector<int>> Grid;
};

template <class D>
Error DescribeJSON(D& d, Everything* r) {
  return d.Object("Everything")
      .Field("text", &r->Text)
      .Field("wide", &r->Wide)
      .Field("narrow", &r->Narrow)
      .Field("flag", &r->Flag)
      .Field("real", &r->Real)
      .Field("any", &r->Any)
      .Field("list", &r->List)
      .Field("counts", &r->Counts)
      .Field("one", &r->One)
      .Field("many", &r->Many)
      .Field("named", &r->Named)
      .Field("old", &r->Old)
      .Field("grid", &r->Grid)
      .Finish();
}

// Two fields whose keys differ only in case: one member may fill both.
struct Twins {
  std::string Lower;
  std::vector<int> Upper;
};

template <class D>
Error DescribeJSON(D& d, Twins* r) {
  return d.Object("Twins").Field("id", &r->Lower).Field("ID", &r->Upper).Finish();
}

// An answer that is a bare array.
struct Leaves {
  std::vector<Leaf> Items;
};

template <class D>
Error DescribeJSON(D& d, Leaves* r) {
  return d.As(&r->Items);
}

template <class T>
void expectSameOutcome(const std::string& answer, const T& start = T{}) {
  SCOPED_TRACE(answer);
  DecodeOutcome tree = DecodeAsTree(answer, start);
  DecodeOutcome stream = DecodeAsStream(answer, start);
  EXPECT_EQ(stream.error.Text(), tree.error.Text());
  EXPECT_EQ(stream.error.kind(), tree.error.kind());
  EXPECT_EQ(stream.record, tree.record);
}

// The corner cases of matching and decoding, run through both decoders.
TEST(JSONStreamTest, DecodesAsTheTreeDecoderDoes) {
  const std::string answers[] = {
      // every field
      R"({"text":"t","wide":-5,"narrow":3,"flag":true,"real":2.5,)"
      R"("any":{"b":[1,2,{"c":null}],"a":"x"},"list":["a","b"],)"
      R"("counts":{"z":1,"y":2},"one":{"name":"n","size":4},)"
      R"("many":[{"name":"a"},{"size":2},null],"named":{"k":{"name":"v"}},)"
      R"("old":{"text":"o"},"grid":[[1,2],[],[3]]})",
      // keys in another case: exactly, else the first in byte order
      R"({"TEXT":"a","WIDE":1})",
      R"({"Text":"a","TEXT":"b"})",
      R"({"TEXT":"b","Text":"a"})",
      R"({"text":"x","TEXT":"y"})",
      R"({"TEXT":"y","text":"x"})",
      R"({"tExt":"y","text":"x","TEXT":"z"})",
      R"({"MANY":[{"name":"a"}],"many":[{"name":"b"},{"name":"c"}]})",
      R"({"many":[{"name":"b"}],"Many":[{"name":"a"},{"name":"c"}]})",
      R"({"one":{"name":"a"},"ONE":{"size":2}})",
      R"({"ONE":{"size":2},"one":{"name":"a"}})",
      R"({"Counts":{"a":"x"},"counts":{"b":1}})",
      // duplicated keys: the last one
      R"({"text":"a","text":"b"})",
      R"({"wide":"x","wide":3})",
      R"({"wide":3,"wide":"x"})",
      R"({"one":{"name":"a"},"one":{"size":2}})",
      R"({"many":[{"name":"a"}],"many":[]})",
      R"({"counts":{"a":"x","a":1}})",
      R"({"counts":{"a":1,"a":"x"}})",
      R"({"named":{"k":{"name":"a"},"k":{"size":1}}})",
      R"({"any":{"a":1,"a":[2]}})",
      R"({"any":[1],"any":{"b":2}})",
      // nulls leave fields as they were; a null list or map is emptied
      R"({"text":null,"wide":null,"narrow":null,"flag":null,"real":null,)"
      R"("list":null,"counts":null,"one":null,"many":null,"named":null,)"
      R"("old":null,"grid":null})",
      R"({"any":null})",
      R"({"many":[null,{"name":null}],"counts":{"a":null}})",
      "null",
      // wrong types: an error, the other fields still filled
      R"({"text":1,"wide":2})",
      R"({"wide":1.5,"text":"t"})",
      R"({"wide":-1e3})",
      R"({"wide":9223372036854775807,"narrow":-2147483648})",
      R"({"wide":9223372036854775808})",
      R"({"wide":18446744073709551615})",
      R"({"narrow":2147483648})",
      R"({"narrow":1.0})",
      R"({"flag":"true"})",
      R"({"flag":0})",
      R"({"real":"1"})",
      R"({"real":1,"text":"r"})",
      R"({"real":18446744073709551615})",
      R"({"real":1e308,"wide":1E-7})",
      R"({"text":{"a":1},"wide":[1],"flag":{}})",
      R"({"list":{}})",
      R"({"list":"x"})",
      R"({"list":[1,"a",null,{},[]]})",
      R"({"counts":[]})",
      R"({"counts":true})",
      R"({"counts":{"b":"x","a":"y","c":1}})",
      R"({"counts":{"b":[1],"a":{"x":1}}})",
      R"({"one":[]})",
      R"({"one":"s"})",
      R"({"one":12})",
      R"({"many":{}})",
      R"({"many":[1,{"name":2},"x",[]]})",
      R"({"named":{"x":{"name":1},"w":3}})",
      R"({"named":[]})",
      R"({"old":{"text":1}})",
      R"({"old":"s"})",
      R"({"old":[{"text":"a"}]})",
      R"({"grid":[[1,"a"],[2],3,{}]})",
      R"({"grid":[[2147483648]]})",
      // several errors: the first in field order
      R"({"text":1,"wide":"a"})",
      R"({"wide":"a","text":1})",
      R"({"grid":[["a"]],"list":[1],"old":{"text":2}})",
      // members no field takes, deep or not
      R"({"x":{"y":[1,{"z":[]}],"text":1},"text":"ok","w":[[[{}]]]})",
      R"({"":1,"text":"ok"})",
      // the value itself is no object
      "[1]", R"("s")", "1", "-1", "true", "1.5e300", "{}",
      // bytes that are not UTF-8 in keys and values
      "{\"text\":\"r\xE9ussi\",\"t\xE9xt\":1}",
      "{\"any\":{\"\xFF\":\"\xC3\"}}",
      // escapes
      R"({"te\u0078t":"\u00e9\ud83d\ude00"})",
      // not JSON, cut short, or nothing at all
      "{\"text\":", "{\"text\":\"a\"", "[", "}", "", "  \r\n\t ", "nul",
      "1e999", "{\"text\":\"a\",}", "{\"text\" \"a\"}", "[1,]",
      "{\"many\":[{\"name\":\"a\"},{\"name\":",
      // the first value and nothing after it
      "{\"text\":\"a\"} trailing", "{\"text\":\"a\"}{\"text\":\"b\"}",
      "\"s\" x", "12 34",
  };
  for (const std::string& answer : answers) expectSameOutcome<Everything>(answer);

  // Fields that already hold values: a null or a wrong type keeps them,
  // a replaced member gives them back before the winner is decoded.
  Everything full;
  full.Text = "before";
  full.Wide = 9;
  full.Any = {{"kept", true}};
  full.List = {"l"};
  full.Counts = {{"c", 1}};
  full.One = {"one", 1};
  full.Many = {{"m", 2}};
  full.Old.Text = "old";
  for (const std::string& answer :
       {std::string(R"({"text":null,"wide":"x","any":null,"one":{"size":5}})"),
        std::string(R"({"TEXT":"a","Text":"b","text":null})"),
        std::string(R"({"ONE":{"name":"x"},"one":{"size":3}})"),
        std::string(R"({"one":{"name":"x"},"one":{"size":3}})"),
        std::string(R"({"list":null,"counts":null,"many":"x"})"),
        std::string(R"({"LIST":["a"],"list":7})"), std::string("{"),
        std::string(R"({"old":{"TEXT":"n"}})")}) {
    expectSameOutcome<Everything>(answer, full);
  }

  for (const char* answer :
       {"{\"Id\":\"a\"}", "{\"id\":\"a\",\"ID\":[1]}", "{\"ID\":[1],\"id\":\"a\"}",
        "{\"iD\":\"x\",\"Id\":\"y\"}", "{\"Id\":[1,2]}", "{\"iD\":{\"x\":1}}",
        "{\"id\":\"a\",\"Id\":\"b\",\"iD\":[2]}", "{\"Id\":null}"}) {
    expectSameOutcome<Twins>(answer);
  }

  for (const char* answer :
       {"[{\"name\":\"a\"},{\"NAME\":\"b\"}]", "null", "{}", "\"x\"",
        "[1,{\"size\":\"s\"}]", "[]"}) {
    expectSameOutcome<Leaves>(answer);
    Leaves kept;
    kept.Items.push_back(Leaf{"kept", 1});
    expectSameOutcome<Leaves>(answer, kept);
  }
}

TEST(JSONStreamTest, KeepsTheAnswersErrors) {
  // A reader that fails after its bytes.
  class Breaking : public Reader {
   public:
    explicit Breaking(std::string bytes) : bytes_(std::move(bytes)) {}
    Result<size_t> Read(char* buf, size_t n) override {
      if (pos_ == bytes_.size()) return Error::Failed("connection reset by peer");
      size_t k = std::min({n, bytes_.size() - pos_, size_t{3}});
      bytes_.copy(buf, k, pos_);
      pos_ += k;
      return k;
    }

   private:
    std::string bytes_;
    size_t pos_ = 0;
  };
  struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {R"({"text":"a","many":[{"name":"b"})", "connection reset by peer"},
      {"", "connection reset by peer"},
      {"  ", "connection reset by peer"},
  };
  for (const auto& c : cases) {
    Everything r;
    r.Text = "kept";
    Breaking in(c.bytes);
    EXPECT_EQ(ReadJSONInto(in, &r).Text(), c.error) << c.bytes;
    EXPECT_EQ(r.Text, "kept") << "a failed answer leaves the record as it was";
  }

  Everything r;
  StringReader empty("  \n");
  EXPECT_TRUE(ReadJSONInto(empty, &r).IsEndOfInput());

  const std::string big = R"({"text":")" + std::string(100, 'x') + "\"}";
  EXPECT_EQ(DecodeAsStream<Everything>(big, {}, 50).error.Text(),
            "answer too large: more than 50 bytes");
  EXPECT_EQ(DecodeAsStream<Everything>(big, {}, 50),
            DecodeAsTree<Everything>(big, {}, 50));

  // Nesting past the limit, in a member no field takes.
  const std::string deep =
      R"({"text":"a","x":)" + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_EQ(DecodeAsStream<Everything>(deep).error.Text(),
            "parse error: nesting deeper than 512 levels");
  // Within the limit it is passed over.
  const std::string fine =
      R"({"x":)" + std::string(500, '[') + std::string(500, ']') + R"(,"text":"a"})";
  DecodeOutcome ok = DecodeAsStream<Everything>(fine);
  EXPECT_FALSE(ok.error) << ok.error.Text();
  EXPECT_EQ(ok, DecodeAsTree<Everything>(fine));
}

// Free text among the strings no record keeps cut.
struct Texts {
  FreeText Note;
  std::string Id;
  std::vector<FreeText> Lines;
  std::map<std::string, std::string> Names;
  nlohmann::json Any;
  std::string After;
};

template <class D>
Error DescribeJSON(D& d, Texts* r) {
  return d.Object("Texts")
      .Field("note", &r->Note)
      .Field("id", &r->Id)
      .Field("lines", &r->Lines)
      .Field("names", &r->Names)
      .Field("any", &r->Any)
      .Field("after", &r->After)
      .Finish();
}

// A JSON string literal of text, which holds no quote or backslash.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Of a string longer than kMaxTextBytes the reader keeps a part: free text
// shows it with the count of the rest, any other destination refuses it.
// Both decoders, and the tree of the whole text, agree.
TEST(JSONStreamTest, FreeTextIsCutAndOtherStringsRefusedPastTheLimit) {
  const std::string a64k(kMaxTextBytes, 'a');
  const std::string a63k(kMaxTextBytes - 1, 'a');
  const std::string refused =
      "json: cannot unmarshal string of more than 65536 bytes into field ";
  struct Case {
    std::string answer;
    std::string error;
    std::string note;
    std::vector<FreeText> lines;
    std::map<std::string, std::string> names;
    std::string after;
  } cases[] = {
      {R"({"note":)" + quoted(a64k) + "}", "", a64k, {}, {}, ""},
      {R"({"note":)" + quoted(a64k + "bc") + "}", "",
       a64k + "\n[2 more bytes not shown]", {}, {}, ""},
      // A character the limit falls in is left out whole.
      {R"({"note":)" + quoted(a63k + "\xC3\xA9z") + "}", "",
       a63k + "\n[3 more bytes not shown]", {}, {}, ""},
      {R"({"note":)" + quoted(a63k + "\\u00e9z") + "}", "",
       a63k + "\n[3 more bytes not shown]", {}, {}, ""},
      // Escapes count as the bytes they stand for.
      {R"({"note":")" + std::string(kMaxTextBytes - 2, 'a') +
           R"(\u00e9\n\ud83d\ude00"})",
       "",
       std::string(kMaxTextBytes - 2, 'a') + "\xC3\xA9" +
           "\n[5 more bytes not shown]",
       {}, {}, ""},
      {R"({"lines":["short",)" + quoted(a64k + "xyz") + "]}", "", "",
       {"short", a64k + "\n[3 more bytes not shown]"}, {}, ""},
      // An identifier is refused; the other fields are still filled.
      {R"({"id":)" + quoted(a64k + "x") + R"(,"after":"kept"})",
       refused + "Texts.id", "", {}, {}, "kept"},
      {R"({"names":{)" + quoted(a64k + "x") + R"(:"v","b":"w"}})",
       refused + "Texts.names", "", {}, {{"b", "w"}}, ""},
      {R"({"names":{"k":)" + quoted(a64k + "x") + "}}",
       refused + "Texts.names", "", {}, {{"k", ""}}, ""},
      {R"({"any":{"a":[)" + quoted(a64k + "x") + R"(]},"after":"kept"})",
       refused + "Texts.any", "", {}, {}, "kept"},
      {R"({"any":)" + quoted(a64k + "x") + "}", refused + "Texts.any", "", {},
       {}, ""},
      // A member no field takes costs nothing, however long.
      {R"({)" + quoted(a64k + "k") + ":" + quoted(a64k + a64k) +
           R"(,"after":"a"})",
       "", "", {}, {}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    Texts r;
    StringReader in(c.answer);
    Error e = ReadJSONInto(in, &r);
    EXPECT_EQ(e.Text(), c.error);
    EXPECT_EQ(r.Note, c.note);
    EXPECT_EQ(r.Lines, c.lines);
    EXPECT_EQ(r.Names, c.names);
    EXPECT_TRUE(r.Any.is_null());
    EXPECT_EQ(r.After, c.after);
    expectSameOutcome<Texts>(c.answer);

    // A tree of the whole text shows free text the same.
    auto whole = ParseJSONText(c.answer);
    ASSERT_TRUE(whole);
    Texts from_whole;
    (void)::mc::frame::DecodeJSON(*whole, &from_whole);
    EXPECT_EQ(from_whole.Note, c.note);
    EXPECT_EQ(from_whole.Lines, c.lines);
  }

  // Faults past the cut still refuse the answer, for both decoders alike.
  for (const std::string& answer :
       {R"({"note":)" + quoted(a64k + "ab\x01") + "}",
        R"({"note":")" + a64k + R"(ab\x"})",
        R"({"note":")" + a64k + R"(ab\ud800"})",
        R"({"note":)" + quoted(a64k + "ab") + ",}",
        R"({"note":")" + a64k + "ab"}) {
    SCOPED_TRACE(answer.substr(answer.size() - 10));
    EXPECT_TRUE(DecodeAsStream<Texts>(answer).error);
    expectSameOutcome<Texts>(answer);
  }
}

// The parser is never handed more of a string than the reader keeps.
TEST(JSONStreamTest, TheParserHoldsOnlyTheKeptPartOfAString) {
  const std::string text = R"({"x":")" + std::string(1 << 20, 'x') + R"("})";
  for (Strings strings : {Strings::kCut, Strings::kWhole}) {
    StringReader in(text);
    auto v = ReadJSONValue(in, kMaxAnswerBytes, strings);
    ASSERT_TRUE(v) << v.error().Text();
    const std::string& held = (*v)["x"].get_ref<const std::string&>();
    int64_t dropped = 0;
    std::string_view kept = KeptText(held, &dropped);
    if (strings == Strings::kCut) {
      EXPECT_EQ(kept, std::string(kMaxTextBytes, 'x'));
      EXPECT_EQ(dropped, (1 << 20) - static_cast<int64_t>(kMaxTextBytes));
    } else {
      EXPECT_EQ(held.size(), size_t{1} << 20);
      EXPECT_EQ(dropped, 0);
    }
  }
}

TEST(JSONStreamTest, ARecordWithoutDescriptionIsDecodedWhole) {
  StringReader in(R"({"TEXT":"a","text":"b"})");
  Legacy l;
  EXPECT_FALSE(ReadJSONInto(in, &l));
  EXPECT_EQ(l.Text, "b");
  StringReader wrong(R"({"text":5})");
  EXPECT_EQ(ReadJSONInto(wrong, &l).Text(),
            "json: cannot unmarshal number 5 into field Legacy.text of type string");
}

}  // namespace
}  // namespace mc::frame
