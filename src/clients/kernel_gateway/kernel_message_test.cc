/*
 * Checks that a request is written as the exact text sent, that a reply is picked out by its type
 * and parent id, and that text which is no JSON or nests too deep is turned away. The helpers
 * nested and reply build texts of a chosen depth, which the matching and the indenting tests use
 * to probe both sides of the 512-level limit. No connection is opened: the texts go straight into
 * the functions.
 */
#include "clients/kernel_gateway/kernel_message.h"

#include <gtest/gtest.h>

namespace mc::clients::kernel_gateway {
namespace {

TEST(KernelMessageTest, TheRequestGoesOutAsTheChannelExpectsIt) {
  // 2023-01-27T15:21:56.575Z: the fraction is not written.
  auto when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(1674832916575));
  models::JKGMessage m = NewKernelInfoRequest("alice", "c649-id", when);
  // The whole text is compared, so member order, the members left empty and the closing line feed
  // are all fixed by this one check.
  EXPECT_EQ(WireText(m),
            R"({"header":{"username":"alice","version":"5.0",)"
            R"("msg_type":"kernel_info_request","msg_id":"c649-id","session":"",)"
            R"("date":"2023-01-27T15:21:56Z"},"parent_header":{"username":"",)"
            R"("version":"","msg_type":"","msg_id":"","session":"","date":""},)"
            R"("channel":"shell","content":{"language_info":{}},)"
            R"("metadata":null,"buffers":null})"
            "\n");
}

// An object nested `depth` levels: {"a":{"a":...{}}}.
std::string nested(int depth) {
  // For depth 3 the loop runs twice, the innermost {} is the third level, and two braces close the
  // rest. The depth must be at least 1, because a negative brace count would wrap in the cast to
  // size_t.
  std::string out;
  for (int i = 1; i < depth; ++i) out += "{\"a\":";
  out += "{}";
  out.append(static_cast<size_t>(depth - 1), '}');
  return out;
}

// Our reply with one more member; the reply's own object is one level.
std::string reply(const std::string& member, const std::string& value) {
  // The value goes in unquoted, so it must be JSON itself. With nested(511) the whole text is 1 +
  // 511 = 512 levels deep.
  return R"({"msg_type":"kernel_info_reply","parent_header":{"msg_id":"mine"},")" +
         member + "\":" + value + "}";
}

TEST(KernelMessageTest, OnlyTheReplyToOurRequestMatches) {
  // The id mine_7_0 shows that ids are compared whole and not by prefix. In the codemirror_mode
  // case three objects enclose nested(99997), which makes 100000 levels.
  struct Case {
    std::string name;
    std::string text;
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
      // Nesting: up to the limit a message is read, past it (in any
      // member, also of a message that would be skipped) it is one that
      // does not decode.
      {"reply 511 levels deep", reply("metadata", nested(510)), true},
      {"reply 512 levels deep", reply("metadata", nested(511)), true},
      {"reply 513 levels deep", reply("metadata", nested(512)), false},
      {"reply 100000 levels deep in codemirror_mode",
       reply("content", R"({"language_info":{"codemirror_mode":)" +
                            nested(99997) + "}}"),
       false},
      {"status 100000 levels deep",
       R"({"msg_type":"status","metadata":)" + nested(99999) + "}", false},
  };
  for (const Case& c : cases) {
    // Each text takes both routes, the full decode followed by the match and the early-out reader,
    // and the two must agree.
    models::JKGMessage m = ReadKernelMessage(c.text);
    EXPECT_EQ(IsKernelInfoReply(m, "mine"), c.matches) << c.name;
    auto reply = ReadKernelInfoReply(c.text, "mine");
    ASSERT_EQ(reply.has_value(), c.matches) << c.name;
    if (reply) {
      // The early-out reader decodes again from the start after a match, so its result must equal
      // the full decode member for member.
      EXPECT_EQ(models::ToJSON(*reply), models::ToJSON(m)) << c.name;
    }
  }
  // An empty id never matches an empty parent.
  EXPECT_FALSE(IsKernelInfoReply(
      ReadKernelMessage(R"({"msg_type":"kernel_info_reply"})"), ""));
}

TEST(KernelMessageTest, TextThatIsNoJSONReadsAsAnEmptyMessage) {
  // Empty text and an object cut off midway both fail to parse and leave the message as
  // constructed.
  EXPECT_TRUE(models::IsEmpty(ReadKernelMessage("")));
  EXPECT_TRUE(models::IsEmpty(ReadKernelMessage("{\"header\":")));
}

TEST(KernelMessageTest, IndentKeepsMemberOrder) {
  // Here b stays ahead of a, where a plain nlohmann::json would sort the keys.
  EXPECT_EQ(IndentJSON(R"({"b":1,"a":[true,{"c":null}]})"),
            "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    {\n      \"c\": null\n"
            "    }\n  ]\n}");
  EXPECT_EQ(IndentJSON("not json"), "not json");
  // Past the nesting limit a message is traced as it came.
  const std::string deep = reply("metadata", nested(512));
  EXPECT_EQ(IndentJSON(deep), deep);
  // At exactly 512 levels the text is still parsed, so the indented result differs from the input.
  EXPECT_NE(IndentJSON(reply("metadata", nested(511))),
            reply("metadata", nested(511)));
}

}  // namespace
}  // namespace mc::clients::kernel_gateway
