/*
 * Checks Livy's records in both directions. SparkSubmitRequest is written with ToJSON and compared
 * as text; the answers are read back either from a parsed tree with DecodeJSON or from a text
 * stream with frame::ReadJSONInto. The returned Error tests true when decoding failed, so
 * ASSERT_FALSE here means that the record was read.
 */
#include "models/livy.h"

#include <gtest/gtest.h>

#include "frame/rest/json.h"
#include "frame/rest/json_stream.h"

namespace mc::models {
namespace {

TEST(SparkSubmitRequestTest, WritesMembersInOrderAndLeavesOutEmptyOnes) {
  // Fills a default request in place, so that a row of the table sets only the members it is
  // about.
  auto make = [](auto fill) {
    SparkSubmitRequest r;
    fill(r);
    return r;
  };
  struct Case {
    const char* name;
    SparkSubmitRequest request;
    const char* json;
  } cases[] = {
      {"only the file", make([](auto& r) { r.File = "hdfs:///app.py"; }),
       R"({"file":"hdfs:///app.py"})"},
      {"an empty file is still sent", SparkSubmitRequest(), R"({"file":""})"},
      {"zero counts are left out",
       make([](auto& r) {
         r.File = "a.jar";
         // Zero is already the default; assigning it shows that a count set to zero is dropped
         // just like an untouched one, while the 4 below is kept.
         r.DriverCores = 0;
         r.ExecutorCores = 4;
       }),
       R"({"file":"a.jar","executorCores":4})"},
      {"every member",
       make([](auto& r) {
         r.File = "f";
         r.ProxyUser = "p";
         r.ClassName = "c";
         r.Args = {"1", "2"};
         r.Jars = {"j"};
         r.PyFiles = {"py"};
         r.Files = {"fi"};
         r.DriverMemory = "1g";
         r.DriverCores = 2;
         r.ExecutorMemory = "2g";
         r.ExecutorCores = 3;
         r.NumExecutors = 4;
         r.Archives = {"ar"};
         r.Queue = "q";
         r.Name = "n";
         // Inserted out of order on purpose: std::map sorts its keys, so "a.a" comes first in the
         // expected text.
         r.Conf = {{"z.b", "2"}, {"a.a", "1"}};
       }),
       R"({"file":"f","proxyUser":"p","className":"c","args":["1","2"],)"
       R"("jars":["j"],"pyFiles":["py"],"files":["fi"],"driverMemory":"1g",)"
       R"("driverCores":2,"executorMemory":"2g","executorCores":3,)"
       R"("numExecutors":4,"archives":["ar"],"queue":"q","name":"n",)"
       R"("conf":{"a.a":"1","z.b":"2"}})"},
  };
  for (const Case& c : cases) {
    // Comparing the dumped text rather than JSON values makes the order of the members part of the
    // check.
    EXPECT_EQ(ToJSON(c.request).dump(), c.json) << c.name;
  }
}

TEST(BatchTest, DecodesLivyAnswersLeniently) {
  Batch b;
  ASSERT_FALSE(DecodeJSON(
      nlohmann::json::parse(
          R"({"id":7,"name":null,"owner":"knox","state":"starting",)"
          R"("appId":null,"appInfo":{"driverLogUrl":null,"sparkUiUrl":"u",)"
          R"("n":3},"log":["stdout: ","\nstderr: "]})"),
      &b));
  EXPECT_EQ(b.Id, 7);
  EXPECT_EQ(b.State, "starting");
  EXPECT_EQ(b.AppId, "");
  // The null driverLogUrl counts as an entry. The size has to be checked before the lookups below,
  // because operator[] inserts a missing key as null, which DetailText would also show as empty.
  ASSERT_EQ(b.AppInfo.size(), 3u);
  EXPECT_EQ(DetailText(b.AppInfo["driverLogUrl"]), "");
  EXPECT_EQ(DetailText(b.AppInfo["sparkUiUrl"]), "u");
  EXPECT_EQ(DetailText(b.AppInfo["n"]), "3");
  EXPECT_EQ(b.Log, (std::vector<frame::FreeText>{"stdout: ", "\nstderr: "}));

  Batch upper;
  ASSERT_FALSE(DecodeJSON(
      nlohmann::json::parse(R"({"ID":3,"AppId":"application_1_2"})"), &upper));
  EXPECT_EQ(upper.Id, 3);
  EXPECT_EQ(upper.AppId, "application_1_2");
}

TEST(BatchesTest, KeepsTheSessionsInOrder) {
  Batches list;
  ASSERT_FALSE(DecodeJSON(
      nlohmann::json::parse(
          R"({"from":1,"total":3,"sessions":[{"id":8},{"id":2,"state":"dead"}]})"),
      &list));
  EXPECT_EQ(list.From, 1);
  // The total is the number Livy sent, not a count of the sessions in this page, which holds two.
  EXPECT_EQ(list.Total, 3);
  ASSERT_EQ(list.Sessions.size(), 2u);
  EXPECT_EQ(list.Sessions[0].Id, 8);
  EXPECT_EQ(list.Sessions[1].State, "dead");
}

TEST(MessageRecordTest, ReadsMessageInAnyLetterCaseButNotMsg) {
  // The last body carries both keys, so a "msg" that overwrote Message would show up as "x".
  for (const char* body : {R"({"message":"m"})", R"({"MESSAGE":"m"})",
                           R"({"Message":"m","msg":"x"})"}) {
    MessageRecord r;
    ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(body), &r)) << body;
    EXPECT_EQ(r.Message, "m") << body;
  }
  MessageRecord none;
  // An unknown key is no error and leaves Message empty, whereas a bare string in place of the
  // object is one.
  ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(R"({"msg":"x"})"), &none));
  EXPECT_EQ(none.Message, "");
  EXPECT_TRUE(DecodeJSON(nlohmann::json::parse(R"("bare")"), &none));

  MsgRecord msg;
  ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(R"({"msg":"deleted"})"), &msg));
  EXPECT_EQ(msg.Msg, "deleted");
}

TEST(SparkSubmitLogResponseTest, Decodes) {
  SparkSubmitLogResponse r;
  ASSERT_FALSE(DecodeJSON(
      nlohmann::json::parse(R"({"id":6,"from":0,"total":3,"log":["a","b"]})"),
      &r));
  EXPECT_EQ(r.Id, 6);
  EXPECT_EQ(r.Total, 3);
  EXPECT_EQ(r.Log, (std::vector<std::string>{"a", "b"}));
}

// A status's log lines are shown, each cut past kMaxTextBytes; the log that
// spark-logs writes to a file keeps every line whole.
TEST(SparkSubmitLogResponseTest, KeepsLinesWholeWhereAStatusCutsThem) {
  const std::string long_line(frame::kMaxTextBytes + 10, 'x');
  // Both bodies share this text, so any difference in the result comes from the record type.
  const std::string log = R"("log":["a",")" + long_line + R"("])";

  frame::StringReader status(R"({"id":6,"state":"dead",)" + log + "}");
  Batch b;
  ASSERT_FALSE(frame::ReadJSONInto(status, &b));
  // The long line is 10 bytes over the limit: kMaxTextBytes of them stay and the note counts the
  // other 10.
  EXPECT_EQ(b.Log, (std::vector<frame::FreeText>{
                       "a", std::string(frame::kMaxTextBytes, 'x') +
                                "\n[10 more bytes not shown]"}));

  frame::StringReader page(R"({"id":6,"from":0,"total":2,)" + log + "}");
  SparkSubmitLogResponse r;
  ASSERT_FALSE(frame::ReadJSONInto(page, &r));
  // The kWhole setting of kAnswerStrings for this record keeps the same line uncut.
  EXPECT_EQ(r.Log, (std::vector<std::string>{"a", long_line}));
}

}  // namespace
}  // namespace mc::models
