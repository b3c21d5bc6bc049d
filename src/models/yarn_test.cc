/*
 * Checks the ResourceManager records against answers recorded under testdata and against bodies
 * written inline. Most tests parse the JSON first and go through DecodeJSON; the one on size
 * limits uses frame::ReadJSONInto, which reads from a stream.
 */
#include "models/yarn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame/rest/json.h"
#include "frame/rest/json_stream.h"

namespace mc::models {
namespace {

using nlohmann::json;

// The variants of one recorded service answer.
json samples(const std::string& name) {
  // A file that cannot be opened gives an empty text, on which json::parse throws, so a missing
  // sample fails the test instead of passing with no variants.
  std::ifstream in(std::string(MC_SOURCE_DIR) + "/testdata/api-samples/" +
                   name + ".json");
  std::stringstream s;
  s << in.rdbuf();
  return json::parse(s.str())["variants"];
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// caller still gets the record, as far as it was filled.
template <class T>
T decode(const json& v) {
  T record;
  Error e = DecodeJSON(v, &record);
  EXPECT_FALSE(e) << e.Text();
  return record;
}

TEST(YARNRecordsTest, DecodeTheRecordedAnswers) {
  // The variants are picked by position, so their order in the sample file matters to this test.
  json attempts = samples("yarn-app-attempts");
  RMAppAttempts doc = decode<RMAppAttempts>(attempts[0]["body"]);
  ASSERT_EQ(doc.AppAttempts.AppAttempt.size(), 1u);
  const RMAppAttempt& a = doc.AppAttempts.AppAttempt[0];
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.NodeID, "host.domain.com:8041");
  EXPECT_EQ(a.NodeHttpAddress, "host.domain.com:8042");
  EXPECT_EQ(a.StartTime, 1326381444693);
  EXPECT_EQ(a.ContainerId, "container_1326821518301_0005_01_000001");
  EXPECT_EQ(a.LogsLink,
            "http://host.domain.com:8042/node/containerlogs/"
            "container_1326821518301_0005_01_000001/user1");

  // This variant keeps its answer as a string under "body_text", which has to be parsed a second
  // time.
  RMAppAttempts two =
      decode<RMAppAttempts>(json::parse(attempts[1]["body_text"].get<std::string>()));
  ASSERT_EQ(two.AppAttempts.AppAttempt.size(), 2u);
  EXPECT_EQ(two.AppAttempts.AppAttempt[1].ContainerId,
            "container_e05_1700000000000_0042_02_000001");

  RMAppAttempts knox = decode<RMAppAttempts>(attempts[2]["body"]);
  ASSERT_EQ(knox.AppAttempts.AppAttempt.size(), 1u);
  EXPECT_EQ(knox.AppAttempts.AppAttempt[0].LogsLink, "");

  // The expected values come from the sample itself, so a variant added to the file is checked
  // without a change here.
  for (const json& v : samples("yarn-app-state")) {
    EXPECT_EQ(decode<RMAppState>(v["body"]).State, v["body"]["state"]);
  }

  for (const json& v : samples("yarn-errors")) {
    // The check has to come first: v is const, and operator[] on a const value must not be given a
    // missing key.
    if (!v.contains("body")) continue;
    RMRemoteError e = decode<RMRemoteError>(v["body"]);
    EXPECT_EQ(e.RemoteException.Exception, v["body"]["RemoteException"]["exception"]);
    EXPECT_EQ(e.RemoteException.Message, v["body"]["RemoteException"]["message"]);
    EXPECT_EQ(e.RemoteException.JavaClassName,
              v["body"]["RemoteException"]["javaClassName"]);
  }
}

TEST(YARNRecordsTest, KeysMatchInAnyLetterCaseAndNullsLeaveFieldsEmpty) {
  auto doc = decode<RMAppAttempts>(json::parse(
      R"({"appattempts":{"APPATTEMPT":[{"CONTAINERID":"c","logslink":null,"ID":7}]}})"));
  ASSERT_EQ(doc.AppAttempts.AppAttempt.size(), 1u);
  EXPECT_EQ(doc.AppAttempts.AppAttempt[0].ContainerId, "c");
  EXPECT_EQ(doc.AppAttempts.AppAttempt[0].LogsLink, "");
  EXPECT_EQ(doc.AppAttempts.AppAttempt[0].ID, 7);
  // A null in place of a nested record leaves that record at its defaults and is no error.
  EXPECT_TRUE(decode<RMAppAttempts>(json::parse(R"({"appAttempts":null})"))
                  .AppAttempts.AppAttempt.empty());
}

// An application report as the ResourceManager writes it (members the
// program does not read included), through Knox.
TEST(YARNRecordsTest, DecodesTheApplicationReport) {
  auto doc = decode<RMAppInfo>(json::parse(R"({"app":{
    "id":"application_1326821518301_0005","user":"user1","name":"job",
    "queue":"a1","state":"FINISHED","finalStatus":"FAILED","progress":100,
    "trackingUI":"History","diagnostics":"Application failed 1 times",
    "clusterId":1326821518301,"startedTime":1326824544552,
    "elapsedTime":446748,"amContainerLogs":"http://host:8042/node/x",
    "resourceRequests":[{"priority":{"priority":0}}],
    "logAggregationStatus":"TIME_OUT","unmanagedApplication":false}})"));
  EXPECT_EQ(doc.App.ID, "application_1326821518301_0005");
  EXPECT_EQ(doc.App.State, "FINISHED");
  EXPECT_EQ(doc.App.FinalStatus, "FAILED");
  EXPECT_EQ(doc.App.Diagnostics, "Application failed 1 times");
  EXPECT_EQ(doc.App.LogAggregationStatus, "TIME_OUT");
  // Older ResourceManagers send no logAggregationStatus at all.
  EXPECT_EQ(decode<RMAppInfo>(json::parse(R"({"app":{"state":"RUNNING"}})"))
                .App.LogAggregationStatus,
            "");
}

// A report is read as it streams: of diagnostics of any size only what is
// shown is kept, with the count of the rest; an ID that long is refused.
TEST(YARNRecordsTest, HugeDiagnosticsAreCutAndAHugeIDRefused) {
  // The doubled backslash puts the two bytes of a JSON escape into the body. A line is thus 47
  // bytes as sent and 46 once decoded; 22311 lines pass 1 MiB, giving 1048617 bytes sent and
  // 1026306 decoded.
  const std::string line = "Container killed on request. Exit code is 137\\n";
  std::string diagnostics;
  while (diagnostics.size() < (size_t{1} << 20)) diagnostics += line;
  // Each escaped line break is one byte of the text.
  const int64_t decoded = static_cast<int64_t>(diagnostics.size()) -
                          static_cast<int64_t>(diagnostics.size() / line.size());
  std::string shown;
  while (shown.size() < frame::kMaxTextBytes) {
    shown += "Container killed on request. Exit code is 137\n";
  }
  // The loop stops after whole lines, at 1425 * 46 = 65550 bytes, so the last 14 are dropped to
  // end exactly at the limit, in the middle of a line.
  shown.resize(frame::kMaxTextBytes);

  // "state" follows the huge text, so reading it shows that the part not kept was still consumed
  // up to its closing quote.
  frame::StringReader report(R"({"app":{"id":"application_1_2","diagnostics":")" +
                             diagnostics + R"(","state":"FINISHED"}})");
  RMAppInfo info;
  ASSERT_FALSE(frame::ReadJSONInto(report, &info));
  EXPECT_EQ(info.App.ID, "application_1_2");
  EXPECT_EQ(info.App.State, "FINISHED");
  EXPECT_EQ(info.App.Diagnostics,
            shown + "\n[" +
                std::to_string(decoded -
                               static_cast<int64_t>(frame::kMaxTextBytes)) +
                " more bytes not shown]");

  // One byte over the limit is enough, because the ID is a plain string and not a FreeText.
  frame::StringReader huge_id(R"({"app":{"id":")" +
                              std::string(frame::kMaxTextBytes + 1, '1') +
                              R"(","state":"FAILED"}})");
  RMAppInfo refused;
  // The error names the innermost record and its key, not the path from "app". The limit is
  // spelled out here and has to follow kMaxTextBytes.
  EXPECT_EQ(frame::ReadJSONInto(huge_id, &refused).Text(),
            "json: cannot unmarshal string of more than 65536 bytes into field "
            "RMApp.id");
}

TEST(YARNRecordsTest, AWrongTypeIsAnError) {
  RMAppState state;
  // A number is not turned into a string.
  EXPECT_TRUE(DecodeJSON(json::parse(R"({"state":3})"), &state));
  RMAppAttempts attempts;
  // An object where a list belongs is refused, unlike the null accepted above.
  EXPECT_TRUE(DecodeJSON(json::parse(R"({"appAttempts":{"appAttempt":{}}})"),
                         &attempts));
}

}  // namespace
}  // namespace mc::models
