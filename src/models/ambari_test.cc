/*
 * Checks how Ambari answers become wire records. Recorded bodies are loaded by sampleBody, handed
 * to DecodeJSON and compared member by member, while two hand-written bodies cover letter case,
 * missing members and a wrong type. DecodeJSON returns an Error that tests as false on success, so
 * ASSERT_FALSE stops a test before it reads a record that failed to decode. Variants are picked by
 * position, so reordering the variants of a sample file changes what these tests read.
 */
#include "models/ambari.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace mc::models {
namespace {

// The body of one variant of a recorded Ambari answer.
nlohmann::json sampleBody(const std::string& file, size_t variant) {
  // MC_SOURCE_DIR is joined to the path by literal concatenation, so it must be defined as a
  // string literal. A file that can't be opened leaves the text empty, and parse then throws,
  // which fails the test.
  std::ifstream in(MC_SOURCE_DIR "/testdata/api-samples/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str()).at("variants").at(variant).at(
      "body");
}

TEST(AmbariModelsTest, DecodesTheRecordedClusterList) {
  AmbariClustersResponse r;
  ASSERT_FALSE(DecodeJSON(sampleBody("ambari-clusters.json", 1), &r));
  EXPECT_EQ(r.Href, "http://c6401.ambari.apache.org:8080/api/v1/clusters");
  ASSERT_EQ(r.Items.size(), 1u);
  EXPECT_EQ(r.Items[0].Clusters.ClusterName, "mycluster");
  EXPECT_EQ(r.Items[0].Clusters.Version, "HDP-2.6");

  AmbariClustersResponse empty;
  ASSERT_FALSE(DecodeJSON(sampleBody("ambari-clusters.json", 2), &empty));
  EXPECT_TRUE(empty.Items.empty());
}

TEST(AmbariModelsTest, KeepsOnlyTheDefaultFileSystemOfEachConfiguration) {
  AmbariServiceConfigVersions real;
  ASSERT_FALSE(DecodeJSON(
      sampleBody("ambari-service-config-versions.json", 1), &real));
  ASSERT_EQ(real.Items.size(), 1u);
  // The size is asserted, not just expected, because indexing a shorter vector below would be
  // undefined.
  ASSERT_EQ(real.Items[0].Configurations.size(), 2u);
  EXPECT_EQ(real.Items[0].Configurations[0].Type, "hdfs-site");
  EXPECT_EQ(real.Items[0].Configurations[0].Properties.DefaultFS, "");
  EXPECT_EQ(real.Items[0].Configurations[1].Type, "core-site");
  EXPECT_EQ(real.Items[0].Configurations[1].Properties.DefaultFS,
            "hdfs://c6401.ambari.apache.org:8020");

  // The fixture that names fs.defaultFS only among the final attributes
  // has no value for it.
  AmbariServiceConfigVersions attributes_only;
  ASSERT_FALSE(DecodeJSON(
      sampleBody("ambari-service-config-versions.json", 0), &attributes_only));
  EXPECT_EQ(attributes_only.Items.at(0).Configurations.at(1).Properties
                .DefaultFS,
            "");
}

TEST(AmbariModelsTest, DecodesTheServicesOfEveryStackVersion) {
  AmbariServiceStackVersionsResponse r;
  ASSERT_FALSE(DecodeJSON(sampleBody("ambari-stack-versions.json", 0), &r));
  ASSERT_EQ(r.Items.size(), 1u);
  ASSERT_EQ(r.Items[0].Versions.size(), 1u);
  const auto& services = r.Items[0].Versions[0].Services;
  // Indexes 0 and 7 are the first and last of the eight, so the checks below also show that the
  // order of the answer is kept.
  ASSERT_EQ(services.size(), 8u);
  EXPECT_EQ(services[0].StackServices.DisplayName, "Falcon");
  EXPECT_EQ(services[0].StackServices.ServiceVersion, "0.5.0.2.1");
  EXPECT_EQ(services[7].StackServices.DisplayName, "ZooKeeper");
}

TEST(AmbariModelsTest, MatchesKeysInAnyLetterCaseAndLeavesMissingOnesEmpty) {
  AmbariServiceConfigVersions r;
  // Only keys are matched without regard to case; the value "Core-Site" must come back unchanged.
  // The empty second item still counts as an item, with no configurations.
  ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(R"({"ITEMS":[
      {"Configurations":[{"TYPE":"Core-Site",
                          "Properties":{"FS.DEFAULTFS":"hdfs://nn:8020"}},
                         {"type":"core-site"}]},
      {}]})"),
                          &r));
  ASSERT_EQ(r.Items.size(), 2u);
  EXPECT_EQ(r.Items[0].Configurations[0].Type, "Core-Site");
  EXPECT_EQ(r.Items[0].Configurations[0].Properties.DefaultFS,
            "hdfs://nn:8020");
  EXPECT_EQ(r.Items[0].Configurations[1].Properties.DefaultFS, "");
  EXPECT_TRUE(r.Items[1].Configurations.empty());
}

TEST(AmbariModelsTest, DecodesAmbariErrorBodies) {
  AmbariError e;
  ASSERT_FALSE(DecodeJSON(sampleBody("ambari-errors.json", 2), &e));
  EXPECT_EQ(e.Status, 403);
  EXPECT_EQ(e.Message, "Full authentication is required to access this resource");

  AmbariError wrong_type;
  // The text "403" is not converted to a number. The error names the record and member as well as
  // the found and wanted types, and its exact wording is fixed here.
  Error err = DecodeJSON(nlohmann::json::parse(R"({"status":"403"})"),
                         &wrong_type);
  EXPECT_EQ(err.Text(),
            "json: cannot unmarshal string into field AmbariError.status of "
            "type int64");
}

}  // namespace
}  // namespace mc::models
