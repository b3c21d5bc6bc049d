#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

constexpr char kHidden[] = "[PRIVATE DATA HIDDEN]";

std::string hidden(const std::string& before, const std::string& after = "") {
  return before + kHidden + after;
}

TEST(SanitizeTest, HeaderLines) {
  struct {
    std::string in, out;
  } cases[] = {
      // The carriage return belongs to the hidden part: a bare line feed
      // ends the rewritten line.
      {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nAccept: */*\r\n",
       "GET / HTTP/1.1\r\n" + hidden("Authorization: ", "\nAccept: */*\r\n")},
      {"Authorization: Bearer a.b.c", hidden("Authorization: ")},
      {"X-Auth-Token: abc\nX-Auth-Token: def\n",
       hidden("X-Auth-Token: ", "\n") + hidden("X-Auth-Token: ", "\n")},
      // Only at the start of a line, with exact case and the blank.
      {"X-Authorization: x", "X-Authorization: x"},
      {" Authorization: x", " Authorization: x"},
      {"authorization: x", "authorization: x"},
      {"Authorization:x", "Authorization:x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
  }
}

TEST(SanitizeTest, FormFields) {
  struct {
    std::string in, out;
  } cases[] = {
      {"grant_type=password&password=s3cr%26t&username=bob",
       "grant_type=password&" + hidden("password=", "&username=bob")},
      {"grant_type=refresh_token&refresh_token=abc.def",
       "grant_type=refresh_token&" + hidden("refresh_token=")},
      {"apikey=k\nmore lines\n&x=1", hidden("apikey=", "&x=1")},
      {"old_password=a&new_password=b",
       hidden("old_password=", "&") + hidden("new_password=")},
      {"?password=&next=1", hidden("?password=", "&next=1")},
      // Exact letter case.
      {"Password=x&APIKEY=y", "Password=x&APIKEY=y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
  }
}

TEST(SanitizeTest, JSONMembers) {
  const std::string q = "\"" + std::string(kHidden) + "\"";
  struct {
    std::string in, out;
  } cases[] = {
      {R"({"access_token": "eyJ.x.y", "expires_in": 3600})",
       R"({"access_token":)" + q + R"(, "expires_in": 3600})"},
      {R"({"PassWord":"x"})", R"({"PassWord":)" + q + "}"},
      {R"({"user":"bob","APIKey" :"k"})", R"({"user":"bob","APIKey" :"k"})"},
      {R"({"user":"bob","myApiKey":	"k"})",
       R"({"user":"bob","myApiKey":)" + q + "}"},
      {R"({"passcode":"1","refresh_token":"r","name":"n"})",
       R"({"passcode":)" + q + R"(,"refresh_token":)" + q + R"(,"name":"n"})"},
      // Values that are not texts stay.
      {R"({"token_count": 3, "a": "b"})", R"({"token_count": 3, "a": "b"})"},
      {R"({"token": null, "password": true})",
       R"({"token": null, "password": true})"},
      {R"({"tokens": ["a", "b"]})", R"({"tokens": ["a", "b"]})"},
      // A comma inside the value: the value ends at its own closing quote
      // rather than escaping the rule.
      {R"({"password": "a,b", "user": "bob"})",
       R"({"password":)" + q + R"(, "user": "bob"})"},
      // No comma after the value: it runs to the last quote of the text.
      {"{\"token\": \"t\"}\n{\"user\": \"bob\"}", "{\"token\":" + q + "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
  }
}

TEST(SanitizeTest, WholeDumpKeepsEverythingElse) {
  const std::string dump =
      "POST /gateway/default/livy/v1/batches HTTP/1.1\r\n"
      "Host: h:8443\r\n"
      "Authorization: Basic YWRtaW46cGFzcw==\r\n"
      "Content-Type: application/json\r\n"
      "\r\n"
      "{\"file\":\"wasb:///a.jar\",\"conf\":{\"spark.password\": \"x\"}}";
  EXPECT_EQ(Sanitize(dump),
            "POST /gateway/default/livy/v1/batches HTTP/1.1\r\n"
            "Host: h:8443\r\n"
            "Authorization: [PRIVATE DATA HIDDEN]\n"
            "Content-Type: application/json\r\n"
            "\r\n"
            "{\"file\":\"wasb:///a.jar\",\"conf\":{\"spark.password\":"
            "\"[PRIVATE DATA HIDDEN]\"}}");
  EXPECT_EQ(Sanitize(""), "");
}

// Inputs a hostile peer can send: bytes that are not UTF-8, escaped quotes,
// cookies. The secret is always "SECRET".
TEST(SanitizeTest, HostileInputs) {
  const std::string q = "\"" + std::string(kHidden) + "\"";
  struct {
    std::string in, out;
  } cases[] = {
      {"Authorization: Basic \xa9SECRET", hidden("Authorization: ")},
      {"X-Auth-Token: ab\xa9SECRET\r\nAccept: */*",
       hidden("X-Auth-Token: ", "\nAccept: */*")},
      {"password=p\xe9SECRET&x=1", hidden("password=", "&x=1")},
      {"apikey=\xff\xfeSECRET", hidden("apikey=")},
      {"{\"password\":\"p\xe9SECRET\"}", "{\"password\":" + q + "}"},
      {"{\"\xe9password\":\"SECRET\"}", "{\"\xe9password\":" + q + "}"},
      // An escaped quote does not end the value; the real closing quote
      // does, even when the Part's end (the last quote before a comma)
      // comes earlier.
      {R"({"password": "ab\"c,SECRET"})", "{\"password\":" + q + "}"},
      {R"({"password":"a\",SECRET","user":"bob"})",
       "{\"password\":" + q + R"(,"user":"bob"})"},
      {R"({"token":"a\\","user":"bob"})",
       "{\"token\":" + q + R"(,"user":"bob"})"},
      // A value that never closes runs to the end of the text.
      {R"({"user":"bob","token":"a\",SECRET)",
       R"({"user":"bob","token":)" + q},
      // Unicode's case folding of the words: the long s and Kelvin sign.
      {"{\"pa\xc5\xbfsword\":\"SECRET\"}", "{\"pa\xc5\xbfsword\":" + q + "}"},
      {"{\"to\xe2\x84\xaa" "en\":\"SECRET\"}",
       "{\"to\xe2\x84\xaa" "en\":" + q + "}"},
      // Session cookies and proxy credentials are hidden like the
      // Authorization line.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: KNOXSESSIONID=SECRET; Path=/\r\n"
       "Cookie: a=SECRET\r\nProxy-Authorization: Basic SECRET\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + hidden("Set-Cookie: ", "\n") +
           hidden("Cookie: ", "\n") + hidden("Proxy-Authorization: ", "\n") +
           "\r\n"},
      {"X-Set-Cookie: a\nCookies: b", "X-Set-Cookie: a\nCookies: b"},
      // The older cookie header of RFC 2965 as well.
      {"HTTP/1.1 200 OK\r\nSet-Cookie2: KNOXSESSIONID=SECRET; Version=1\r\n",
       "HTTP/1.1 200 OK\r\n" + hidden("Set-Cookie2: ", "\n")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
  }
}

// One rule's match may swallow the start of a secret another rule hides: a
// form value runs to the next "&", however far, and a header line holds
// whatever follows its name. Each secret is still hidden whole. The secret
// is always "SECRET".
TEST(SanitizeTest, RulesDoNotCutEachOther) {
  struct {
    std::string in, out;
  } cases[] = {
      // A query value without "&", then a body whose secret holds one.
      {"POST /login?password=p1 HTTP/1.1\r\nHost: h\r\n\r\n"
       "{\"token\":\"a&SECRET\"}",
       "POST /login?" + hidden("password=", "}")},
      {"password=p1\n{\"password\":\"x&SECRET\"}",
       hidden("password=", "}")},
      {"apikey=k {\"passcode\": \"a&SECRET\", \"user\": \"bob\"}",
       hidden("apikey=", ", \"user\": \"bob\"}")},
      // A form value that starts on a credential line and goes on to the
      // next "&".
      {"Cookie: password=abc\nSECRET&x=1", hidden("Cookie: ", "&x=1")},
      // A member name that holds a form field: the name stays, with the
      // field's secret hidden in it.
      {"{\"x password=SECRET&\":\"v\"}",
       "{\"x " + hidden("password=", "&\":\"") + std::string(kHidden) +
           "\"}"},
      // A JSON secret that begins before an earlier rule's match ends.
      {"{\"token\":\"a password=b\",\"x\":\"SECRET&y\"}",
       "{\"token\":\"" + std::string(kHidden) + "\"&y\"}"},
  };
  for (const auto& c : cases) {
    const std::string out = Sanitize(c.in);
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// A secret planted in the value of any rule, amid random bytes, never
// survives.
TEST(SanitizeTest, PlantedSecretNeverSurvives) {
  std::mt19937 rng(20261215);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  auto run = [&](const std::vector<std::string>& from, int most) {
    std::string s;
    int n = std::uniform_int_distribution<int>(0, most)(rng);
    for (int i = 0; i < n; ++i) s += pick(from);
    return s;
  };
  auto randomCase = [&](std::string word) {
    for (char& c : word) {
      if (rng() & 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
  };
  // Noise around the planted field; it may hold quotes, commas and line
  // breaks, but never the secret.
  const std::vector<std::string> noise = {
      "a", " ", ",", "\"", ":", "{", "}", "\r\n", "\n", "&", "=", "\\",
      "\xe9", "\xa9", std::string(1, '\0'), "\xff", "x=1", "\"k\":\"v\","};
  // Bytes of a header value: anything but a line feed.
  const std::vector<std::string> line_bytes = {
      "a", " ", ",", "\"", "\\", "\r", "\xe9", "\xa9", "&", "=", "\xff",
      std::string(1, '\0'), "password=", "\"token\":\""};
  // Bytes of a form value: anything but "&".
  const std::vector<std::string> form_bytes = {
      "a", " ", ",", "\"", "\\", "\r", "\n", "\xe9", "\xa9", "=", "\xff",
      "Authorization: ", "\"token\":\""};
  // Pieces of a JSON string body, escapes included.
  const std::vector<std::string> json_bytes = {
      "a", " ", ",", "\\\"", "\\\\", "\\n", "\xe9", "\xa9", "\xff", "&",
      ":", "\\u0022", "password=", "\n", "\nCookie: x"};
  const std::vector<std::string> headers = {
      "Authorization", "X-Auth-Token", "Proxy-Authorization", "Cookie",
      "Set-Cookie", "Set-Cookie2"};
  const std::vector<std::string> fields = {"password", "refresh_token",
                                           "apikey", "old_password"};
  const std::vector<std::string> words = {"token", "password", "apikey",
                                          "passcode"};
  const std::vector<std::string> blanks = {"", " ", "\t", "\r\n", "  "};

  for (int i = 0; i < 5000; ++i) {
    std::string field;
    switch (i % 3) {
      case 0:
        field = "\n" + pick(headers) + ": " + run(line_bytes, 4) + "SECRET" +
                run(line_bytes, 4);
        break;
      case 1:
        field = pick(fields) + "=" + run(form_bytes, 4) + "SECRET" +
                run(form_bytes, 4);
        break;
      default:
        field = "\"" + run({"a", "_", "\xe9", " "}, 2) +
                randomCase(pick(words)) + run({"a", "_", "\xe9"}, 2) +
                "\":" + pick(blanks) + "\"" + run(json_bytes, 4) + "SECRET" +
                run(json_bytes, 4) + (rng() % 4 ? "\"" : "");
        break;
    }
    const std::string in = run(noise, 6) + field + run(noise, 6);
    const std::string out = Sanitize(in);
    ASSERT_EQ(out.find("SECRET"), std::string::npos)
        << "input: " << ::testing::PrintToString(in)
        << "\noutput: " << ::testing::PrintToString(out);
  }
}

// A text sanitised in pieces comes out as the whole text would, whatever
// the pieces, as long as each secret and the name before it fit in the
// look-ahead; a secret longer than that is hidden to the end of the text.
TEST(SanitizeTest, PiecesGiveWhatTheWholeGives) {
  const std::string filler(150, '.');
  const std::vector<std::string> texts = {
      filler + "Authorization: Basic YWxpY2U6c2VjcmV0\r\n" + filler +
          "Set-Cookie2: a=SECRET\r\n" + filler,
      filler + "grant_type=password&password=SECRET&username=alice" + filler +
          "&refresh_token=SECRET",
      filler + R"({"user":"bob","access_token": "SECRET","n":1})" + filler +
          R"({"Password":"SEC,RET"})" + filler + "apikey=SECRET",
      "password=" + filler + filler,  // to the end, past the look-ahead
  };
  for (const std::string& text : texts) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
      SanitizingStream stream(/*look_ahead=*/200);
      std::string out;
      for (size_t i = 0; i < text.size(); i += piece) {
        out += stream.Feed(std::string_view(text).substr(i, piece));
      }
      out += stream.Finish();
      EXPECT_EQ(out, Sanitize(text)) << text << " in pieces of " << piece;
    }
  }
  // Longer than the look-ahead, the secret's end is not seen: the rest of
  // the text is hidden.
  const std::string long_secret =
      "a=1&password=" + std::string(1000, 'S') + "&user=bob";
  SanitizingStream stream(/*look_ahead=*/200);
  std::string out;
  for (size_t i = 0; i < long_secret.size(); i += 10) {
    out += stream.Feed(std::string_view(long_secret).substr(i, 10));
  }
  out += stream.Finish();
  EXPECT_EQ(out, "a=1&password=[PRIVATE DATA HIDDEN]");
}

}  // namespace
}  // namespace mc::frame
