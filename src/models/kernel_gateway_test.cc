/*
 * Checks the written form of messages and creation bodies, and what the tree decoders take from
 * good and faulty JSON. The decode helper drops the error so that tests can look at a partly
 * filled message; the specification and listing test calls DecodeJSON itself and asserts success.
 */
#include "models/kernel_gateway.h"

#include <gtest/gtest.h>

namespace mc::models {
namespace {

// Only decoding errors are dropped: text that is not valid JSON still makes parse throw.
JKGMessage decode(const std::string& text) {
  JKGMessage m;
  (void)DecodeJSON(nlohmann::json::parse(text), &m);
  return m;
}

TEST(KernelGatewayModelsTest, AnEmptyMessageKeepsItsFixedMembers) {
  // Comparing the dumped text fixes the order of the members as well as their presence. The
  // top-level msg_type and msg_id are missing because they are empty, while the same keys inside
  // both headers stay.
  EXPECT_EQ(ToJSON(JKGMessage{}).dump(),
            R"({"header":{"username":"","version":"","msg_type":"","msg_id":"",)"
            R"("session":"","date":""},"parent_header":{"username":"",)"
            R"("version":"","msg_type":"","msg_id":"","session":"","date":""},)"
            R"("channel":"","content":{"language_info":{}},"metadata":null,)"
            R"("buffers":null})");
  EXPECT_TRUE(IsEmpty(JKGMessage{}));
}

TEST(KernelGatewayModelsTest, ACreationBodyAlwaysNamesBothMembers) {
  // The braces fill Id and then Name, so swapping the two members in KernelInfo would swap the
  // values here.
  EXPECT_EQ(ToJSON(KernelInfo{"", "python3"}).dump(),
            R"({"id":"","name":"python3"})");
}

TEST(KernelGatewayModelsTest, AReplyIsReadWhole) {
  JKGMessage m = decode(R"({
    "header": {"msg_id": "r1", "msg_type": "kernel_info_reply", "version": "5.3"},
    "msg_id": "r1", "msg_type": "kernel_info_reply",
    "parent_header": {"msg_id": "c649", "msg_type": "kernel_info_request"},
    "metadata": {}, "buffers": [], "channel": "shell",
    "content": {"status": "ok", "implementation": "ipython",
      "implementation_version": "8.8.0", "protocol_version": "5.3",
      "language_info": {"name": "python", "version": "3.10.8",
        "file_extension": ".py", "codemirror_mode": {"name": "ipython", "version": 3}},
      "banner": "Python 3.10.8\n",
      "help_links": [{"text": "Python Reference", "url": "https://docs.python.org/3.10"}]}})");
  EXPECT_EQ(m.MessageType, "kernel_info_reply");
  EXPECT_EQ(m.ParentHeader.MsgId, "c649");
  EXPECT_EQ(m.Content.LanguageInfo.Name, "python");
  // The number 3 is kept as a JSON number beside the text member "name", which a map of strings
  // could not hold.
  EXPECT_EQ(m.Content.LanguageInfo.CodemirrorMode.at("version"), 3);
  EXPECT_EQ(m.Content.Banner, "Python 3.10.8\n");
  ASSERT_EQ(m.Content.HelpLinks.size(), 1u);
  EXPECT_EQ(m.Content.HelpLinks[0].Url, "https://docs.python.org/3.10");
  // An empty object or array is a value of its own, distinct from the null of an absent member.
  EXPECT_TRUE(m.Metadata.is_object());
  EXPECT_TRUE(m.Buffers.is_array());
  EXPECT_FALSE(IsEmpty(m));
}

TEST(KernelGatewayModelsTest, MembersOfTheWrongKindAreLeftEmptyAndTheRestTaken) {
  // Five members have the wrong kind: metadata, buffers, the parent header's version,
  // codemirror_mode and banner. Each sits near valid ones, which shows that a fault at one level
  // stops neither its neighbours nor the levels above.
  JKGMessage m = decode(R"({
    "msg_type": "kernel_info_reply", "metadata": [1], "buffers": {},
    "parent_header": {"msg_id": "p", "version": 5},
    "content": {"language_info": {"name": "python", "codemirror_mode": "python"},
                "banner": 7, "implementation": "ipython"}})");
  EXPECT_EQ(m.MessageType, "kernel_info_reply");
  EXPECT_EQ(m.ParentHeader.MsgId, "p");
  // The number 5 is not turned into the text "5".
  EXPECT_EQ(m.ParentHeader.Version, "");
  EXPECT_EQ(m.Content.LanguageInfo.Name, "python");
  EXPECT_TRUE(m.Content.LanguageInfo.CodemirrorMode.empty());
  EXPECT_EQ(m.Content.Banner, "");
  EXPECT_EQ(m.Content.Implementation, "ipython");
  EXPECT_TRUE(m.Metadata.is_null());
  EXPECT_TRUE(m.Buffers.is_null());
}

TEST(KernelGatewayModelsTest, SpecificationsAndKernelsDecodeLeniently) {
  KernelSpecsResponse specs;
  // "Default" is matched to "default" despite its capital. Keys without a member in the record,
  // here interrupt_mode and the specification's metadata, are passed over without an error.
  ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(R"({"Default": "python3",
    "kernelspecs": {"pyspark3": {"name": "pyspark3", "resources": {},
      "spec": {"argv": ["/usr/bin/python3", "-m"], "env": {"SPARK_HOME": "/opt/spark"},
               "display_name": "PySpark 3", "language": "python",
               "interrupt_mode": "signal", "metadata": {}}}}})"),
                          &specs));
  EXPECT_EQ(specs.Default, "python3");
  const KernelDetails& d = specs.Specs.at("pyspark3").Spec;
  EXPECT_EQ(d.Argv, (std::vector<std::string>{"/usr/bin/python3", "-m"}));
  EXPECT_EQ(d.Env.at("SPARK_HOME"), "/opt/spark");
  EXPECT_EQ(d.DisplayName, "PySpark 3");

  KernelInfoResponse list;
  ASSERT_FALSE(DecodeJSON(nlohmann::json::parse(
                              R"([{"id": "a-b", "name": "python3", "connections": 0}])"),
                          &list));
  ASSERT_EQ(list.Kernels.size(), 1u);
  EXPECT_EQ(list.Kernels[0].Id, "a-b");

  JKGError e;
  // A null reason leaves the text empty and is no error, unlike a value of the wrong kind.
  ASSERT_FALSE(DecodeJSON(
      nlohmann::json::parse(R"({"message": "Kernel does not exist: 1", "reason": null})"),
      &e));
  EXPECT_EQ(e.Message, "Kernel does not exist: 1");
  EXPECT_EQ(e.Reason, "");
}

}  // namespace
}  // namespace mc::models
