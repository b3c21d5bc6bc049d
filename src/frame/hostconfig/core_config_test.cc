/*
 * Exercises the settings reader against real files in a temporary directory. A test usually writes
 * a file, opens a reader, reads or sets a value and then looks at three things: the value, the
 * bytes left on disk and the errors passed to the handler. The first access to a file's values is
 * what loads it, so the order of these steps matters throughout. The cases cover missing, good,
 * damaged, wrongly versioned and unreadable files.
 */
#include "frame/hostconfig/core_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testing/plugin_home.h"
#include "testing/test_files.h"

namespace mc::frame::core_config {
namespace {

using testing::Mode;
using testing::ReadAll;
using testing::RunningAsRoot;
using testing::TempDir;
using testing::WriteAll;

// What a first run writes, compared byte for byte: two-blank indentation, members in record order
// and no newline at the end. PluginRepos has its default entry because the file was missing when
// the reader was made.
const char kNewHostFile[] = R"({
  "ConsoleEndpoint": "",
  "Region": "",
  "RegionID": "",
  "RegionType": "",
  "IAMID": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "PluginRepos": [
    {
      "Name": "Quellon",
      "URL": "https://plugins.example.com"
    }
  ],
  "Locale": "",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 0,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false
})";

// Each test gets its own directory and error list. The handler here records the error and returns,
// so the tests also see how the reader carries on with the values it holds.
class CoreConfigTest : public ::testing::Test {
 protected:
  std::string configDir() const { return tmp_.Join(".quellon"); }
  std::string hostFile() const { return configDir() + "/config.json"; }
  std::string cfFile() const { return configDir() + "/.cf/config.json"; }

  // Call this after writing the test's files: whether a file is missing is noted when the reader
  // is made, and that decides if PluginRepos starts with the default entry.
  std::unique_ptr<ReadWriter> open() {
    return NewCoreConfigFromPath(hostFile(), cfFile(), [this](const Error& e) {
      errors_.push_back(e.Text());
    });
  }

  TempDir tmp_;
  std::vector<std::string> errors_;
};

TEST_F(CoreConfigTest, MissingHostFileIsCreatedOnFirstRead) {
  auto config = open();
  // Making the reader creates nothing; the Locale call below triggers the load that writes the
  // file.
  EXPECT_FALSE(std::filesystem::exists(configDir()));
  EXPECT_EQ(config->Locale(), "");
  EXPECT_EQ(ReadAll(hostFile()), kNewHostFile);
  // The record has members for access tokens, so the file and its directory are open to their
  // owner only.
  EXPECT_EQ(Mode(hostFile()), 0600u);
  EXPECT_EQ(Mode(configDir()), 0700u);
  // The compatibility file is loaded only when one of its values is read.
  EXPECT_FALSE(std::filesystem::exists(cfFile()));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CoreConfigTest, ReadsTheHostFile) {
  // A member the record does not know is accepted without an error, so it is no reason to rewrite
  // the file.
  WriteAll(hostFile(), R"({"Locale": "fr_FR", "Trace": "/tmp/t.log",
    "ColorEnabled": "false", "HTTPTimeout": 30,
    "CheckCLIVersionDisabled": true, "Unknown": [1]})");
  const std::string before = ReadAll(hostFile());
  auto config = open();
  EXPECT_EQ(config->Locale(), "fr_FR");
  EXPECT_EQ(config->Trace(), "/tmp/t.log");
  EXPECT_EQ(config->ColorEnabled(), "false");
  EXPECT_EQ(config->HTTPTimeout(), 30);
  EXPECT_TRUE(config->CheckCLIVersionDisabled());
  // A good file is only read.
  EXPECT_EQ(ReadAll(hostFile()), before);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CoreConfigTest, AbsentMembersReadEmpty) {
  // An empty object is valid, so the built-in record supplies the values and the file is not
  // filled in on disk.
  WriteAll(hostFile(), "{}");
  auto config = open();
  EXPECT_EQ(config->Locale(), "");
  EXPECT_EQ(config->Trace(), "");
  EXPECT_EQ(config->ColorEnabled(), "");
  EXPECT_EQ(config->HTTPTimeout(), 0);
  EXPECT_FALSE(config->CheckCLIVersionDisabled());
  EXPECT_EQ(ReadAll(hostFile()), "{}");
}

TEST_F(CoreConfigTest, FileIsReadOnce) {
  WriteAll(hostFile(), R"({"Locale": "de_DE"})");
  auto config = open();
  EXPECT_EQ(config->Locale(), "de_DE");
  // The load has already run for this reader, so a change made from outside does not show in later
  // reads.
  WriteAll(hostFile(), R"({"Locale": "ja_JP"})");
  EXPECT_EQ(config->Locale(), "de_DE");
}

TEST_F(CoreConfigTest, SettersWriteMembersInRecordOrder) {
  // Members out of order, one the record does not know, and no plug-in
  // repository entry: a file that exists gets none added.
  WriteAll(hostFile(), R"({"Trace": "true", "Extra": {"k": "<v>"},
    "Locale": "it_IT", "Region": "eu"})");
  auto config = open();
  config->SetHTTPTimeout(60);
  EXPECT_EQ(ReadAll(hostFile()), R"({
  "ConsoleEndpoint": "",
  "Region": "eu",
  "RegionID": "",
  "RegionType": "",
  "IAMID": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "PluginRepos": [],
  "Locale": "it_IT",
  "Trace": "true",
  "ColorEnabled": "",
  "HTTPTimeout": 60,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false,
  "Extra": {
    "k": "\u003cv\u003e"
  }
})");
  config->SetLocale("ko_KR");
  EXPECT_EQ(config->Locale(), "ko_KR");
  EXPECT_NE(ReadAll(hostFile()).find("\"Locale\": \"ko_KR\""),
            std::string::npos);
}

TEST_F(CoreConfigTest, DamagedHostFileIsRewrittenWithWhatFits) {
  // The first two cases yield no members at all. In the others 5 is not a string and 1.5 is not an
  // integer, so just that member keeps its empty value. The last case has 513 levels, the object
  // and 512 arrays, one more than is accepted.
  struct {
    std::string content;
    std::string want_locale, want_trace;
  } cases[] = {
      {"{broken", "", ""},
      {"[1]", "", ""},
      // A member of the wrong type is dropped, the others are kept.
      {R"({"Locale": 5, "Trace": "true"})", "", "true"},
      {R"({"HTTPTimeout": 1.5, "Locale": "es_ES"})", "es_ES", ""},
      // Nested past the limit: nothing of it is taken, however well formed.
      {R"({"Locale": "es_ES", "Trace": "true", "X": )" +
           std::string(512, '[') + std::string(512, ']') + "}",
       "", ""},
  };
  for (const auto& c : cases) {
    WriteAll(hostFile(), c.content);
    auto config = open();
    // Capturing has to start before the first read, because that read loads the file and prints
    // the notice. The text is compared after two reads, so a notice printed twice would fail.
    mc::testing::CapturedStderr err(tmp_.Join("stderr"));
    EXPECT_EQ(config->Locale(), c.want_locale) << c.content;
    EXPECT_EQ(config->Trace(), c.want_trace) << c.content;
    // The host's own data is kept beside the file, and the user told so.
    EXPECT_EQ(err.Text(), "The file " + hostFile() +
                              " could not be read and has been reset; its "
                              "former content is kept in " +
                              hostFile() + ".damaged\n");
    // The path is the same in every round, so this also shows that a newer damaged file replaces
    // the copy kept from the round before.
    EXPECT_EQ(ReadAll(hostFile() + ".damaged"), c.content);
    EXPECT_EQ(Mode(hostFile() + ".damaged"), 0600u);
    const std::string rewritten = ReadAll(hostFile());
    EXPECT_NE(rewritten, c.content);
    EXPECT_NE(rewritten.find("\"Locale\": \"" + c.want_locale + "\""),
              std::string::npos)
        << rewritten;
    // A damaged file still counts as existing, so the rebuilt record does not get the default
    // repository.
    EXPECT_NE(rewritten.find("\"PluginRepos\": []"), std::string::npos);
  }
  // Damage is dealt with by the reset and the notice; the handler does not hear of it.
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CoreConfigTest, NestingUpToTheLimitIsRead) {
  // The object and 511 arrays in it: 512 levels.
  WriteAll(hostFile(), R"({"Locale": "es_ES", "X": )" + std::string(511, '[') +
                           std::string(511, ']') + "}");
  auto config = open();
  EXPECT_EQ(config->Locale(), "es_ES");
  EXPECT_FALSE(std::filesystem::exists(hostFile() + ".damaged"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CoreConfigTest, CompatibilityFileNeedsVersion3) {
  // The version must be the integer 3: another number, a missing member and the string "3" all
  // make the reader ignore the rest of the file. That is not reported as a failure, so the load
  // leaves the file alone.
  struct {
    std::string content;
    bool want_ssl_disabled;
  } cases[] = {
      {R"({"ConfigVersion": 3, "SSLDisabled": true})", true},
      {R"({"ConfigVersion": 2, "SSLDisabled": true})", false},
      {R"({"SSLDisabled": true})", false},
      {R"({"ConfigVersion": "3", "SSLDisabled": true})", false},
  };
  for (const auto& c : cases) {
    WriteAll(cfFile(), c.content);
    auto config = open();
    EXPECT_EQ(config->IsSSLDisabled(), c.want_ssl_disabled) << c.content;
    // Another version is read as empty, not rewritten.
    EXPECT_EQ(ReadAll(cfFile()), c.content);
  }
}

TEST_F(CoreConfigTest, CompatibilityFileIsWrittenWithVersion3) {
  WriteAll(cfFile(), R"({"ConfigVersion": 2, "UAAOAuthClient": "other",
    "SSLDisabled": true})");
  auto config = open();
  // The load ignores the version 2 content, so the setter writes the built-in record: "other" is
  // gone and the client is "cf" again.
  config->SetSSLDisabled(false);
  const std::string written = ReadAll(cfFile());
  // A reverse search limited to position 0 tests that the text starts with this prefix.
  EXPECT_EQ(written.rfind("{\n  \"ConfigVersion\": 3,\n", 0), 0u) << written;
  EXPECT_NE(written.find("\"UAAOAuthClient\": \"cf\",\n"
                         "  \"UAAOAuthClientSecret\": \"\","),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"SSLDisabled\": false"), std::string::npos);
}

TEST_F(CoreConfigTest, MissingCompatibilityFileIsCreated) {
  auto config = open();
  // Reading a value is enough to create this file too, with version 3 and the default repository.
  EXPECT_FALSE(config->IsSSLDisabled());
  const std::string written = ReadAll(cfFile());
  EXPECT_EQ(written.rfind("{\n  \"ConfigVersion\": 3,\n", 0), 0u);
  EXPECT_NE(
      written.find("\"PluginRepos\": [\n    {\n      \"Name\": \"Quellon\""),
      std::string::npos)
      << written;
  EXPECT_EQ(Mode(cfFile()), 0600u);
  EXPECT_EQ(Mode(configDir() + "/.cf"), 0700u);
}

TEST_F(CoreConfigTest, LoadFailureGoesToTheHandler) {
  // The configuration directory would have to be inside a regular file.
  WriteAll(tmp_.Join(".quellon"), "");
  auto config = open();
  EXPECT_EQ(config->Locale(), "");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "open " + hostFile() + ": not a directory");
  // Loaded once, even when the load failed and the handler returned.
  EXPECT_EQ(config->Trace(), "");
  EXPECT_EQ(errors_.size(), 1u);
  // The setter does not load again, so the second error comes from the failed write alone.
  config->SetTrace("true");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[1], "open " + hostFile() + ": not a directory");
}

TEST_F(CoreConfigTest, RefusedReadGoesToTheHandlerAndKeepsTheFile) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  WriteAll(hostFile(), R"({"Locale": "fr_FR"})");
  // The file still exists but cannot be opened, which must be told apart from a missing or damaged
  // one: neither a new record nor a reset may replace it.
  std::filesystem::permissions(hostFile(), std::filesystem::perms::none);
  auto config = open();
  EXPECT_EQ(config->Locale(), "");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "open " + hostFile() + ": permission denied");
  // Read permission is given back so that the test itself can check that the content is unchanged.
  std::filesystem::permissions(hostFile(), std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadAll(hostFile()), R"({"Locale": "fr_FR"})");
}

}  // namespace
}  // namespace mc::frame::core_config
