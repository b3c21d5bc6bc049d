#include "clients/kernel_gateway/kernel_message.h"

#include <gtest/gtest.h>

namespace mc::clients::kernel_gateway {
namespace {

TEST(KernelMessageTest, TheRequestGoesOutAsTheChannelExpectsIt) {
  // 2023-01-27T15:21:56.575Z: the fraction is not written.
  auto when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1674832916575));
  models::JKGMessage m = NewKernelInfoRequest("alice", "c649-id", when);
  EXPECT_EQ(WireText(m),
            R"({"header":{"username":"alice","version":"5.0",)"
            R"("msg_type":"kernel_info_request","msg_id":"c649-id","session":"",)"
            R"("date":"2023-01-27T15:21:56Z"},"parent_header":{"username":"",)"
            R"("version":"","msg_type":"","msg_id":"","session":"","date":""},)"
            R"("channel":"shell","content":{"language_info":{}},)"
            R"("metadata":null,"buffers":null})"
            "\n");
}

TEST(KernelMessageTest, OnlyTheReplyToOurRequestMatches) {
  struct Case {
    const char* name;
    const char* text;
    bool matches;
  } cases[] = {
      {"the reply", R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"mine"}})",
       true},
      {"reply to another request",
       R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"mine_7_0"}})", false},
      {"status of our request",
       R"({"msg_type":"status","parent_header":{"msg_id":"mine"},"content":{"execution_state":"idle"}})",
       false},
      {"type only in the header",
       R"({"header":{"msg_type":"kernel_info_reply"},"parent_header":{"msg_id":"mine"}})",
       false},
      {"no parent", R"({"msg_type":"kernel_info_reply"})", false},
      {"not JSON", "kernel_info_reply mine", false},
      {"a JSON array", "[1,2]", false},
      {"parent header of the wrong kind",
       R"({"msg_type":"kernel_info_reply","parent_header":"mine"})", false},
      {"reply with a text codemirror_mode",
       R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"mine"},)"
       R"("content":{"language_info":{"codemirror_mode":"python","name":"python"}}})",
       true},
  };
  for (const Case& c : cases) {
    models::JKGMessage m = ReadKernelMessage(c.text);
    EXPECT_EQ(IsKernelInfoReply(m, "mine"), c.matches) << c.name;
  }
  // An empty id never matches an empty parent.
  EXPECT_FALSE(IsKernelInfoReply(
      ReadKernelMessage(R"({"msg_type":"kernel_info_reply"})"), ""));
}

TEST(KernelMessageTest, TextThatIsNoJSONReadsAsAnEmptyMessage) {
  EXPECT_TRUE(models::IsEmpty(ReadKernelMessage("")));
  EXPECT_TRUE(models::IsEmpty(ReadKernelMessage("{\"header\":")));
}

TEST(KernelMessageTest, IndentKeepsMemberOrder) {
  EXPECT_EQ(IndentJSON(R"({"b":1,"a":[true,{"c":null}]})"),
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    {\n      \"c\": null\n"
            "    }\n  ]\n}");
  EXPECT_EQ(IndentJSON("not json"), "not json");
}

}  // namespace
}  // namespace mc::clients::kernel_gateway
