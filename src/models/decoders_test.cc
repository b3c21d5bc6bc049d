// Every recorded answer of the services, read into every wire record by
// both decoders: the record streamed from the answer is the one decoded
// from its parsed tree, error for error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/rest/json_compare.h"
#include "models/ambari.h"
#include "models/kernel_gateway.h"
#include "models/livy.h"
#include "models/webhdfs.h"
#include "models/yarn.h"

namespace mc::models {
namespace {

using nlohmann::json;

// The body of every recorded answer, as it came over the wire where the
// sample keeps the text.
std::vector<std::string> recordedAnswers() {
  std::vector<std::string> out;
  // The iterator throws if the directory does not exist, and it visits files in no particular
  // order, so nothing may depend on the position of an answer.
  const std::filesystem::path dir =
      std::filesystem::path(MC_SOURCE_DIR) / "testdata" / "api-samples";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    const json sample = json::parse(s.str());
    // The sample is const, and operator[] on a const value needs the key to be there, so each
    // .json file in this directory must be an object with a "variants" member.
    for (const json& v : sample["variants"]) {
      // The kept text wins over the parsed body because dumping a parsed body loses the original
      // spacing and key order. A null body_text falls through to body, and a variant with neither
      // adds nothing.
      if (v.contains("body_text") && v["body_text"].is_string()) {
        out.push_back(v["body_text"].get<std::string>());
      } else if (v.contains("body")) {
        out.push_back(v["body"].dump());
      }
    }
  }
  return out;
}

// Folds over the comma operator, so the lambda runs once for each T from left to right. The checks
// are EXPECTs, so one record that differs does not hide the ones after it.
template <class... T>
void expectSameOutcomes(const std::string& answer) {
  (
      [&] {
        frame::DecodeOutcome tree = frame::DecodeAsTree<T>(answer);
        frame::DecodeOutcome stream = frame::DecodeAsStream<T>(answer);
        // Comparing texts makes the wording and the reported member part of the agreement, not
        // just whether decoding failed.
        EXPECT_EQ(stream.error.Text(), tree.error.Text()) << answer;
        // This is compared after a failure too, so both decoders must have taken the same members
        // from a faulty answer.
        EXPECT_EQ(stream.record, tree.record) << answer;
      }(),
      ...);
}

// Each answer is read into the records of the other services as well, which exercises mismatched
// shapes. A new record is covered only once it is added here. JKGMessage is not listed, since its
// header declares a tree decoder for it but no DescribeJSON.
void expectSameOutcomesForAll(const std::string& answer) {
  expectSameOutcomes<Batch, Batches, SparkSubmitLogResponse, MessageRecord,
                     MsgRecord>(answer);
  expectSameOutcomes<HDFSFileStatus, HDFSGetFileStatus, HDFSFileStatuses,
                     HDFSListStatus, HDFSBoolResponse, HDFSGetHomeDir,
                     HDFSRemoteExceptionBody, HDFSRemoteException>(answer);
  expectSameOutcomes<RMAppState, RMAppAttempt, RMAppAttemptList, RMAppAttempts,
                     RMApp, RMAppInfo, RMRemoteException, RMRemoteError>(answer);
  expectSameOutcomes<AmbariCluster, AmbariItem, AmbariClustersResponse,
                     AmbariConfigProperty, AmbariConfig,
                     AmbariServiceConfigItems, AmbariServiceConfigVersions,
                     AmbariServiceStackServicesDetails,
                     AmbariServiceStackServices, AmbariServiceStackVersion,
                     AmbariServiceStackItem,
                     AmbariServiceStackVersionsResponse, AmbariError>(answer);
  expectSameOutcomes<HelpLink, KernelDetails, KernelSpec, KernelSpecsResponse,
                     KernelInfo, KernelInfoResponse, JKGError,
                     JKGMessageHeader, JKGLanguageInfo, JKGMessageContent>(
      answer);
}

TEST(WireRecordsTest, StreamAndTreeDecodersAgreeOnEveryRecordedAnswer) {
  std::vector<std::string> answers = recordedAnswers();
  // Without a floor, a directory with few or no samples would let the loop below pass while
  // checking little or nothing; 51 answers are the least that pass.
  ASSERT_GT(answers.size(), 50u);
  for (const std::string& answer : answers) expectSameOutcomesForAll(answer);
}

// Answers shaped like the services' with the faults they are read through.
TEST(WireRecordsTest, StreamAndTreeDecodersAgreeOnDamagedAnswers) {
  // Only agreement is checked, not which result is right. Adjacent raw strings form one answer; a
  // comma ends it. Some keys differ only in case: nlohmann::json sorts keys by byte, so "State"
  // precedes "state" in the tree although the text has "state" first. The total
  // 18446744073709551615 is 2^64-1, beyond the int64 maximum of 9223372036854775807.
  const char* answers[] = {
      R"({"FileStatuses":{"FileStatus":[{"pathSuffix":"a","length":"1"},)"
      R"({"PATHSUFFIX":"b","pathSuffix":"c","type":"DIRECTORY","length":-1},)"
      R"(null,7]}})",
      R"({"fileStatuses":{"FileStatus":{"pathSuffix":"a"}}})",
      R"({"FileStatuses":null,"FileStatus":{"owner":1,"group":"g"}})",
      R"({"from":0,"total":"2","sessions":[{"id":1,"appInfo":{"x":[1,{"y":null}]},)"
      R"("log":["a",1,null]},{"ID":2.5,"state":"dead","State":"x"}]})",
      R"({"id":3,"log":"stdout","total":18446744073709551615})",
      R"({"appAttempts":{"appAttempt":[{"id":"1","nodeId":null},{"startTime":1e3}]}})",
      R"({"app":{"id":"application_1_2","finalStatus":["FAILED"]}})",
      R"({"items":[{"Clusters":{"cluster_name":"c","version":2}},{"href":null}]})",
      R"({"items":[{"versions":[{"services":[{"StackServices":)"
      R"({"display_name":"HDFS","service_version":"3.1"}},"x"]}]}]})",
      R"({"items":[{"configurations":[{"type":"core-site","properties":)"
      R"({"fs.defaultFS":"hdfs://n:8020","FS.DEFAULTFS":"x"}}]}]})",
      R"({"default":"python3","kernelspecs":{"b":{"name":"b","spec":)"
      R"({"argv":["p",3],"env":{"A":"1","B":2},"help_links":[{"text":"t"}]}},)"
      R"("a":{"resources":{"logo":1},"spec":"x"}}})",
      R"([{"id":"k1","name":"python3"},{"ID":"k2"},null,"x"])",
      R"({"RemoteException":{"exception":"FileNotFoundException","message":7}})",
  };
  for (const char* answer : answers) expectSameOutcomesForAll(answer);
}

}  // namespace
}  // namespace mc::models
