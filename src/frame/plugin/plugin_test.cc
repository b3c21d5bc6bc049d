/*
 * Exercises the plug-in from outside and at its metadata writer. Most tests run it through
 * RunPlugin with a home directory of their own and compare exit code, standard output and standard
 * error; two call the plugin object or MetadataJSON directly. Together they fix the handshake, the
 * failure texts with and without colour or trace, the escaping of untrusted text, and the help
 * output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "frame/plugin/plugin.h"
#include "testing/plugin_home.h"
#include "util/json_text.h"
#include "testing/process.h"

namespace mc::frame {
namespace {

using mc::testing::RunPlugin;
using mc::testing::ScopedTempDir;

TEST(PluginTest, HandshakeWritesOnlyTheMetadata) {
  ScopedTempDir home;
  auto r = RunPlugin({"SendMetadata"}, home.path());
  EXPECT_EQ(r.exit_code, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test; the last byte
  // checked below shows that no newline follows the JSON.
  EXPECT_EQ(r.out.rfind("{\"Name\":\"marlow-compute\",", 0), 0u);
  EXPECT_EQ(r.out.back(), '}');
  EXPECT_EQ(r.err, "");
}

// Runs take the name that chooses the settings folder without building the
// metadata; it must be the name the host was told.
TEST(PluginTest, NameIsTheMetadataName) {
  // An empty registry and a null second argument are enough, since neither the name nor the
  // metadata checked here depends on a registered command.
  const Registry none;
  VeldtPlugin plugin(none, nullptr);
  EXPECT_EQ(plugin.Name(), plugin.GetMetadata().Name);
  EXPECT_EQ(plugin.Name(), "marlow-compute");
}

// The metadata writer copies plain runs itself; whatever the bytes, each
// text must come out exactly as util::JSONString escapes it.
TEST(PluginTest, MetadataTextsAreEscapedAsJSONStringDoes) {
  // Covers the empty text, short escapes, control bytes, multi-byte characters, the U+2028 and
  // U+2029 separators, and malformed UTF-8. The text with a NUL is given its length of 10, because
  // a plain literal would end at the NUL.
  const std::string texts[] = {
      "",
      "plain text",
      "usage:\n\tqln mc x [--user <user>] \"a\" & b\\c",
      std::string("nul\0and\x01\x1f\x7f", 10),
      "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
      "line\xe2\x80\xa8" "para\xe2\x80\xa9" "end",
      "bad \xff\xfe bytes \xc3",
      "\xe6\x97",
      "\xed\xa0\x80 surrogate, \xc0\xaf overlong",
  };
  for (const std::string& text : texts) {
    // The same text goes into each kind of text field, and the two commands differ so that an
    // empty alias, description, usage and flag list are written too. MinCliVersion is left alone
    // and must come out as zeros.
    PluginMetadata m;
    m.Name = text;
    m.Version = {1, 2, 3};
    m.Namespaces = {{text, text}};
    m.Commands = {{"mc", text, "", text, text, {{text, text, true}}},
                  {"mc", "b", text, "", "", {}}};
    using util::JSONString;
    const std::string want =
        "{\"Name\":" + JSONString(text) +
        ",\"Version\":{\"Major\":1,\"Minor\":2,\"Build\":3}"
        ",\"MinCliVersion\":{\"Major\":0,\"Minor\":0,\"Build\":0}"
        ",\"Namespaces\":[{\"Name\":" + JSONString(text) +
        ",\"Description\":" + JSONString(text) +
        "}],\"Commands\":[{\"Namespace\":\"mc\",\"Name\":" + JSONString(text) +
        ",\"Alias\":\"\",\"Description\":" + JSONString(text) +
        ",\"Usage\":" + JSONString(text) + ",\"Flags\":[{\"Name\":" +
        JSONString(text) + ",\"Description\":" + JSONString(text) +
        ",\"HasValue\":true}]},{\"Namespace\":\"mc\",\"Name\":\"b\",\"Alias\":" +
        JSONString(text) +
        ",\"Description\":\"\",\"Usage\":\"\",\"Flags\":[]}]}";
    EXPECT_EQ(MetadataJSON(m), want) << text;
  }
}

// SendMetadata is the handshake only when it is the sole argument, so with "x" after it the word
// is looked up as a command and fails. "Endpoint" shows that names are case-sensitive, and "50%d"
// that the name is not taken as a format string.
TEST(PluginTest, UnknownCommandsFail) {
  ScopedTempDir home;
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"nope"}, "FAILED\nBad Command nope\n\n"},
      {{"SendMetadata", "x"}, "FAILED\nBad Command SendMetadata\n\n"},
      {{"Endpoint"}, "FAILED\nBad Command Endpoint\n\n"},
      {{"50%d"}, "FAILED\nBad Command 50%d\n\n"},
  };
  for (const auto& c : cases) {
    auto r = RunPlugin(c.args, home.path());
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, c.out);
  }
  // With colour on, the escape codes wrap FAILED and the command name separately and leave the
  // words between them plain.
  auto colored = RunPlugin({"nope"}, home.path(), {{"QUELLON_COLOR", "true"}});
  EXPECT_EQ(colored.out,
            "\x1b[1;31mFAILED\x1b[0m\nBad Command \x1b[1;33mnope\x1b[0m\n\n");
}

TEST(PluginTest, NoArgumentsIsAnUnexpectedFailure) {
  ScopedTempDir home;
  auto r = RunPlugin({}, home.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "An unexpected error occurred during execution: no command was "
            "given\n\n");
  // The upper-case "TRUE" turns tracing on just as "true" does in the next test; the message is
  // then followed by further text, so only its beginning is compared.
  auto traced = RunPlugin({}, home.path(), {{"QUELLON_TRACE", "TRUE"}});
  EXPECT_EQ(traced.exit_code, 1);
  EXPECT_EQ(traced.out.rfind("DEBUG: no command was given ", 0), 0u);
}

// The text of an unexpected failure may quote a path: a QUELLON_HOME named
// with control characters, whose store cannot be made (its folder is a
// file), must not reach the terminal raw.
TEST(PluginTest, AnUnexpectedFailuresTextIsShownEscaped) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows file names hold no control characters";
#else
  ScopedTempDir dir;
  // The name holds ESC, BEL, CR, backspace, DEL and U+009B, the last written as the two bytes c2
  // 9b.
  const std::string home =
      dir.path() + "/h\x1b]0;owned\a\x1b[2J\r\b\x7f\xc2\x9bx";
  const std::string shown =
      dir.path() + "/h\\x1b]0;owned\\x07\\x1b[2J\\r\\x08\\x7f\\u009bx";
  std::filesystem::create_directories(home + "/.quellon/plugins");
  // An empty regular file takes the place of the plug-in's folder, so config.json cannot be made
  // beneath it.
  std::ofstream(home + "/.quellon/plugins/marlow-compute") << "";
  struct Case {
    std::map<std::string, std::string> env;
    std::string lead;
  } cases[] = {
      {{}, "An unexpected error occurred during execution: "},
      {{{"QUELLON_TRACE", "true"}}, "DEBUG: "},
  };
  for (const Case& c : cases) {
    auto r = RunPlugin({"endpoint"}, home, c.env);
    EXPECT_EQ(r.exit_code, 1) << c.lead;
    EXPECT_EQ(r.out.rfind(c.lead, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    auto raw = std::find_if(r.out.begin(), r.out.end(), [](char ch) {
      // Where char is signed, a byte such as 0xc3 is negative and would count as below 0x20; the
      // cast keeps UTF-8 text from being reported as a control character.
      const auto byte = static_cast<unsigned char>(ch);
      return (byte < 0x20 && byte != '\n') || byte == 0x7f;
    });
    EXPECT_EQ(raw, r.out.end()) << c.lead << r.out;
    // Needs its own check: both bytes of U+009B lie above 0x7f, so the byte scan above lets them
    // pass.
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << c.lead << r.out;
  }
#endif
}

TEST(PluginTest, HelpPrintsTheFullUsageAndExitsWithTwo) {
  mc::testing::PluginHome home;
  // Cluster commands look for the endpoint before they read their options.
  home.SetStore(
      R"({"endpoint":"https://mycluster.example.com","knoxPort":8443})");
  auto r = RunPlugin({"spark-job-status", "-h"}, home.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out.rfind("NAME:\n   spark-job-status - ", 0), 0u);
  EXPECT_EQ(r.err, "");
  // Unlike -h, a bad flag also writes to standard error, naming the flag with one dash although
  // two were given. The usage still goes to standard output, and the exit code is 2 in both cases.
  auto bad = RunPlugin({"username", "--bogus"}, home.path());
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err, "flag provided but not defined: -bogus\n");
  EXPECT_EQ(bad.out.rfind("NAME:\n   username - ", 0), 0u);
}

}  // namespace
}  // namespace mc::frame
