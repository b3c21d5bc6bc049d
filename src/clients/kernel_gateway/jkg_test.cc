#include "clients/kernel_gateway/jkg.h"

#include <gtest/gtest.h>

#include <deque>

#include "frame/terminal/color.h"
#include "testing/fake_server.h"

namespace mc::clients {
namespace {

using kernel_gateway::KernelChannel;
using testing::Answer;
using testing::FakeServer;

constexpr char kKernels[] = "/gateway/default/jkg/api/kernels";
constexpr char kId[] = "60313c3d-224a-4f0b-9278-7e19aee2730d";

// A channel that answers the request with scripted texts, "{ID}" standing
// for the request's message id; after them every read times out.
class ScriptedChannel : public KernelChannel {
 public:
  struct Log {
    std::vector<std::string> sent;
    int reads = 0;
  };
  ScriptedChannel(std::vector<std::string> frames, std::shared_ptr<Log> log,
                  bool write_fails)
      : frames_(frames.begin(), frames.end()),
        log_(std::move(log)),
        write_fails_(write_fails) {}

  Error WriteText(const std::string& text) override {
    if (write_fails_) return Error::Failed("broken pipe");
    log_->sent.push_back(text);
    id_ = nlohmann::json::parse(text)["header"]["msg_id"].get<std::string>();
    return Error();
  }
  Result<std::string> Read(std::chrono::steady_clock::time_point) override {
    ++log_->reads;
    if (frames_.empty()) return Error::Failed("read tcp: i/o timeout");
    std::string f = frames_.front();
    frames_.pop_front();
    for (size_t at; (at = f.find("{ID}")) != std::string::npos;) {
      f.replace(at, 4, id_);
    }
    return f;
  }

 private:
  std::deque<std::string> frames_;
  std::shared_ptr<Log> log_;
  bool write_fails_;
  std::string id_;
};

class JKGTest : public ::testing::Test {
 protected:
  void SetUp() override { frame::SetColorsForTesting(false); }

  JKG Client(JKGOptions options = {}) {
    if (!options.dial) {
      options.dial = [this](const util::URL& url, const std::string& auth)
          -> Result<std::unique_ptr<KernelChannel>> {
        dialed_url_ = url.String();
        dialed_auth_ = auth;
        if (!dial_error_.empty()) return Error::Failed(dial_error_);
        return std::unique_ptr<KernelChannel>(std::make_unique<ScriptedChannel>(
            frames_, channel_log_, write_fails_));
      };
    }
    return JKG({host_}, rest_, std::move(options));
  }

  FakeServer server_;
  std::string host_ = server_.URL();
  frame::Client rest_ =
      testing::WithCredentials(testing::NewTestClient(), {"alice", "s3cret"});
  std::vector<std::string> frames_;
  std::shared_ptr<ScriptedChannel::Log> channel_log_ =
      std::make_shared<ScriptedChannel::Log>();
  bool write_fails_ = false;
  std::string dial_error_;
  std::string dialed_url_;
  std::string dialed_auth_;
};

// The outcome of every REST operation for one answer.
std::string outcome(const JKG& jkg, const std::string& op) {
  auto text = [](const auto& result) {
    return result ? std::string("ok") : result.error().Text();
  };
  if (op == "specs") return text(jkg.KernelSpecs());
  if (op == "list") return text(jkg.KernelList());
  if (op == "restart") return text(jkg.RestartKernel(kId));
  if (op == "create") return text(jkg.CreateKernel("python3"));
  Error e = op == "interrupt" ? jkg.InterruptKernel(kId) : jkg.DeleteKernel(kId);
  return e ? e.Text() : "ok";
}

std::string pathOf(const std::string& op) {
  std::string id = std::string(kKernels) + "/" + kId;
  if (op == "specs") return "/gateway/default/jkg/api/kernelspecs";
  if (op == "list" || op == "create") return kKernels;
  if (op == "restart") return id + "/restart";
  if (op == "interrupt") return id + "/interrupt";
  return id;
}

TEST_F(JKGTest, StatusTablesComeBeforeTheGatewayMessageWhichComesBeforeTheError) {
  const std::string gw = R"({"reason": "Not Found", "message": "gateway says x"})";
  const std::string traceback = R"({"message": "Exception restarting kernel", "traceback": ""})";
  const std::string bad_creds =
      "Server call failed. Credentials provided are not correct.";
  const std::string bad_port =
      "Server call failed. Please check to see if port number is correct.";
  const std::string missing =
      std::string("Server call failed. Kernel ") + kId + " does not exist.";
  auto resp = [](int code, const std::string& body) {
    return "Error response from server. Status code: " + std::to_string(code) +
           "; message: " + body;
  };
  struct Case {
    std::string op;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      // 401 from the gateway in front: an empty body.
      {"specs", 401, "", bad_creds},
      {"list", 401, "", bad_creds},
      {"restart", 401, "", bad_creds},
      {"interrupt", 401, "", bad_creds},
      {"delete", 401, "", bad_creds},
      {"create", 401, "", bad_creds},
      {"specs", 404, gw, bad_port},
      {"list", 404, gw, bad_port},
      {"create", 404, gw, bad_port},
      {"restart", 404, gw, missing},
      {"interrupt", 404, gw, missing},
      {"delete", 404, gw, missing},
      {"list", 403, R"({"reason": "Forbidden", "message": "Forbidden"})",
       "Server call failed. Server is configured to not allow access. This "
       "method is not accessible when KernelGatewayApp.list_kernels is False."},
      {"create", 403, R"({"reason": "Forbidden", "message": "Resource Limit"})",
       "Server call failed. The maximum number of kernels have been created."},
      {"restart", 500, traceback,
       std::string("Server call failed. Unable to restart kernel ") + kId + "."},
      {"create", 500, R"({"message": "Unhandled error", "reason": null})",
       "Server call failed. Please check the kernel specification name."},
      // No table row: the gateway's message where the operation reads one...
      {"interrupt", 500, R"({"message": "x", "reason": "y"})",
       "Server call failed: 'x'"},
      {"list", 500, R"({"message": "x"})", "Server call failed: 'x'"},
      {"create", 409, R"({"message": "x"})", "Server call failed: 'x'"},
      // ... else the client's error.
      {"specs", 500, R"({"message": "x"})",
       "Error retrieving kernel information " + resp(500, R"({"message": "x"})")},
      {"delete", 502, "<html>Bad Gateway</html>",
       std::string("Error deleting kernel ") + kId + ": " +
           resp(502, "<html>Bad Gateway</html>")},
      {"list", 500, R"({"message": ""})",
       "Error retrieving kernel list " + resp(500, R"({"message": ""})")},
      {"restart", 502, "",
       std::string("Error restarting kernel ") + kId + ": " + resp(502, "")},
      {"interrupt", 403, "nope",
       std::string("Error interrupting kernel ") + kId + ": " + resp(403, "nope")},
      {"create", 502, "x",
       "Error creating kernel spec python3: " + resp(502, "x")},
      // A success that does not decode.
      {"specs", 200, "", "Error retrieving kernel information empty response body"},
      {"list", 200, "[]", "ok"},
      {"interrupt", 204, "", "ok"},
      {"delete", 204, "", "ok"},
  };
  JKG jkg = Client();
  for (const Case& c : cases) {
    server_.On("*", pathOf(c.op), Answer::JSON(c.status, c.body));
    EXPECT_EQ(outcome(jkg, c.op), c.want) << c.op << " " << c.status;
  }
}

TEST_F(JKGTest, RequestsCarryTheCredentialsAndTheCreationBody) {
  server_.RequireBasicAuth("alice", "s3cret");
  server_.On("POST", kKernels,
             Answer::JSON(201, R"({"id": "a3c1", "name": "python3",
                                  "execution_state": "starting"})"));
  server_.On("POST", std::string(kKernels) + "/a3c1/restart",
             Answer::JSON(200, R"({"id": "a3c1", "name": "python3"})"));
  JKG jkg = Client();
  auto created = jkg.CreateKernel("python3");
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(created->Id, "a3c1");
  auto restarted = jkg.RestartKernel("a3c1");
  ASSERT_TRUE(restarted) << restarted.error().Text();
  EXPECT_EQ(restarted->Name, "python3");

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"id":"","name":"python3"})");
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[1].body, "");
}

TEST_F(JKGTest, AnIdentifierCannotReachAnotherPath) {
  JKG jkg = Client();
  EXPECT_TRUE(jkg.DeleteKernel("../../livy/v1/batches/7"));
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path,
            std::string(kKernels) + "/..%2F..%2Flivy%2Fv1%2Fbatches%2F7");
}

TEST_F(JKGTest, DetailsSkipEverythingButTheReplyToOurRequest) {
  server_.On("GET", std::string(kKernels) + "/" + kId, Answer::JSON(200, "{}"));
  frames_ = {
      // Status of a request the server sent itself.
      R"({"msg_type":"status","parent_header":{"msg_id":"srv_7_0"},"content":{"execution_state":"busy"}})",
      R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"srv_7_0"},"content":{"banner":"theirs"}})",
      "not json at all",
      R"({"msg_type":"status","parent_header":{"msg_id":"{ID}"},"content":{"execution_state":"idle"}})",
      R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"{ID}"},)"
      R"("content":{"banner":"ours","language_info":{"name":"python","codemirror_mode":"python"}}})",
      R"({"msg_type":"status","parent_header":{"msg_id":"{ID}"}})",
  };
  JKG jkg = Client();
  auto reply = jkg.KernelInstanceDetails(kId);
  ASSERT_TRUE(reply) << reply.error().Text();
  EXPECT_EQ(reply->Content.Banner, "ours");
  EXPECT_EQ(reply->Content.LanguageInfo.Name, "python");
  EXPECT_EQ(channel_log_->reads, 5);
  EXPECT_EQ(dialed_url_, "wss://127.0.0.1:" + std::to_string(server_.port()) +
                             "/gateway/default/jkgws/api/kernels/" + kId +
                             "/channels");
  EXPECT_EQ(dialed_auth_, "Basic YWxpY2U6czNjcmV0");
  ASSERT_EQ(channel_log_->sent.size(), 1u);
  auto sent = nlohmann::json::parse(channel_log_->sent[0]);
  EXPECT_EQ(sent["header"]["msg_type"], "kernel_info_request");
  EXPECT_EQ(sent["header"]["username"], "alice");
  EXPECT_EQ(sent["channel"], "shell");
  EXPECT_EQ(server_.Requests().at(0).Header("Authorization"),
            "Basic YWxpY2U6czNjcmV0");
}

TEST_F(JKGTest, DetailsFailuresAndTheirTexts) {
  const std::string check = std::string(kKernels) + "/" + kId;
  const std::string none = "Unable to obtain details about the kernel instance";
  struct Case {
    const char* name;
    int check_status;
    std::vector<std::string> frames;
    std::string dial_error;
    bool write_fails;
    std::string want;
    bool dials;
  } cases[] = {
      {"missing kernel", 404, {}, "", false,
       std::string("Kernel ") + kId + " does not exist", false},
      {"a 401 check goes on to the channel", 401, {}, "websocket: bad handshake (401 Unauthorized)",
       false,
       "An error occurred while making a web socket connection: websocket: "
       "bad handshake (401 Unauthorized)",
       true},
      {"a failing check goes on", 500, {}, "", false, none, true},
      {"nothing but other messages", 200,
       {R"({"msg_type":"status","parent_header":{"msg_id":"{ID}"}})"}, "", false,
       none, true},
      {"the reply to someone else", 200,
       {R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"other"}})"},
       "", false, none, true},
      {"write failure", 200, {}, "", true,
       "Unable to write message to web socket: broken pipe", true},
  };
  for (const Case& c : cases) {
    server_.On("GET", check, Answer::JSON(c.check_status, "{}"));
    frames_ = c.frames;
    dial_error_ = c.dial_error;
    write_fails_ = c.write_fails;
    dialed_url_.clear();
    auto reply = Client().KernelInstanceDetails(kId);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().Text(), c.want) << c.name;
    EXPECT_EQ(!dialed_url_.empty(), c.dials) << c.name;
  }
}

TEST_F(JKGTest, AFailedMessageIdIsReturnedUnchanged) {
  server_.On("GET", std::string(kKernels) + "/" + kId, Answer::JSON(200, "{}"));
  JKGOptions options;
  options.new_id = [] { return Result<std::string>(Error::Failed("no entropy")); };
  JKG jkg = JKG({host_}, rest_, [&] {
    JKGOptions o = std::move(options);
    o.dial = [](const util::URL&, const std::string&)
        -> Result<std::unique_ptr<KernelChannel>> {
      return std::unique_ptr<KernelChannel>(std::make_unique<ScriptedChannel>(
          std::vector<std::string>{}, std::make_shared<ScriptedChannel::Log>(),
          false));
    };
    return o;
  }());
  auto reply = jkg.KernelInstanceDetails(kId);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Text(), "no entropy");
}

// Where the run's client would drop the credentials, the channel is
// opened without them too.
TEST_F(JKGTest, TheChannelCarriesCredentialsOnlyWhereTheRestCallsMay) {
  server_.On("GET", std::string(kKernels) + "/" + kId, Answer::JSON(200, "{}"));
  rest_ = testing::WithCredentials(
      testing::NewTestClient(frame::CredentialScope{"gateway.example.com"}),
      {"alice", "s3cret"});
  (void)Client().KernelInstanceDetails(kId);
  EXPECT_FALSE(dialed_url_.empty());
  EXPECT_EQ(dialed_auth_, "");
  EXPECT_EQ(server_.Requests().at(0).Header("Authorization"), "");
}

TEST_F(JKGTest, CredentialsNeverGoToAChannelWithoutTLS) {
  host_ = "http://127.0.0.1:" + std::to_string(server_.port());
  auto reply = Client().KernelInstanceDetails(kId);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(dialed_url_.empty());
  EXPECT_TRUE(reply.error().Text().starts_with(
      "An error occurred while making a web socket connection: "))
      << reply.error().Text();
}

}  // namespace
}  // namespace mc::clients
