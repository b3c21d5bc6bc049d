/*
 * Runs the REST client against an in-process fake server and checks both directions: the headers
 * and body that go out, and how an answer turns into a filled record, an error record or an error.
 * A test registers its answers with On, builds a Request, passes it to Do with a target for
 * success and one for failure, and then inspects the DoResult and the targets. The records at the
 * top serve as those targets. The credentials test swaps the server for a transport that records
 * requests, so it can use https URLs and foreign hosts without a network.
 */
#include "frame/rest/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "testing/fake_server.h"

namespace mc::frame {
namespace {

using mc::testing::Answer;
using mc::testing::FakeServer;
using mc::testing::NewTestClient;
using ::testing::ElementsAre;

struct MessageRecord {
  std::string Message;
};
// The field argument names the enclosing place in type mismatch messages and stays empty for a
// top-level value. The key is written "Message", while the bodies below spell it "message" and
// "MESSAGE"; both have to fill it.
Error DecodeJSON(const nlohmann::json& v, MessageRecord* r,
                 std::string_view field = {}) {
  return ObjectDecoder(v, "MessageRecord", field)
      .Field("Message", &r->Message)
      .Finish();
}

struct Batch {
  int64_t Id = 0;
  std::string State;
};
// Works on a value that is already parsed, unlike Listing below. Members it does not name, such as
// "x" in the /batch answer, are no error.
Error DecodeJSON(const nlohmann::json& v, Batch* r, std::string_view field = {}) {
  return ObjectDecoder(v, "Batch", field)
      .Field("id", &r->Id)
      .Field("state", &r->State)
      .Finish();
}

// A described record: read as the answer arrives.
struct Listing {
  int64_t Total = 0;
  std::vector<Batch> Items;
};
// A template over the decoder, so the description names the members once and leaves the reading to
// D. Its items are Batch records, which offer only DecodeJSON, so a described record holding plain
// ones is covered too.
template <class D>
Error DescribeJSON(D& d, Listing* r) {
  return d.Object("Listing").Field("total", &r->Total).Field("items", &r->Items).Finish();
}

// The predicate decides whether a decoded record counts as the server's error. {"msg":"boom"}
// decodes without trouble but leaves Message empty, so Do still has to return the status error
// instead of success.
ErrorTarget messageInto(MessageRecord* r) {
  return ErrorInto(r, [](const MessageRecord& m) { return !m.Message.empty(); });
}

class ClientTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so routes and recorded requests do not carry
  // over and the request counts below start at zero.
  FakeServer server_;
  Client client_ = NewTestClient();
};

TEST_F(ClientTest, SendsJSONHeadersUnlessTheCallerSetsThem) {
  server_.On("*", "/x", Answer::JSON(200, "{}"));
  client_.DefaultHeader().Add("X-Default", "d");
  client_.DefaultHeader().Add("X-Mine", "default");

  Request plain = GetRequest(server_.URL() + "/x");
  EXPECT_FALSE(client_.Do(plain).error);
  Request own = PostRequest(server_.URL() + "/x");
  // X-Mine is also a client default. The value set here must replace that default and not join it,
  // which is why the header count is checked as well as the value.
  own.Set("Accept", "text/plain").Set("X-Mine", "mine").Body("raw");
  EXPECT_FALSE(client_.Do(own).error);

  auto got = server_.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].Header("Accept"), "application/json");
  // Expected even on a GET with no body.
  EXPECT_EQ(got[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].HeaderCount("Accept"), 1u);
  EXPECT_EQ(got[0].Header("X-Default"), "d");
  EXPECT_EQ(got[0].body, "");
  EXPECT_EQ(got[1].Header("Accept"), "text/plain");
  EXPECT_EQ(got[1].Header("X-Mine"), "mine");
  EXPECT_EQ(got[1].HeaderCount("X-Mine"), 1u);
  EXPECT_EQ(got[1].body, "raw");
}

TEST_F(ClientTest, ClassifiesStatusesAndBodies) {
  const std::string html = "<html><body>Bad gateway</body></html>";
  struct {
    std::string name;
    Answer answer;
    bool with_error_record;
    // Empty means that the error record took the failure: Do then returns no error although the
    // status is 4xx, and the caller has to look at the record or the status.
    std::string want_error;
    std::string want_message;
  } cases[] = {
      {"error record with a message", Answer::JSON(404, R"({"message":"gone"})"),
       true, "", "gone"},
      {"error record in other letter case",
       Answer::JSON(400, R"({"MESSAGE":"bad"})"), true, "", "bad"},
      // Decodes, but carries no message: still a failure.
      {"error record without a message", Answer::JSON(500, R"({"msg":"boom"})"),
       true, R"(Error response from server. Status code: 500; message: {"msg":"boom"})",
       ""},
      {"empty error body", Answer::JSON(500, ""), true,
       "Error response from server. Status code: 500; message: ", ""},
      {"HTML error page", Answer::Text(502, html), true,
       "Error response from server. Status code: 502; message: " + html, ""},
      {"no error record", Answer::JSON(404, R"({"message":"gone"})"), false,
       R"(Error response from server. Status code: 404; message: {"message":"gone"})",
       ""},
      {"redirect not followed is no success",
       Answer::Redirect(307, "").WithHeader("X", "y"), true,
       "Error response from server. Status code: 307; message: ", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("GET", "/c", c.answer);
    MessageRecord record;
    Batch batch;
    Request r = GetRequest(server_.URL() + "/c");
    // An empty ErrorTarget stands for a caller with no error record, so the same 404 body that
    // fills the record in the first case ends up in the error text.
    DoResult result = client_.Do(r, JSONInto(&batch),
                                 c.with_error_record ? messageInto(&record)
                                                     : ErrorTarget{});
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.StatusCode(), c.answer.status);
    EXPECT_EQ(result.error.Text(), c.want_error);
    EXPECT_EQ(record.Message, c.want_message);
    if (!c.want_error.empty()) {
      // AsErrorResponse recognises the error by its kind, its status and the text prefix rebuilt
      // from that status, so a change to the wording of that prefix breaks these expectations.
      auto er = AsErrorResponse(result.error);
      ASSERT_TRUE(er);
      EXPECT_EQ(er->StatusCode, c.answer.status);
      EXPECT_EQ(result.error.StatusCode(), c.answer.status);
    }
  }
}

// With a string as the error target, only a non-empty JSON string counts. An object does not fit a
// string, and "" fits but says nothing, so both stay status errors with code 400.
TEST_F(ClientTest, TextErrorRecordIsFilledOnlyFromAJSONString) {
  server_.On("POST", "/s", Answer::JSON(400, R"("requirement failed: file")"));
  server_.On("POST", "/o", Answer::JSON(400, R"({"msg":"x"})"));
  server_.On("POST", "/e", Answer::JSON(400, R"("")"));

  std::string text;
  Request s = PostRequest(server_.URL() + "/s");
  DoResult rs = client_.Do(s, {}, ErrorInto(&text));
  EXPECT_FALSE(rs.error);
  EXPECT_EQ(text, "requirement failed: file");

  for (std::string path : {"/o", "/e"}) {
    std::string t;
    Request r = PostRequest(server_.URL() + path);
    DoResult res = client_.Do(r, {}, ErrorInto(&t));
    auto er = AsErrorResponse(res.error);
    ASSERT_TRUE(er) << path;
    EXPECT_EQ(er->StatusCode, 400);
  }
}

TEST_F(ClientTest, SuccessBodies) {
  server_.On("GET", "/batch", Answer::JSON(200, R"({"id":7,"state":"dead","x":1})"));
  server_.On("GET", "/empty", Answer::JSON(204, ""));
  server_.On("GET", "/blank", Answer::JSON(200, "  \n"));
  server_.On("GET", "/bad", Answer::JSON(200, "not json"));
  // Well past the 65536 bytes kept of an error page, so the sink check shows that a successful
  // body is not cut that way.
  server_.On("GET", "/bytes", Answer::Text(200, std::string(300000, 'z')));

  Batch b;
  Request r1 = GetRequest(server_.URL() + "/batch");
  EXPECT_FALSE(client_.Do(r1, JSONInto(&b)).error);
  EXPECT_EQ(b.Id, 7);
  EXPECT_EQ(b.State, "dead");

  for (std::string path : {"/empty", "/blank"}) {
    Batch none;
    Request r = GetRequest(server_.URL() + path);
    // Blanks alone count as no value, just like a body of zero bytes. Text that is present but
    // malformed, as in /bad, must give a different error, so callers can tell the two apart.
    EXPECT_EQ(client_.Do(r, JSONInto(&none)).error, ErrEmptyResponseBody());
    EXPECT_EQ(ErrEmptyResponseBody().Text(), "empty response body");
  }

  Batch bad;
  Request r3 = GetRequest(server_.URL() + "/bad");
  DoResult res3 = client_.Do(r3, JSONInto(&bad));
  EXPECT_TRUE(res3.error);
  EXPECT_NE(res3.error, ErrEmptyResponseBody());
  EXPECT_TRUE(res3.response);

  StringWriter sink;
  Request r4 = GetRequest(server_.URL() + "/bytes");
  EXPECT_FALSE(client_.Do(r4, SinkInto(sink)).error);
  EXPECT_EQ(sink.str(), std::string(300000, 'z'));

  // Without a target the body is left for the caller.
  Request r5 = GetRequest(server_.URL() + "/batch");
  DoResult res5 = client_.Do(r5);
  ASSERT_FALSE(res5.error);
  // The body must still be unread here: Do with no target neither consumes nor decodes it, so the
  // text comes back whole, unknown member included.
  auto body = ReadAll(*res5.response->body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"id":7,"state":"dead","x":1})");
}

TEST_F(ClientTest, DescribedRecordsAreReadAsTheAnswerArrives) {
  // The unknown member "x" nests arrays and an object between the two known ones, so skipping it
  // has to end at the right bracket. "ID" checks that names match in any letter case inside the
  // items too.
  server_.On("GET", "/list", Answer::JSON(200, R"({"total":2,"x":[[{}]],)"
                                               R"("items":[{"id":1,"state":"dead"},{"ID":2}]})"));
  server_.On("GET", "/wrong", Answer::JSON(200, R"({"total":"2","items":[{"id":3}]})"));
  server_.On("GET", "/blank", Answer::JSON(200, " \n"));
  // The text starts with a complete total and a complete first item, so there is something to read
  // before the connection drops.
  Answer cut = Answer::JSON(200, R"({"total":5,"items":[{"id":1},{"id":)" +
                                     std::string(100000, '1'));
  cut.drop_after = 30;
  server_.On("GET", "/cut", cut);

  Listing list;
  Request r1 = GetRequest(server_.URL() + "/list");
  ASSERT_FALSE(client_.Do(r1, JSONInto(&list)).error);
  EXPECT_EQ(list.Total, 2);
  ASSERT_EQ(list.Items.size(), 2u);
  EXPECT_EQ(list.Items[0].State, "dead");
  EXPECT_EQ(list.Items[1].Id, 2);

  Listing wrong;
  Request r2 = GetRequest(server_.URL() + "/wrong");
  EXPECT_EQ(client_.Do(r2, JSONInto(&wrong)).error.Text(),
            "json: cannot unmarshal string into field Listing.total of type int64");
  // A member of the wrong type does not stop the reading: items comes after the bad total and is
  // still filled, while the mismatch is what Do returns.
  ASSERT_EQ(wrong.Items.size(), 1u);
  EXPECT_EQ(wrong.Items[0].Id, 3);

  Listing blank;
  Request r3 = GetRequest(server_.URL() + "/blank");
  EXPECT_EQ(client_.Do(r3, JSONInto(&blank)).error, ErrEmptyResponseBody());

  // An answer cut short fills nothing.
  Listing partial;
  Request r4 = GetRequest(server_.URL() + "/cut");
  DoResult res4 = client_.Do(r4, JSONInto(&partial));
  EXPECT_TRUE(res4.error);
  EXPECT_NE(res4.error, ErrEmptyResponseBody());
  // Unlike the type mismatch above, a broken stream leaves the record as it was, even though total
  // stood at the very start of the body.
  EXPECT_EQ(partial.Total, 0);
  EXPECT_TRUE(partial.Items.empty());
}

// An error page is kept up to 64 KiB for its message, cut where a
// character begins; the rest is counted, not kept.
TEST_F(ClientTest, LongErrorBodiesAreCut) {
  const std::string prefix = "Error response from server. Status code: 500; message: ";
  const std::string a64k(65536, 'a');
  const std::string e_acute = "\xC3\xA9";
  // 12 bytes before the run of m, 70000 in it and 2 after it make 70014, so the expected note
  // counts 70014 - 65536 = 4478 bytes.
  const std::string json_error =
      R"({"message":")" + std::string(70000, 'm') + "\"}";
  // The two-byte character shows the rounding. After 65535 letters its second byte falls at offset
  // 65536, so the cut moves back to 65535 and 2 + 3 = 5 bytes are counted. After 65534 letters it
  // ends exactly at the limit, stays, and only the 3 letters behind it are counted.
  struct {
    std::string name, body, want_message;
  } cases[] = {
      {"exactly 64 KiB", a64k, a64k},
      {"ten bytes over", a64k + "0123456789", a64k + "\n[10 more bytes not shown]"},
      {"a character across the limit", std::string(65535, 'a') + e_acute + "bcd",
       std::string(65535, 'a') + "\n[5 more bytes not shown]"},
      {"a character right at the limit", std::string(65534, 'a') + e_acute + "bcd",
       std::string(65534, 'a') + e_acute + "\n[3 more bytes not shown]"},
      {"a megabyte", std::string(1 << 20, 'z'),
       std::string(65536, 'z') + "\n[983040 more bytes not shown]"},
      // A JSON error record past the limit no longer decodes.
      {"a long JSON error", json_error,
       json_error.substr(0, 65536) + "\n[" +
           std::to_string(json_error.size() - 65536) + " more bytes not shown]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.On("GET", "/long", Answer::Text(500, c.body));
    MessageRecord record;
    Request r = GetRequest(server_.URL() + "/long");
    DoResult result = client_.Do(r, {}, messageInto(&record));
    EXPECT_EQ(result.error.Text(), prefix + c.want_message);
    // Holds for the JSON case as well: its closing quote and brace lie past the limit, so what is
    // kept is no complete value.
    EXPECT_EQ(record.Message, "");
  }
}

// Whatever a successful answer holds, it ends in a value or an error.
TEST_F(ClientTest, HostileSuccessBodies) {
  server_.On("GET", "/deep", Answer::JSON(200, std::string(100000, '[') +
                                                  std::string(100000, ']')));
  server_.On("GET", "/latin1", Answer::JSON(200, "{\"state\":\"r\xE9ussi\"}"));
  Batch b;
  Request deep = GetRequest(server_.URL() + "/deep");
  // The stream's own nesting error has to win over both the syntax error it causes and the
  // mismatch of an array with Batch.
  EXPECT_EQ(client_.Do(deep, JSONInto(&b)).error.Text(),
            "parse error: nesting deeper than 512 levels");
  Request latin1 = GetRequest(server_.URL() + "/latin1");
  EXPECT_FALSE(client_.Do(latin1, JSONInto(&b)).error);
  // A lone 0xE9 is not valid UTF-8, so it arrives as the replacement character U+FFFD, encoded EF
  // BF BD, and the rest of the string is kept.
  EXPECT_EQ(b.State, "r\xEF\xBF\xBDussi");
}

TEST_F(ClientTest, TransportAndReadFailures) {
  Answer cut = Answer::JSON(500, std::string(100000, 'e'));
  cut.drop_after = 10;
  server_.On("GET", "/cut500", cut);
  Answer cut_ok = Answer::JSON(200, R"({"id":1,"state":")" + std::string(100000, 's'));
  cut_ok.drop_after = 20;
  server_.On("GET", "/cut200", cut_ok);

  Request r1 = GetRequest(server_.URL() + "/cut500");
  DoResult res1 = client_.Do(r1, {}, {});
  ASSERT_TRUE(res1.response);
  // The failed read takes the place of the status 500 error, since the message would be
  // incomplete. The response is still returned, as its status had already arrived.
  EXPECT_TRUE(res1.error.Text().starts_with("Error reading response: "))
      << res1.error.Text();

  Batch b;
  Request r2 = GetRequest(server_.URL() + "/cut200");
  DoResult res2 = client_.Do(r2, JSONInto(&b));
  ASSERT_TRUE(res2.response);
  EXPECT_TRUE(res2.error);

  // Nothing listens on the port of a server that is gone.
  std::string gone_url;
  {
    // The inner scope ends the server before the request is made, leaving a well-formed URL whose
    // port was really in use.
    FakeServer gone;
    gone_url = gone.URL() + "/x";
  }
  MessageRecord record;
  Request r3 = GetRequest(gone_url);
  DoResult res3 = client_.Do(r3, JSONInto(&b), messageInto(&record));
  EXPECT_FALSE(res3.response);
  // Only the method and URL prefix is compared, because the words after it depend on how the
  // connection failed. No response exists in this case, unlike the cut answers above.
  EXPECT_TRUE(res3.error.Text().starts_with("Get \"" + gone_url + "\": "))
      << res3.error.Text();
}

TEST_F(ClientTest, BuildFailuresSendNothing) {
  // The bad port causes no failure here or in Query; the error is held until Do, which returns it
  // without a response.
  Request r = GetRequest("https://h:bad/x");
  r.Query("a", "1");
  DoResult res = client_.Do(r);
  EXPECT_FALSE(res.response);
  EXPECT_EQ(res.error.Text(),
            "parse \"https://h:bad/x\": invalid port \":bad\" after host");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Keeps what would go on the wire and answers every request "{}".
class RecordingTransport : public Transport {
 public:
  std::vector<HttpRequest> sent;
  Result<HttpResponse> RoundTrip(const HttpRequest& r) override {
    // Stores a copy, so the test can inspect the request after the call that sent it has returned.
    sent.push_back(r);
    HttpResponse resp;
    resp.status_code = 200;
    resp.url = r.url;
    resp.body = std::make_unique<StringReader>("{}");
    return resp;
  }
};

// The run's credentials are handed to the client once, and it alone puts
// them on what Do and Send send, as one header: never in the clear, never
// to a host the scope does not name, never before they are handed over.
TEST(ClientCredentialsTest, OneAuthorizationOnEveryRequestTheScopeAllows) {
  const Credentials bob("bob", "s3cret");
  struct {
    const char* name;
    std::string url;
    bool handed_over;
    bool own_header;  // the request brings an Authorization of its own
    // Where nothing is wanted, a header the request brought itself must be gone too, as the
    // subdomain case checks.
    std::optional<std::string> want;  // none: no Authorization at all
  } cases[] = {
      {"the gateway", "https://gateway.example.com/x", true, false,
       bob.authorization()},
      {"the gateway on another port, its name in capitals",
       "https://GATEWAY.example.com:8443/x", true, false, bob.authorization()},
      {"a request's own value gives way", "https://gateway.example.com/x", true,
       true, bob.authorization()},
      {"plain HTTP", "http://gateway.example.com/x", true, false,
       std::nullopt},
      {"another host", "https://other.example.com/x", true, false,
       std::nullopt},
      {"a subdomain asked first", "https://dn1.gateway.example.com/x", true,
       true, std::nullopt},
      {"nothing handed over", "https://gateway.example.com/x", false, false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case runs through both entry points. Send takes a request that is already built, so the
    // credentials have to be added after Build for both to agree.
    for (bool send : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (send ? ", by Send" : ", by Do"));
      // A new transport and client per round keep credentials from an earlier case out of this one
      // and make the expected count of sent requests exactly one. The test keeps its own pointer
      // to read the record afterwards.
      auto wire = std::make_shared<RecordingTransport>();
      Client client(std::make_shared<HttpClient>(
          wire, CredentialScope{"gateway.example.com"}));
      if (c.handed_over) client.SetCredentials(bob);
      Request r = GetRequest(c.url);
      if (c.own_header) r.Set("Authorization", BasicAuthValue("eve", "x"));
      if (send) {
        auto built = r.Build();
        ASSERT_TRUE(built);
        ASSERT_TRUE(client.Send(std::move(*built)));
      } else {
        DoResult done = client.Do(r);
        ASSERT_FALSE(done.error) << done.error.Text();
      }
      ASSERT_EQ(wire->sent.size(), 1u);
      const auto& sent = wire->sent[0].header.Values("Authorization");
      if (c.want) {
        // Demands exactly one value, so a second Authorization next to the request's own would
        // fail.
        EXPECT_THAT(sent, ElementsAre(*c.want));
      } else {
        // GoogleTest evaluates the streamed part only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(sent.empty()) << sent.front();
      }
    }
  }
}

}  // namespace
}  // namespace mc::frame
