// Commands that change the cluster against a gateway that keeps connections
// alive and drops one, without a word, once it has read the change: the
// change reaches it once, and the failure says it may have been carried
// out.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "frame/http/transport.h"
#include "testing/plugin_home.h"
#include "testing/raw_tls_server.h"
#include "util/url.h"

namespace mc::commands {
namespace {

using mc::testing::RawReply;
using mc::testing::RawTLSServer;
using mc::testing::ReceivedRequest;

constexpr char kWebHDFS[] = "/gateway/default/webhdfs/v1";

std::string op(const ReceivedRequest& r) {
  for (const auto& [k, v] : util::ParseQuery(r.raw_query)) {
    if (k == "op") return v.at(0);
  }
  return "";
}

// Just enough of Ambari, WebHDFS and Livy on one port for the commands to
// reach their change; requests of `drop` are dropped once read.
RawReply gateway(const ReceivedRequest& r, const std::string& drop,
                 const std::string& url) {
  if (r.method == drop) return RawReply::Drop();
  if (r.path == "/api/v1/clusters") {
    return RawReply::HTTP(200, R"({"items":[{"Clusters":{"cluster_name":"c1"}}]})");
  }
  if (r.path == "/api/v1/clusters/c1/configurations/service_config_versions") {
    return RawReply::HTTP(200, R"({"items":[{"configurations":[{"type":"core-site",
        "properties":{"fs.defaultFS":"hdfs://nn:8020"}}]}]})");
  }
  if (r.path.starts_with("/dn/")) {
    return RawReply::HTTP(201, "", "",
                          "Location: " + url + r.path.substr(3) + "\r\n");
  }
  const std::string o = op(r);
  if (o == "GETHOMEDIRECTORY") return RawReply::HTTP(200, R"({"Path":"/user/alice"})");
  if (o == "MKDIRS") return RawReply::HTTP(200, R"({"boolean":true})");
  if (o == "CREATE") {
    return RawReply::HTTP(307, "", "",
                          "Location: " + url + "/dn" + r.path + "?op=CREATE\r\n");
  }
  return RawReply::HTTP(400, "unexpected " + r.method + " " + r.Target(),
                        "text/plain");
}

TEST(SentOnceTest, AChangeWhoseConnectionDiesIsNotSentAgain) {
  mc::testing::PluginHome home;
  const std::string local = home.path() + "/job.py";
  std::ofstream(local) << "print(1)\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string method;  // the change, dropped once read
    std::string lead;    // the failure's text before the cause
    std::string cause;   // how the cause begins
    std::string hint;    // what follows the cause's words
  } cases[] = {
      {{"file-system", "mkdir", "made"}, "", "PUT",
       "Cannot create HDFS directory '/user/alice/made': ", "Put \"", ""},
      {{"file-system", "mv", "a", "b"}, "", "PUT",
       "Cannot rename '/user/alice/a' to '/user/alice/b' : ", "Put \"", ""},
      {{"file-system", "put", local, "job.py"}, "", "PUT",
       "Cannot write HDFS file '", "", ""},
      {{"file-system", "rm", "old"}, "y\n", "DELETE",
       "Cannot delete HDFS file/directory '/user/alice/old': ", "Delete \"",
       ""},
      {{"spark-submit", "--upload", "--asynchronous", local}, "", "POST",
       "Server call failed. Message: '", "Post \"",
       "; look for the job with qln mc spark-job-statuses before submitting "
       "it again'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string url;
    RawTLSServer server([&c, &url](const ReceivedRequest& r) {
      return gateway(r, c.method, url);
    });
    url = server.URL();
    home.SetStore(nlohmann::json{{"endpoint", "https://127.0.0.1"},
                                 {"knoxPort", server.port()},
                                 {"ambariPort", server.port()}}
                      .dump());
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--user", "alice", "--password", "pw"});
    auto r = home.Run(args, c.input,
                      {{"SSL_CERT_FILE", mc::testing::SharedTestCA().ca_file()},
                       {"MC_RETRIES", "0"}});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(server.Count(c.method), 1u);
    EXPECT_GT(server.Requests().size(), 1u);  // the change came after others
    const size_t at = r.out.find("FAILED\n" + c.lead + c.cause);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t words =
        r.out.find(std::string("; ") + frame::kMayHaveBeenCarriedOut + c.hint +
                   "\n");
    EXPECT_NE(words, std::string::npos) << r.out;
    EXPECT_GT(words, at);
  }
}

}  // namespace
}  // namespace mc::commands
