/*
 * Sends real requests through a TraceLoggingTransport to a FakeServer and checks both sides of the
 * bargain: the server and the caller receive everything unchanged, while the trace messages hide
 * the secrets. The fixture makes a CapturePrinter the logger before each test, and the transport
 * finds it through Logger(). Messages come in the order request, then response, with a notice
 * between them for a multipart form. A long response's message is complete once its body has been
 * read to the end or dropped, so tests drain the body before looking at it.
 */
#include "frame/http/trace_logging_transport.h"

#include <gtest/gtest.h>

#include <mutex>

#include "frame/http/credentials.h"
#include "frame/http/header.h"
#include "frame/rest/request.h"
#include "frame/terminal/color.h"
#include "frame/trace/logger.h"
#include "frame/trace/sanitize.h"
#include "testing/fake_server.h"

namespace mc::frame {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;

// Collects the trace messages.
class CapturePrinter : public Printer {
 public:
  void Write(const std::string& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    messages_.push_back(message);
  }
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(mu_);
    // The copy is made under the lock and does not grow with later writes, so a test that sends
    // again has to call messages() again.
    return messages_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> messages_;
};

// A clock that moves on by a fixed step on every reading.
TraceLoggingTransport::Clock steppingClock(std::chrono::microseconds step) {
  // The time sits behind a shared_ptr because the lambda is not mutable and a std::function may be
  // copied; copies of the clock then step the same time.
  auto t = std::make_shared<std::chrono::system_clock::time_point>(
      std::chrono::system_clock::from_time_t(1700000000));
  return [t, step] {
    // RoundTrip reads the clock once for the request and once for the response, so the elapsed
    // time is exactly one step, however long the exchange really takes.
    auto now = *t;
    *t += step;
    return now;
  };
}

class TraceLoggingTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without colours the labels are plain text, which the tests compare literally.
    SetColorsForTesting(false);
    SetLogger(printer_);
  }
  void TearDown() override { SetLogger(NewLogger("")); }

  // GoogleTest builds a new fixture for each test, so the list of messages starts empty.
  std::shared_ptr<CapturePrinter> printer_ = std::make_shared<CapturePrinter>();
  FakeServer server_;
};

TEST_F(TraceLoggingTransportTest, DumpsBothSidesSanitisedAndPassesThemOn) {
  server_.On("POST", "/gateway/default/livy/v1/batches",
             Answer::JSON(201, R"({"id":7,"token":"abc"})"));
  TraceLoggingTransport transport(mc::testing::NewTestTransport(),
                                  steppingClock(std::chrono::milliseconds(1400)));
  Request req = PostRequest(server_.URL() + "/gateway/default/livy/v1/batches");
  req.Set("Authorization", Credentials("bob", "s3cret").authorization());
  req.Set("Content-Type", "application/json").Body(R"({"file":"x.jar"})");
  auto built = req.Build();
  ASSERT_TRUE(built);
  auto resp = transport.RoundTrip(*built);
  ASSERT_TRUE(resp);
  EXPECT_EQ(*ReadAll(*resp->body), R"({"id":7,"token":"abc"})");
  EXPECT_EQ(server_.Requests().at(0).body, R"({"file":"x.jar"})");

  auto m = printer_->messages();
  // Fatal on a mismatch, because m[0] and m[1] are indexed below.
  ASSERT_EQ(m.size(), 2u);
  std::string host = "127.0.0.1:" + std::to_string(server_.port());
  // The whole text is compared, so header order and line ends count. The hidden Authorization line
  // ends in a bare LF because its CR went with the value; the last LF comes from the transport's
  // format, not from the body.
  EXPECT_EQ(m[0], "\nREQUEST: [" + FormatRFC3339(std::chrono::system_clock::from_time_t(1700000000)) +
                      "]\nPOST /gateway/default/livy/v1/batches HTTP/1.1\r\n"
                      "Host: " + host + "\r\n"
                      "Authorization: [PRIVATE DATA HIDDEN]\n"
                      "Content-Type: application/json\r\n\r\n"
                      "{\"file\":\"x.jar\"}\n");
  EXPECT_TRUE(m[1].starts_with("\nRESPONSE: [")) << m[1];
  EXPECT_NE(m[1].find("] Elapsed: 1400ms\nHTTP/1.1 201 Created\r\n"),
            std::string::npos)
      << m[1];
  // The token is hidden here although the caller got "abc" above; the id beside it stays readable.
  EXPECT_NE(m[1].find("\r\n\r\n{\"id\":7,\"token\":\"[PRIVATE DATA HIDDEN]\"}\n"),
            std::string::npos)
      << m[1];
  for (const auto& msg : m) {
    EXPECT_EQ(msg.find("s3cret"), std::string::npos);
    EXPECT_EQ(msg.find(BasicAuthValue("bob", "s3cret")), std::string::npos);
  }
}

TEST_F(TraceLoggingTransportTest, ElapsedIsRoundedToWholeMilliseconds) {
  // One step of 400 microseconds is 0.4 ms, which %.0f writes as 0.
  TraceLoggingTransport fast(mc::testing::NewTestTransport(),
                             steppingClock(std::chrono::microseconds(400)));
  ASSERT_TRUE(fast.RoundTrip(*GetRequest(server_.URL() + "/").Build()));
  auto m = printer_->messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NE(m[1].find(" Elapsed: 0ms\n"), std::string::npos) << m[1];
}

TEST_F(TraceLoggingTransportTest, MultipartBodiesAreHidden) {
  TraceLoggingTransport transport(mc::testing::NewTestTransport());
  Request req = PostRequest(server_.URL() + "/upload");
  req.File("file", {"a.txt", std::make_shared<StringReader>("secret-content"), ""});
  auto built = req.Build();
  ASSERT_TRUE(built);
  ASSERT_TRUE(transport.RoundTrip(*built));
  auto m = printer_->messages();
  // The notice is a message of its own, written after the request's head, so the response moves to
  // index 2.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].find("secret-content"), std::string::npos);
  EXPECT_NE(m[0].find("Content-Type: multipart/form-data; boundary="),
            std::string::npos);
  EXPECT_EQ(m[1], "[MULTIPART/FORM-DATA CONTENT HIDDEN]");
  EXPECT_TRUE(m[2].starts_with("\nRESPONSE: ["));
  // The body itself still went out whole.
  EXPECT_NE(server_.Requests().at(0).body.find("secret-content"),
            std::string::npos);
}

TEST_F(TraceLoggingTransportTest, StreamedBodiesAreShownAndStillSent) {
  TraceLoggingTransport transport(mc::testing::NewTestTransport());
  HttpRequest r = *PutRequest(server_.URL() + "/up").Build();
  // These 11 bytes end within the read-ahead, so the transport swaps the stream for a body in
  // memory and dumps it in one go.
  r.body = std::shared_ptr<Reader>(std::make_shared<StringReader>("line1\nline2"));
  ASSERT_TRUE(transport.RoundTrip(r));
  EXPECT_EQ(server_.Requests().at(0).body, "line1\nline2");
  EXPECT_NE(printer_->messages().at(0).find("\r\n\r\nline1\nline2\n"),
            std::string::npos);
}

// Past 1 MiB a body is traced as it passes, in one message that reads as
// the whole dump would, secrets hidden also where they straddle a piece.
TEST_F(TraceLoggingTransportTest, LongBodiesAreTracedInPiecesAndStillWhole) {
  std::string body;
  // Passes the 1 MiB read-ahead limit well over. The padding grows with i % 997, so line lengths
  // differ and the tokens fall at shifting offsets within the pieces read.
  for (int i = 0; body.size() < (3u << 20); ++i) {
    body += "{\"n\":" + std::to_string(i) + ",\"token\":\"SECRET" +
            std::to_string(i) + "\"}\n" + std::string(static_cast<size_t>(i % 997), '.');
  }
  // No newline follows this secret: the sanitiser learns that the value is over only when the
  // reader's End() finishes the stream.
  body += "password=SECRET-AT-THE-END";
  server_.On("GET", "/big", Answer::Text(200, body));
  server_.On("PUT", "/up", Answer::JSON(200, "{}"));
  TraceLoggingTransport transport(mc::testing::NewTestTransport());

  auto resp = transport.RoundTrip(*GetRequest(server_.URL() + "/big").Build());
  ASSERT_TRUE(resp);
  // Reading to the end matters for the trace too: the read that returns 0 bytes closes the
  // message.
  EXPECT_EQ(*ReadAll(*resp->body), body);
  resp->body.reset();  // the message ends with the body at the latest
  auto m = printer_->messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[1].starts_with("\nRESPONSE: [")) << m[1].substr(0, 100);
  EXPECT_TRUE(m[1].ends_with("\r\n\r\n" + Sanitize(body) + "\n"));
  EXPECT_EQ(m[1].find("SECRET"), std::string::npos);

  HttpRequest put = *PutRequest(server_.URL() + "/up").Build();
  // A stream this long is traced while the wrapped transport sends it, not before.
  put.body = std::shared_ptr<Reader>(std::make_shared<StringReader>(body));
  ASSERT_TRUE(transport.RoundTrip(put));
  EXPECT_EQ(server_.Requests().back().body, body);
  m = printer_->messages();
  // Two messages are from the GET. The PUT's request comes before its response because RoundTrip
  // calls End() on the request body before it logs the answer.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_TRUE(m[2].starts_with("\nREQUEST: [")) << m[2].substr(0, 100);
  EXPECT_NE(m[2].find("PUT /up HTTP/1.1\r\n"), std::string::npos);
  EXPECT_TRUE(m[2].ends_with("\r\n\r\n" + Sanitize(body) + "\n"));
  EXPECT_TRUE(m[3].starts_with("\nRESPONSE: [")) << m[3];
}

TEST_F(TraceLoggingTransportTest, FailuresAreNotTracedOrReportedAsDumpErrors) {
  Answer cut = Answer::Text(200, std::string(10000, 'x'));
  // The answer breaks off after 100 of its 10000 body bytes.
  cut.drop_after = 100;
  server_.On("GET", "/cut", cut);
  TraceLoggingTransport transport(mc::testing::NewTestTransport());
  auto resp = transport.RoundTrip(*GetRequest(server_.URL() + "/cut").Build());
  // The header did arrive, so RoundTrip succeeds and the failure comes out of the body instead.
  ASSERT_TRUE(resp);
  // The caller still gets what arrived, then the failure.
  Drained d = Drain(*resp->body);
  EXPECT_EQ(d.bytes, std::string(100, 'x'));
  EXPECT_TRUE(d.error);
  auto m = printer_->messages();
  // The error message stands in place of the response dump, not beside it.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[1].starts_with("An error occurred while dumping response:\n"))
      << m[1];

  std::string gone_url;
  {
    // The server ends with this block, which leaves a URL that nothing answers.
    FakeServer gone;
    gone_url = gone.URL();
  }
  EXPECT_FALSE(transport.RoundTrip(*GetRequest(gone_url + "/").Build()));
  EXPECT_EQ(printer_->messages().size(), 3u);  // the request only
}

// A gateway that echoes the credentials it was sent, in a body or a
// header, where no rule looks: every form of the value the run sent is
// hidden, in a short body and in one traced piece by piece.
TEST_F(TraceLoggingTransportTest, EchoedCredentialsAreHiddenInEveryForm) {
  const Credentials credentials("carol", "echo-pw-10");
  const std::string value = credentials.authorization();
  // "carol:echo-pw-10" is 16 bytes, one more than a multiple of 3, so its base64 form ends in two
  // padding signs. The substr calls below rely on this and on the 6 characters of "Basic ".
  ASSERT_TRUE(value.starts_with("Basic ") && value.ends_with("=="));
  const std::string token = value.substr(6);
  const std::string unpadded = token.substr(0, token.size() - 2);
  // Three forms of the credentials: the whole header value, the token alone, and the token with
  // its padding as JSON escapes. The last does not contain the padded token, so it is hidden only
  // because the transport also registers the 22 characters without padding.
  const std::string echoes =
      "{\"message\":\"refused: " + value + "\", \"seen\": \"" + token +
      "\", \"escaped\": \"" + unpadded + "\\u003d\\u003d\"}";
  server_.On("GET", "/short", [&](const mc::testing::ReceivedRequest&) {
    return Answer::JSON(401, echoes).WithHeader("X-Echo", value);
  });
  // The 2 MiB in front put the echoes beyond the read-ahead, so they pass through the piecewise
  // trace.
  const std::string long_body =
      std::string(2u << 20, '.') + echoes + std::string(2u << 20, '.');
  server_.On("GET", "/long",
             Answer::Text(500, long_body).WithHeader("X-Echo", value));
  TraceLoggingTransport transport(mc::testing::NewTestTransport());
  for (const char* path : {"/short", "/long"}) {
    SCOPED_TRACE(path);
    Request req = GetRequest(server_.URL() + path);
    req.Set("Authorization", value);
    auto resp = transport.RoundTrip(*req.Build());
    ASSERT_TRUE(resp);
    // The caller still gets what the gateway said.
    EXPECT_NE(ReadAll(*resp->body)->find(echoes), std::string::npos);
    // Hiding applies to the trace alone; the header handed to the caller keeps its value.
    EXPECT_EQ(resp->header.Get("X-Echo"), value);
  }
  auto m = printer_->messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_NE(m[1].find("X-Echo: [PRIVATE DATA HIDDEN]"), std::string::npos)
      << m[1];
  EXPECT_NE(m[1].find("refused: [PRIVATE DATA HIDDEN]"), std::string::npos)
      << m[1];
  // The unpadded token is part of each echoed form, so one search covers them all.
  for (const auto& msg : m) EXPECT_EQ(msg.find(unpadded), std::string::npos);
}

TEST(FormatRFC3339Test, UsesTheLocalOffset) {
  auto t = std::chrono::system_clock::from_time_t(1700000000);
  std::string text = FormatRFC3339(t);
  // The shortest result is 19 characters of date and time plus "Z", which also makes text[19]
  // below valid. The machine's zone is not fixed, so either kind of ending passes.
  ASSERT_GE(text.size(), 20u);
  EXPECT_EQ(text.substr(4, 1), "-");
  EXPECT_EQ(text.substr(10, 1), "T");
  EXPECT_TRUE(text.ends_with("Z") || text[19] == '+' || text[19] == '-') << text;
}

}  // namespace
}  // namespace mc::frame
