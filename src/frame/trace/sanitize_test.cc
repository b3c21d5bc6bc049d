#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mc::frame
