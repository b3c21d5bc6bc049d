/*
 * Runs the Ambari client against a fake HTTP server and checks the requests that go out and the
 * texts that come back. The fixture pairs a server that demands basic authentication with a REST
 * client holding the same credentials, and two helpers write the JSON bodies. A test registers an
 * answer for a path, makes the call and compares the outcome. The table tests register a new
 * answer for the same path in each round, so they rely on the latest one being served.
 */
#include "clients/ambari/ambari.h"

#include <gtest/gtest.h>

#include "frame/terminal/color.h"
#include "testing/fake_server.h"

namespace mc::clients {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;

constexpr char kConfigPath[] =
    "/api/v1/clusters/mycluster/configurations/service_config_versions";

// Builds a cluster list. The second cluster is added only when its name is not empty, so
// clusters("c1") lists one. Names are pasted in without JSON escaping and must hold no quotes or
// backslashes.
std::string clusters(const std::string& first_name,
                     const std::string& second_name = "") {
  std::string items = R"({"href":"h","Clusters":{"cluster_name":")" +
                      first_name + R"(","version":"HDP-2.6"}})";
  if (!second_name.empty()) {
    items += R"(,{"Clusters":{"cluster_name":")" + second_name +
             R"(","version":"HDP-3.1"}})";
  }
  return R"({"href":"x","items":[)" + items + "]}";
}

// A configuration answer of one item per list of (type, properties JSON).
std::string configs(
    const std::vector<std::vector<std::pair<std::string, std::string>>>&
        items) {
  std::string out = R"({"items":[)";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += R"({"configurations":[)";
    for (size_t j = 0; j < items[i].size(); ++j) {
      if (j) out += ",";
      // The type is put in quotes here, but the properties are pasted in as ready JSON, so a case
      // can leave out fs.defaultFS or set it to "". One item with one pair (core-site, P) gives
      // {"items":[{"configurations":[{"type":"core-site","properties":P}]}]}.
      out += R"({"type":")" + items[i][j].first + R"(","properties":)" +
             items[i][j].second + "}";
    }
    out += "]}";
  }
  return out + "]}";
}

class AmbariTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With colours off, the expected texts can be written without escape codes.
    frame::SetColorsForTesting(false);
    server_.RequireBasicAuth("alice", "s3cret");
  }
  // Undoes the one test that turns colours on, since the setting is not part of the fixture and
  // would otherwise carry over to later tests.
  void TearDown() override { frame::SetColorsForTesting(false); }

  // The returned client refers to rest_, so it must not outlive the fixture.
  Ambari client() const { return NewAmbari({server_.URL()}, rest_); }

  FakeServer server_;
  frame::Client rest_ = mc::testing::WithCredentials(
      mc::testing::NewTestClient(), {"alice", "s3cret"});
};

TEST_F(AmbariTest, SendsEachQueryAsWrittenWithAmbariHeaders) {
  // Two clusters are listed so that the configuration request shows which one was picked.
  server_.On("GET", "/api/v1/clusters",
             Answer::Text(200, clusters("mycluster", "other")));
  server_.On("GET", kConfigPath,
             Answer::Text(200, configs({{{"core-site",
                                          R"({"fs.defaultFS":"hdfs://nn:8020"})"}}})));
  server_.On("GET", "/api/v1/stacks", Answer::Text(200, R"({"items":[]})"));

  Ambari ambari = client();
  ASSERT_TRUE(ambari.GetDefaultHDFSFileSystemURL());
  ASSERT_TRUE(ambari.GetServiceVersions());

  auto requests = server_.Requests();
  // Two requests come from the file system lookup and one from the service versions, in call
  // order, which is what the indexes below rely on.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Target(), "/api/v1/clusters");
  // Only the first cluster is asked about; Ambari's predicate syntax goes
  // out unescaped.
  EXPECT_EQ(requests[1].Target(),
            std::string(kConfigPath) + "?is_current=true&service_name.in(HDFS)");
  EXPECT_EQ(requests[2].Target(),
            "/api/v1/stacks?versions/Versions/active=true&fields=versions/"
            "services/StackServices/display_name,versions/services/"
            "StackServices/service_version");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    // A count of one shows that Accept was set once, not added beside another value.
    EXPECT_EQ(r.HeaderCount("Accept"), 1u);
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("X-Requested-By"), "ambari");
    // This header comes from the credentials in rest_; applyHeaders does not set it.
    EXPECT_EQ(r.Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
  }
}

TEST_F(AmbariTest, MapsEveryOutcomeOfACall) {
  // Shared by the answer and the expected text of one case, because a body without a usable
  // message is quoted whole in the error.
  const std::string empty_message = R"({"status": 500, "message": ""})";
  // The 403 and 404 cases carry messages that must not show up in the result, which proves that
  // the status is looked at first. The 200 cases show that a success status is not enough: the
  // body must also decode.
  struct {
    const char* what;
    Answer answer;
    std::string want;  // "" for success
  } cases[] = {
      {"403 with an Ambari message",
       Answer::Text(403, R"({"status": 403, "message": "Full authentication is required to access this resource"})"),
       "Server call failed. Credentials provided are not correct."},
      {"403 without body", Answer::Text(403, ""),
       "Server call failed. Credentials provided are not correct."},
      {"404 with an Ambari message",
       Answer::Text(404, R"({"status": 404, "message": "The requested resource doesn't exist"})"),
       "Server call failed. Please check to see if port number is correct."},
      {"500 with an Ambari message",
       Answer::Text(500, R"({"status": 500, "message": "Internal server error"})"),
       "Server call failed: 'Internal server error'"},
      {"400 with an Ambari message",
       Answer::Text(400, R"({"status": 400, "message": "bad predicate"})"),
       "Server call failed: 'bad predicate'"},
      {"500 with plain text", Answer::Text(500, "boom"),
       "Error retrieving version Error response from server. Status code: "
       "500; message: boom"},
      {"500 with an Ambari record whose message is empty",
       Answer::Text(500, empty_message),
       "Error retrieving version Error response from server. Status code: "
       "500; message: " + empty_message},
      {"502 with an empty body", Answer::Text(502, ""),
       "Error retrieving version Error response from server. Status code: "
       "502; message: "},
      {"200 without body", Answer::Text(200, ""),
       "Error retrieving version empty response body"},
      {"200 with a wrongly typed member",
       Answer::Text(200, R"({"items":{}})"),
       "Error retrieving version json: cannot unmarshal object into field "
       "AmbariClustersResponse.items of type array"},
      {"200 with a record", Answer::Text(200, clusters("c1")), ""},
  };
  for (const auto& c : cases) {
    server_.On("GET", "/api/v1/clusters", c.answer);
    auto r = client().GetClusterInfo();
    // An empty expected text marks the success case, whose record must really have been filled in.
    if (c.want.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().Text();
      EXPECT_EQ(r->Items.at(0).Clusters.ClusterName, "c1");
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Text(), c.want) << c.what;
    }
  }
}

TEST_F(AmbariTest, ServerMessagesAreInTheFailureColour) {
  frame::SetColorsForTesting(true);
  server_.On("GET", "/api/v1/stacks",
             Answer::Text(500, R"({"status": 500, "message": "down"})"));
  auto r = client().GetServiceVersions();
  ASSERT_FALSE(r);
  // Only the server's message is coloured; the prefix and both quotes stay outside the escape
  // codes.
  EXPECT_EQ(r.error().Text(), "Server call failed: '\x1b[1;31mdown\x1b[0m'");
}

TEST_F(AmbariTest, AnUnreachableServerIsAnErrorRetrievingVersion) {
  // The URL is copied out before the inner block ends and destroys the server, which leaves an
  // address with no fake server behind it.
  std::string url;
  {
    FakeServer gone;
    url = gone.URL();
  }
  auto r = NewAmbari({url}, rest_).GetServiceVersions();
  ASSERT_FALSE(r);
  // Only the prefix is compared, because the rest is the transport's own wording.
  EXPECT_TRUE(r.error().Text().starts_with("Error retrieving version "))
      << r.error().Text();
  // sizeof also counts the terminating null: the prefix has 25 characters, so it yields 26, and
  // the text must have at least 27. A bare prefix without a reason fails here.
  EXPECT_GT(r.error().Text().size(), sizeof "Error retrieving version ");
}

TEST_F(AmbariTest, ClusterListFailuresStopBeforeTheConfigurationRequest) {
  struct {
    std::string clusters;
    int status;
    std::string want;
  } cases[] = {
      {R"({"href":"x","items":[ ]})", 200,
       "No cluster items were found, so cluster name cannot be determined. "
       "Unable to proceed."},
      {R"({"items":[{"Clusters":{"version":"HDP-2.6"}}]})", 200,
       "Cluster name was determined to be empty, which indicates an error. "
       "Unable to proceed."},
      {"", 403, "Server call failed. Credentials provided are not correct."},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps the request count below from including earlier rounds.
    FakeServer server;
    server.On("GET", "/api/v1/clusters", Answer::Text(c.status, c.clusters));
    auto r = NewAmbari({server.URL()}, rest_).GetDefaultHDFSFileSystemURL();
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Text(), c.want);
    // One request means that the configuration was never asked for.
    EXPECT_EQ(server.RequestCount(), 1u) << c.want;
  }
}

TEST_F(AmbariTest, TheLastCoreSiteConfigurationDecides) {
  using Item = std::vector<std::pair<std::string, std::string>>;
  // Two different addresses, so that the result tells which configuration was used. In the first
  // case the neighbours of core-site also carry fs.defaultFS, which shows that the type decides
  // and not the presence of the key.
  const std::string nn = R"({"fs.defaultFS":"hdfs://nn:8020"})";
  const std::string other = R"({"fs.defaultFS":"hdfs://other:9000"})";
  struct {
    const char* what;
    std::vector<Item> items;
    std::string want_url;    // on success
    std::string want_error;  // on failure
  } cases[] = {
      {"one core-site among others",
       {{{"hdfs-site", other}, {"core-site", nn}, {"hadoop-env", other}}},
       "hdfs://nn:8020", ""},
      {"a later core-site wins, across items",
       {{{"core-site", other}}, {{"core-site", nn}}}, "hdfs://nn:8020", ""},
      {"the type in any letter case", {{{"CORE-SITE", nn}}},
       "hdfs://nn:8020", ""},
      {"a later core-site without a value wins too",
       {{{"core-site", nn}, {"core-site", R"({"fs.trash.interval":"360"})"}}},
       "", "Unable to obtain HDFS file system URL"},
      {"a later core-site with an empty value",
       {{{"core-site", nn}}, {{"core-site", R"({"fs.defaultFS":""})"}}}, "",
       "Unable to obtain HDFS file system URL"},
      {"no core-site", {{{"hdfs-site", nn}}}, "",
       "Unable to obtain HDFS file system URL"},
      {"no item", {}, "", "Unable to obtain HDFS file system URL"},
      {"a value that is no URL",
       {{{"core-site", R"({"fs.defaultFS":"hdfs://nn:port"})"}}}, "",
       "Error parsing HDFS file system URL parse \"hdfs://nn:port\": invalid "
       "port \":port\" after host"},
  };
  // The cluster list is the same for all cases, so it is registered once; only the configuration
  // answer changes in the loop.
  server_.On("GET", "/api/v1/clusters", Answer::Text(200, clusters("mycluster")));
  for (const auto& c : cases) {
    server_.On("GET", kConfigPath, Answer::Text(200, configs(c.items)));
    auto r = client().GetDefaultHDFSFileSystemURL();
    // A case expects success exactly when its want_error is empty; want_url is then the address to
    // compare.
    if (c.want_error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().Text();
      EXPECT_EQ(r->String(), c.want_url) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().Text(), c.want_error) << c.what;
    }
  }
}

TEST_F(AmbariTest, TheDefaultFileSystemURLKeepsSchemeHostAndPort) {
  server_.On("GET", "/api/v1/clusters", Answer::Text(200, clusters("mycluster")));
  server_.On("GET", kConfigPath,
             Answer::Text(200, configs({{{"core-site",
                                          R"({"fs.defaultFS":"hdfs://namenode:8020"})"}}})));
  auto r = client().GetDefaultHDFSFileSystemURL();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Scheme, "hdfs");
  // Host includes the port, so callers that need the bare name must split it off. Path is empty
  // because nothing follows the port in the configured value.
  EXPECT_EQ(r->Host, "namenode:8020");
  EXPECT_EQ(r->Path, "");
  EXPECT_EQ(r->String(), "hdfs://namenode:8020");
}

// The first request succeeds and the second fails, so this checks that the error of the second
// call is passed on as get worded it. The server's "Cluster not found" is dropped because the 404
// decides first.
TEST_F(AmbariTest, ConfigurationRequestFailuresAreMappedAlike) {
  server_.On("GET", "/api/v1/clusters", Answer::Text(200, clusters("mycluster")));
  server_.On("GET", kConfigPath,
             Answer::Text(404, R"({"status": 404, "message": "Cluster not found"})"));
  auto r = client().GetDefaultHDFSFileSystemURL();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Server call failed. Please check to see if port number is correct.");
}

}  // namespace
}  // namespace mc::clients
