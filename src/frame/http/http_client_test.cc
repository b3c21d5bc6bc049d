#include "frame/http/http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "frame/http/header.h"
#include "testing/fake_server.h"

namespace mc::frame {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::ReceivedRequest;

HttpRequest request(const std::string& method, const std::string& url) {
  HttpRequest r;
  r.method = method;
  r.url = *util::Parse(url);
  r.header.Set("Authorization", BasicAuthValue("bob", "s3cret"));
  r.header.Set("Content-Type", "application/json");
  return r;
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClient client_{mc::testing::NewTestTransport(), {"127.0.0.1"}};
};

TEST_F(HttpClientTest, FollowsRedirectsTheWayBrowsersDo) {
  FakeServer server;
  server.On("*", "/final", [](const ReceivedRequest& r) {
    return Answer::Text(200, r.method + " " + r.body);
  });
  struct {
    int status;
    std::string method, want;
  } cases[] = {
      {301, "POST", "GET "},        {302, "POST", "GET "},
      {303, "PUT", "GET "},         {307, "POST", "POST payload"},
      {308, "PUT", "PUT payload"},  {302, "GET", "GET "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.On("*", "/start", Answer::Redirect(c.status, "final"));
    HttpRequest r = request(c.method, server.URL() + "/start");
    r.body = BytesBody("payload");
    auto resp = client_.Do(r);
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(*ReadAll(*resp->body), c.want);
    EXPECT_EQ(resp->url.String(), server.URL() + "/final");
    // The same host keeps the credentials.
    EXPECT_EQ(server.Requests().back().Header("Authorization"),
              BasicAuthValue("bob", "s3cret"));
  }
}

TEST_F(HttpClientTest, RedirectsOffShowTheLocation) {
  FakeServer server;
  server.On("PUT", "/create",
            Answer::Redirect(307, "https://datanode.example:9864/x?op=CREATE"));
  HttpRequest r = request("PUT", server.URL() + "/create");
  r.follow_redirects = false;
  auto resp = client_.Do(r);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 307);
  EXPECT_EQ(resp->header.Get("Location"),
            "https://datanode.example:9864/x?op=CREATE");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpClientTest, AStreamedBodyIsNotSentTwice) {
  FakeServer server;
  server.On("PUT", "/a", Answer::Redirect(307, "/b"));
  HttpRequest r = request("PUT", server.URL() + "/a");
  r.body = std::shared_ptr<Reader>(std::make_shared<StringReader>("data"));
  auto resp = client_.Do(r);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status_code, 307);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpClientTest, StopsAfterTenRedirects) {
  FakeServer server;
  server.On("GET", "/loop", Answer::Redirect(302, "/loop"));
  auto resp = client_.Do(request("GET", server.URL() + "/loop"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Text(),
            "Get \"" + server.URL() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(server.RequestCount(), 10u);

  server.On("GET", "/badloc", Answer::Redirect(302, "https://h:x/"));
  auto bad = client_.Do(request("GET", server.URL() + "/badloc"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "Get \"" + server.URL() +
                "/badloc\": failed to parse Location header \"https://h:x/\": "
                "parse \"https://h:x/\": invalid port \":x\" after host");
}

TEST_F(HttpClientTest, CredentialsGoOnlyToTheConfiguredHostOverTLS) {
  FakeServer home;
  FakeServer other;  // reached as "localhost": another host
  std::string other_url =
      "https://localhost:" + std::to_string(other.port()) + "/landing";
  home.On("GET", "/away", Answer::Redirect(302, other_url));
  home.On("GET", "/back", Answer::Text(200, "ok"));
  other.On("GET", "/landing",
           Answer::Redirect(302, home.URL() + "/back"));

  auto resp = client_.Do(request("GET", home.URL() + "/away"));
  ASSERT_TRUE(resp) << resp.error().Text();
  ASSERT_EQ(other.RequestCount(), 1u);
  EXPECT_EQ(other.Requests()[0].HeaderCount("Authorization"), 0u);
  // Once dropped on the way, they stay dropped, even back home.
  ASSERT_EQ(home.RequestCount(), 2u);
  EXPECT_EQ(home.Requests()[1].HeaderCount("Authorization"), 0u);
  EXPECT_EQ(home.Requests()[1].Header("Content-Type"), "application/json");

  // A request straight to a host outside the scope goes without them.
  HttpClient scoped(mc::testing::NewTestTransport(), {"cluster.example.com"});
  ASSERT_TRUE(scoped.Do(request("GET", home.URL() + "/back")));
  EXPECT_EQ(home.Requests().back().HeaderCount("Authorization"), 0u);

  // No stored endpoint: nobody gets them.
  HttpClient nowhere(mc::testing::NewTestTransport(), {""});
  ASSERT_TRUE(nowhere.Do(request("GET", home.URL() + "/back")));
  EXPECT_EQ(home.Requests().back().HeaderCount("Authorization"), 0u);
}

// Records what would be sent and answers from a script.
class ScriptedTransport : public Transport {
 public:
  std::vector<HttpRequest> sent;
  std::vector<std::pair<int, std::string>> answers;  // status, Location
  Result<HttpResponse> RoundTrip(const HttpRequest& r) override {
    sent.push_back(r);
    HttpResponse resp;
    auto [status, location] = answers.at(sent.size() - 1);
    resp.status_code = status;
    if (!location.empty()) resp.header.Set("Location", location);
    resp.body = std::make_unique<StringReader>("");
    resp.url = r.url;
    return resp;
  }
};

TEST(HttpClientScopeTest, SubdomainsOnlyOnRedirectsAndNeverInTheClear) {
  auto script = std::make_shared<ScriptedTransport>();
  script->answers = {{307, "https://dn1.cluster.example.com/data"},
                     {307, "https://other.example.com/data"},
                     {200, ""}};
  HttpClient client(script, {"Cluster.Example.com"});
  HttpRequest r = request("GET", "https://cluster.example.com/start");
  ASSERT_TRUE(client.Do(r));
  ASSERT_EQ(script->sent.size(), 3u);
  EXPECT_TRUE(script->sent[0].header.Has("Authorization"));
  EXPECT_TRUE(script->sent[1].header.Has("Authorization"));
  EXPECT_FALSE(script->sent[2].header.Has("Authorization"));

  auto direct = std::make_shared<ScriptedTransport>();
  direct->answers = {{200, ""}, {200, ""}};
  HttpClient strict(direct, {"cluster.example.com"});
  ASSERT_TRUE(strict.Do(request("GET", "https://dn1.cluster.example.com/x")));
  ASSERT_TRUE(strict.Do(request("GET", "http://cluster.example.com/x")));
  EXPECT_FALSE(direct->sent[0].header.Has("Authorization"));
  EXPECT_FALSE(direct->sent[1].header.Has("Authorization"));
}

TEST(HttpClientScopeTest, RefusesWhatIsNoHTTPURL) {
  HttpClient client(std::make_shared<ScriptedTransport>());
  auto ftp = client.Do(request("GET", "ftp://h/x"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().Text(), "Get \"ftp://h/x\": unsupported protocol scheme \"ftp\"");
  HttpRequest empty;
  auto none = client.Do(empty);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "Get \"\": unsupported protocol scheme \"\"");
}

TEST(HttpClientScopeTest, RedirectsMustStayOnHTTPS) {
  struct {
    int status;
    std::string location, refused;
  } cases[] = {
      {301, "http://cluster.example.com/plain",
       "http://cluster.example.com/plain"},
      {302, "http://cluster.example.com:443/x", "http://cluster.example.com:443/x"},
      {303, "HTTP://Cluster.example.com/x", "http://Cluster.example.com/x"},
      {307, "http://bob:pw@cluster.example.com/x",
       "http://bob:xxxxx@cluster.example.com/x"},
      {308, "ftp://cluster.example.com/x", "ftp://cluster.example.com/x"},
      {307, "//cluster.example.com/x", ""},  // keeps the scheme: followed
      {302, "/elsewhere", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto script = std::make_shared<ScriptedTransport>();
    script->answers = {{c.status, c.location}, {200, ""}};
    HttpClient client(script, {"cluster.example.com"});
    HttpRequest r = request("POST", "https://cluster.example.com/start");
    r.body = BytesBody("password=s3cret");
    auto resp = client.Do(r);
    if (c.refused.empty()) {
      ASSERT_TRUE(resp) << resp.error().Text();
      EXPECT_EQ(script->sent.size(), 2u);
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().Text(),
              "Post \"" + c.refused +
                  "\": refused to follow a redirect that leaves https");
    EXPECT_EQ(script->sent.size(), 1u);
  }
}

TEST(HttpClientScopeTest, URLCredentialsGoOnlyWhereHeadersMay) {
  struct {
    std::string url;
    std::optional<std::string> sent;  // the Authorization header sent
  } cases[] = {
      {"https://bob:s%40cret@cluster.example.com/x",
       BasicAuthValue("bob", "s@cret")},
      {"https://bob@cluster.example.com/x", BasicAuthValue("bob", "")},
      {"http://bob:s3cret@cluster.example.com/x", std::nullopt},
      {"https://bob:s3cret@elsewhere.example.com/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto script = std::make_shared<ScriptedTransport>();
    script->answers = {{200, ""}};
    HttpClient client(script, {"cluster.example.com"});
    HttpRequest r;
    r.url = *util::Parse(c.url);
    ASSERT_TRUE(client.Do(r));
    const Header& sent = script->sent.at(0).header;
    if (c.sent) {
      EXPECT_EQ(sent.Get("Authorization"), *c.sent);
    } else {
      EXPECT_FALSE(sent.Has("Authorization"));
    }
  }
  // A header set by the caller wins over the URL's.
  auto script = std::make_shared<ScriptedTransport>();
  script->answers = {{200, ""}};
  HttpClient client(script, {"cluster.example.com"});
  ASSERT_TRUE(client.Do(request("GET", "https://eve:x@cluster.example.com/")));
  EXPECT_EQ(script->sent.at(0).header.Get("Authorization"),
            BasicAuthValue("bob", "s3cret"));
}

}  // namespace
}  // namespace mc::frame
