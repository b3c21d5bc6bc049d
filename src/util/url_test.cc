/*
 * Checks the URL functions, mostly through tables of inputs and expected texts. Parse comes first
 * in many checks because rendering, resolving and the accessors work on its result. The path
 * escaping test also feeds its output back through PathUnescape and Parse, so encoding is checked
 * against decoding and not just against fixed text.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace mc::util {
namespace {

TEST(URLTest, ParsesTheGenericSyntaxAndRendersItBack) {
  struct {
    // An empty rendered means the URL must render back to text itself. It is filled in where
    // rendering changes the text, by a lowered scheme or escaped raw bytes.
    std::string text, scheme, user, host, path, query, fragment, rendered;
  } cases[] = {
      {"https://example.com", "https", "", "example.com", "", "", "", ""},
      {"HTTPS://Example.com:9443/x/y?b=2&a=1#top", "https", "", "Example.com:9443",
       "/x/y", "b=2&a=1", "top", "https://Example.com:9443/x/y?b=2&a=1#top"},
      {"https://u:p@h:8443/p", "https", "u:p", "h:8443", "/p", "", "", ""},
      {"https://[::1]:8443/p", "https", "", "[::1]:8443", "/p", "", "", ""},
      // Escapes chosen by the writer stay exactly as written.
      {"https://h/a%2Fb/%3Fc", "https", "", "h", "/a%2Fb/%3Fc", "", "", ""},
      // Bytes that may not stand raw are escaped when rendered.
      {"https://h/a b?x=\"y\"", "https", "", "h", "/a b", "x=\"y\"", "",
       "https://h/a%20b?x=%22y%22"},
      {"/relative/path?q", "", "", "", "/relative/path", "q", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Parse(c.text);
    // ASSERT leaves the test here, since the lines below dereference u.
    ASSERT_TRUE(u) << u.error().Text();
    EXPECT_EQ(u->Scheme, c.scheme);
    // value_or makes an absent user and an empty one look alike, so this table does not tell them
    // apart.
    EXPECT_EQ(u->User.value_or(""), c.user);
    EXPECT_EQ(u->Host, c.host);
    EXPECT_EQ(u->Path, c.path);
    EXPECT_EQ(u->RawQuery, c.query);
    EXPECT_EQ(u->Fragment, c.fragment);
    EXPECT_EQ(u->String(), c.rendered.empty() ? c.text : c.rendered);
  }
}

TEST(URLTest, HostnamePortAndOpaqueForms) {
  auto u = Parse("https://user@Host.example:9443/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Hostname(), "Host.example");
  EXPECT_EQ(u->Port(), "9443");
  EXPECT_EQ(Parse("https://[fe80::1]:7/")->Hostname(), "fe80::1");
  EXPECT_EQ(Parse("https://[fe80::1]:7/")->Port(), "7");

  // Without "//" there is no host: such a text is no endpoint.
  auto opaque = Parse("https:example.com");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->Host, "");
  EXPECT_EQ(opaque->Opaque, "example.com");
  auto bare = Parse("example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Scheme, "");
  EXPECT_EQ(bare->Path, "example.com");
}

TEST(URLTest, RejectsMalformedText) {
  struct {
    // An empty error marks text that must parse.
    std::string text, error;
  } cases[] = {
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"https://h:abc/", "parse \"https://h:abc/\": invalid port \":abc\" after host"},
      {"https://a b/", "parse \"https://a b/\": invalid character \" \" in host name"},
      {"https://[::1/", "parse \"https://[::1/\": missing ']' in host"},
      {"https://h/%zz", "parse \"https://h/%zz\": invalid URL escape \"%zz\""},
      {"https://h/\n", "parse \"https://h/\\n\": net/url: invalid control character in URL"},
      {"a:b/c", ""},  // a scheme "a" with opaque "b/c": fine
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(u) << c.text;
    } else {
      ASSERT_FALSE(u) << c.text;
      // Compares the whole message, so the quoting of the input is pinned too: a line feed shows
      // as \n.
      EXPECT_EQ(u.error().Text(), c.error);
    }
  }
}

TEST(URLTest, RequestURIAndRedacted) {
  EXPECT_EQ(Parse("https://h")->RequestURI(), "/");
  EXPECT_EQ(Parse("https://h/a%2Fb?x=1")->RequestURI(), "/a%2Fb?x=1");
  // The password goes but the name stays; without a colon there is no password to mask.
  EXPECT_EQ(Parse("https://bob:secret@h/x")->Redacted(), "https://bob:xxxxx@h/x");
  EXPECT_EQ(Parse("https://bob@h/x")->Redacted(), "https://bob@h/x");
}

TEST(URLTest, ResolvesReferencesLikeABrowser) {
  // The base path ends in "a/b", so "c" replaces "b", and "../c" replaces "a" too. In this table
  // the base query survives for the empty reference alone.
  auto base = Parse("https://gw:8443/gateway/default/webhdfs/v1/a/b?op=CREATE");
  ASSERT_TRUE(base);
  struct {
    std::string ref, want;
  } cases[] = {
      {"https://dn:9864/webhdfs/v1/a/b?op=CREATE&x=1",
       "https://dn:9864/webhdfs/v1/a/b?op=CREATE&x=1"},
      {"/gateway/default/webhdfs/data/v1/a/b?t=1",
       "https://gw:8443/gateway/default/webhdfs/data/v1/a/b?t=1"},
      {"c?t=2", "https://gw:8443/gateway/default/webhdfs/v1/a/c?t=2"},
      {"../c", "https://gw:8443/gateway/default/webhdfs/v1/c"},
      {"", "https://gw:8443/gateway/default/webhdfs/v1/a/b?op=CREATE"},
      // Encoded dots are data, not dot segments.
      {"%2E%2E/c", "https://gw:8443/gateway/default/webhdfs/v1/a/%2E%2E/c"},
  };
  for (const auto& c : cases) {
    auto ref = Parse(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.ref;
  }
}

TEST(URLTest, PathEscapingKeepsValuesAsData) {
  struct {
    // The two expected texts differ where the input has a "/": segment encodes it as %2F, path
    // keeps it. Splitting there also makes each ".." of "../../webhdfs/v1/x" a segment of its own,
    // so path encodes its dots and segment does not.
    std::string in, segment, path;
  } cases[] = {
      // Ordinary values are unchanged, byte for byte.
      {"application_1700000000000_0042", "application_1700000000000_0042",
       "application_1700000000000_0042"},
      {"/user/bob/data-1.csv", "%2Fuser%2Fbob%2Fdata-1.csv",
       "/user/bob/data-1.csv"},
      // Nothing can change which resource or operation is reached.
      {"7?op=DELETE", "7%3Fop%3DDELETE", "7%3Fop%3DDELETE"},
      {"../../webhdfs/v1/x", "..%2F..%2Fwebhdfs%2Fv1%2Fx",
       "%2E%2E/%2E%2E/webhdfs/v1/x"},
      {"..", "%2E%2E", "%2E%2E"},
      {".", "%2E", "%2E"},
      {"a/./b", "a%2F.%2Fb", "a/%2E/b"},
      {"x#frag", "x%23frag", "x%23frag"},
      {"50% off", "50%25%20off", "50%25%20off"},
      {"a;b", "a%3Bb", "a%3Bb"},
      {"caf\xc3\xa9", "caf%C3%A9", "caf%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.in), c.segment) << c.in;
    EXPECT_EQ(EscapePath(c.in), c.path) << c.in;
    // Decoding the segment form must give the input back, even for "..", an empty text and
    // non-ASCII bytes.
    auto back = PathUnescape(EscapePathSegment(c.in));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.in);
  }
  // An escaped path survives parsing and rendering unchanged.
  std::string url = "https://h:8443/gateway/default/livy/v1/batches/" +
                    EscapePathSegment("../7?op=DELETE");
  // The "/" and "?" arrive as %2F and %3F, so Parse sees one last segment and no query.
  EXPECT_EQ(Parse(url)->String(), url);
}

TEST(URLTest, QueryEncodingSortsNamesAndKeepsValueOrder) {
  Values v;
  // "b" goes in before "a", so sorted output cannot come from insertion order; "1" before "0"
  // shows that values are not sorted.
  v["b"] = {"2"};
  v["a"] = {"1", "0"};
  v["x y"] = {"a/b c&d=e+f~"};
  EXPECT_EQ(EncodeQuery(v), "a=1&a=0&b=2&x+y=a%2Fb+c%26d%3De%2Bf~");
  EXPECT_EQ(EncodeQuery({}), "");

  Error err;
  // "d" fails on its escape and "e" on the ";", in that order, so err holds the failure of "d".
  // "a" occurs twice and "c" has no "=".
  Values parsed = ParseQuery("b=2&a=1&a=&c&d=%zz&e=x+y%21;&f=%41", &err);
  EXPECT_EQ(parsed["a"], (std::vector<std::string>{"1", ""}));
  EXPECT_EQ(parsed["b"], std::vector<std::string>{"2"});
  EXPECT_EQ(parsed["c"], std::vector<std::string>{""});
  // count is used because operator[] would insert the missing name.
  EXPECT_EQ(parsed.count("d"), 0u);
  EXPECT_EQ(parsed.count("e"), 0u);
  EXPECT_EQ(parsed["f"], std::vector<std::string>{"A"});
  EXPECT_EQ(err.Text(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(*QueryUnescape("a+b%20c"), "a b c");
}

}  // namespace
}  // namespace mc::util
