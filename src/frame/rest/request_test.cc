/*
 * Builds requests and compares the resulting URL, headers and body with expected values; nothing
 * is sent. bodyOf pulls the text out of a body held as bytes, and two small readers report through
 * a flag whether Build closed them. Because query and form names come out sorted, the expected
 * texts need not follow the order of the calls.
 */
#include "frame/rest/request.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

// A stream or a missing body also gives an empty text, so the checks for those look at the variant
// itself.
std::string bodyOf(const HttpRequest& r) {
  auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&r.body);
  return bytes ? **bytes : "";
}

// Names are sorted, but values under one name keep the order they were added in, hence a=2 before
// a=1. In the last row nothing is merged, so z stays ahead of a.
TEST(RequestTest, QueryIsMergedWithTheURLsAndSortedByName) {
  struct {
    std::string url;
    std::vector<std::pair<std::string, std::string>> params;
    std::string want;
  } cases[] = {
      {"https://h/x?b=2", {{"a", "1"}}, "https://h/x?a=1&b=2"},
      {"https://h/x", {{"a", "2"}, {"a", "1"}}, "https://h/x?a=2&a=1"},
      {"https://h/x?a=0", {{"a", "1"}}, "https://h/x?a=0&a=1"},
      {"https://h/x", {{"path", "/a b&c"}}, "https://h/x?path=%2Fa+b%26c"},
      // No parameters: the URL is sent exactly as given.
      {"https://h/x?z=1&a=2", {}, "https://h/x?z=1&a=2"},
  };
  for (const auto& c : cases) {
    Request r = GetRequest(c.url);
    for (const auto& [k, v] : c.params) r.Query(k, v);
    auto built = r.Build();
    ASSERT_TRUE(built) << built.error().Text();
    EXPECT_EQ(built->url.String(), c.want);
  }
}

TEST(RequestTest, UnparsableURLFailsOnlyWithParameters) {
  // Here buildURL fails, as it must parse the URL to merge the query; the call without parameters
  // below fails in Build's own parse.
  auto with = GetRequest("https://h:bad/").Query("a", "1").Build();
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error().Text(),
            "parse \"https://h:bad/\": invalid port \":bad\" after host");
  // Without parameters the URL is still parsed to make the request.
  EXPECT_FALSE(GetRequest("https://h:bad/").Build());
  // Parameters for an empty URL are dropped.
  auto empty = GetRequest("").Query("a", "1").Build();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->url.String(), "");
}

TEST(RequestTest, HeadersAreCanonicalAndKeepTheirOrder) {
  Request r = GetRequest("https://h/");
  r.Add("x-requested-by", "a").Add("X-REQUESTED-BY", "b").Set("accept", "t");
  auto built = r.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->header.Values("X-Requested-By"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(built->header.Get("Accept"), "t");
  // Set drops both earlier values. It changes only the request, since built has its own copy of
  // the headers.
  r.Set("X-Requested-By", "livy");
  EXPECT_EQ(r.header().Values("x-requested-by"),
            std::vector<std::string>{"livy"});
}

TEST(RequestTest, BodyKinds) {
  auto text = PostRequest("https://h/").Body("plain text").Build();
  EXPECT_EQ(bodyOf(*text), "plain text");

  // json sorts its members, so args comes out before file, while ordered_json below keeps file
  // first. A braced list of pairs becomes an object, and {"1", "2"} an array.
  nlohmann::json record = {{"file", "x.jar"}, {"args", {"1", "2"}}};
  auto json = PostRequest("https://h/").Body(record).Build();
  EXPECT_EQ(bodyOf(*json), R"({"args":["1","2"],"file":"x.jar"})");

  nlohmann::ordered_json ordered;
  ordered["file"] = "x.jar";
  ordered["className"] = "Main";
  ordered["conf"] = {{"a", "1"}};
  auto in_order = PostRequest("https://h/").Body(ordered).Build();
  EXPECT_EQ(bodyOf(*in_order), R"({"file":"x.jar","className":"Main","conf":{"a":"1"}})");

  auto stream = std::make_shared<StringReader>("streamed");
  auto streamed = PutRequest("https://h/").Body(stream).Build();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Reader>>(streamed->body));

  auto none = GetRequest("https://h/").Build();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(none->body));

  // The record accepts the bad byte when it is made; only dumping it in Build fails.
  auto bad = PostRequest("https://h/")
                 .Body(nlohmann::json{{"name", std::string("\xff")}})
                 .Build();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "Invalid JSON request: invalid UTF-8 byte at index 0: 0xFF");
}

TEST(RequestTest, FormFieldsReplaceTheContentType) {
  // The JSON Content-Type set first has to give way, since the body is form-encoded.
  Request r = PostRequest("https://h/token");
  r.Set("Content-Type", "application/json")
      .Field("username", "bob")
      .Field("grant_type", "password")
      .Field("password", "p&q");
  auto built = r.Build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->header.Get("Content-Type"),
            "application/x-www-form-urlencoded");
  EXPECT_EQ(bodyOf(*built), "grant_type=password&password=p%26q&username=bob");
}

// Records whether it was closed.
class ClosableReader : public StringReader, public Closer {
 public:
  ClosableReader(std::string text, bool* closed)
      : StringReader(std::move(text)), closed_(closed) {}
  Error Close() override {
    *closed_ = true;
    return Error();
  }

 private:
  bool* closed_;
};

class FailingReader : public Reader, public Closer {
 public:
  explicit FailingReader(bool* closed) : closed_(closed) {}
  Result<size_t> Read(char*, size_t) override {
    return Error::Failed("disk on fire");
  }
  Error Close() override {
    *closed_ = true;
    return Error();
  }

 private:
  bool* closed_;
};

TEST(RequestTest, MultipartEscapesNamesAndClosesContents) {
  bool closed = false;
  Request r = PostRequest("https://h/upload");
  r.File("fi\"le\\", {"a\"b\\c.txt",
                       std::make_shared<ClosableReader>("DATA", &closed), ""})
      .Field("note", "hi");
  auto built = r.Build();
  ASSERT_TRUE(built) << built.error().Text();
  EXPECT_TRUE(closed);

  std::string type = built->header.Get("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_EQ(bodyOf(*built),
            "--" + boundary +
                "\r\n"
                "Content-Disposition: form-data; name=\"fi\\\"le\\\\\"; "
                "filename=\"a\\\"b\\\\c.txt\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n"
                "DATA\r\n--" +
                boundary +
                "\r\n"
                "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                "hi\r\n--" +
                boundary + "--\r\n");
}

TEST(RequestTest, MultipartReadFailureStillClosesEveryContent) {
  bool closed_bad = false, closed_good = false;
  Request r = PostRequest("https://h/upload");
  // Field a sorts before b, so the failure comes first and b's content is closed without having
  // been read.
  r.File("a", {"a.bin", std::make_shared<FailingReader>(&closed_bad), ""})
      .File("b", {"b.bin", std::make_shared<ClosableReader>("x", &closed_good),
                  "text/plain"});
  auto built = r.Build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Text(), "disk on fire");
  EXPECT_TRUE(closed_bad);
  EXPECT_TRUE(closed_good);
}

}  // namespace
}  // namespace mc::frame
