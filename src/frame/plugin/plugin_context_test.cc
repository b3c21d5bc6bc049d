/*
 * Checks the plug-in context against real files in a temporary directory and a map-backed
 * environment. Each test writes the host files it needs, makes a context and compares the getters'
 * answers, or the panic text when the host file cannot be opened. Because the context reads
 * lazily, the tests can also tell from the presence of the host file whether a getter touched it.
 */
#include "frame/plugin/plugin_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/i18n/i18n.h"
#include "testing/test_files.h"

namespace mc::frame {
namespace {

using testing::PanicText;
using testing::ReadAll;
using testing::RunningAsRoot;
using testing::TempDir;
using testing::WriteAll;

class PluginContextTest : public ::testing::Test {
 protected:
  // QUELLON_HOME moves the configuration directory to <tmp>/.quellon, which keeps the tests away
  // from the user's real settings.
  PluginContextTest() { env_.Set("QUELLON_HOME", tmp_.path()); }

  std::string hostFile() const { return tmp_.Join(".quellon/config.json"); }
  std::string cfFile() const { return tmp_.Join(".quellon/.cf/config.json"); }
  // Each call gives a new context with nothing read yet. It refers to env_, so variables set
  // afterwards are seen by a context that already exists.
  std::unique_ptr<PluginContext> context() {
    return GetPluginContext("marlow-compute", env_);
  }

  TempDir tmp_;
  MapEnvironment env_;
};

TEST_F(PluginContextTest, StoreLivesInThePluginDirectory) {
  auto ctx = context();
  const std::string dir = tmp_.Join(".quellon/plugins/marlow-compute");
  EXPECT_EQ(ctx->PluginDirectory(), dir);
  // Set returns an Error that tests true on failure, so EXPECT_FALSE means the write succeeded.
  EXPECT_FALSE(ctx->PluginConfig().Set("knoxPort", 8443));
  EXPECT_EQ(ReadAll(dir + "/config.json"), "{\n  \"knoxPort\": 8443\n}");
}

TEST_F(PluginContextTest, HostSettingsAndTheirVariables) {
  WriteAll(hostFile(), R"({"Locale": "fr_FR", "Trace": "host-trace",
    "ColorEnabled": "true", "HTTPTimeout": 45,
    "CheckCLIVersionDisabled": true})");
  // The SSL setting comes from this second file, not from the host file written above.
  WriteAll(cfFile(), R"({"ConfigVersion": 3, "SSLDisabled": true})");
  auto ctx = context();
  EXPECT_EQ(ctx->Locale(), "fr_FR");
  EXPECT_EQ(ctx->Trace(), "host-trace");
  EXPECT_EQ(ctx->ColorEnabled(), "true");
  EXPECT_EQ(ctx->CommandNamespace(), "");
  EXPECT_EQ(ctx->CLIName(), "qln");
  EXPECT_FALSE(ctx->VersionCheckEnabled());
  EXPECT_EQ(ctx->HTTPTimeout(), 45);
  EXPECT_TRUE(ctx->IsSSLDisabled());

  // Set after the context has already answered from the host file: the variables must win at once,
  // without a new context.
  env_.Set("QUELLON_TRACE", "/var/log/trace");
  env_.Set("QUELLON_COLOR", "false");
  env_.Set("QUELLON_PLUGIN_NAMESPACE", "mc");
  env_.Set("QUELLON_CLI", "quellon");
  EXPECT_EQ(ctx->Trace(), "/var/log/trace");
  EXPECT_EQ(ctx->ColorEnabled(), "false");
  EXPECT_EQ(ctx->CommandNamespace(), "mc");
  EXPECT_EQ(ctx->CLIName(), "quellon");
  EXPECT_EQ(ctx->Environment().GetOr("QUELLON_CLI"), "quellon");

  // Empty variables do not override.
  env_.Set("QUELLON_TRACE", "");
  env_.Set("QUELLON_CLI", "");
  EXPECT_EQ(ctx->Trace(), "host-trace");
  EXPECT_EQ(ctx->CLIName(), "qln");
}

TEST_F(PluginContextTest, TraceVariableLeavesTheHostFileUnread) {
  env_.Set("QUELLON_TRACE", "true");
  auto ctx = context();
  EXPECT_EQ(ctx->Trace(), "true");
  // Reading the host configuration creates a missing host file, so its absence shows that Trace()
  // stopped at the variable.
  EXPECT_FALSE(std::filesystem::exists(hostFile()));
}

TEST_F(PluginContextTest, HostLocaleSelectsTheTranslation) {
  struct {
    std::string host_file;
    std::string want_failed;
  } cases[] = {
      {R"({"Locale": "fr_FR"})", "ÉCHEC"},
      {R"({"Locale": "de_DE"})", "FEHLGESCHLAGEN"},
      {"", "FAILED"},  // no host file: made on this first read, English
  };
  for (const auto& c : cases) {
    // The previous case leaves a host file behind; without the removal, the case with no file
    // would read the German one.
    std::filesystem::remove(hostFile());
    if (!c.host_file.empty()) WriteAll(hostFile(), c.host_file);
    // A new context per case, so that no locale read for an earlier case can be reused.
    auto ctx = context();
    EXPECT_EQ(Tfunc({ctx->Locale()})("FAILED", {}), c.want_failed);
    EXPECT_TRUE(std::filesystem::exists(hostFile()));
  }
}

TEST_F(PluginContextTest, HostFileFailureIsAConfigurationError) {
  // The configuration directory would have to be inside a regular file.
  env_.Set("QUELLON_HOME", tmp_.Join("file"));
  WriteAll(tmp_.Join("file"), "");
  // Made outside PanicText on purpose: building the context must succeed, and the failure may
  // appear only when Locale() reads the file.
  auto ctx = context();
  EXPECT_EQ(PanicText([&] { (void)ctx->Locale(); }),
            "configuration error: open " + tmp_.Join("file/.quellon") +
                "/config.json: not a directory");
}

TEST_F(PluginContextTest, UnreadableHostFileIsAConfigurationError) {
  // Root bypasses permission bits, so the open would succeed and no panic would come.
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  WriteAll(hostFile(), R"({"Locale": "fr_FR"})");
  std::filesystem::permissions(hostFile(), std::filesystem::perms::none);
  auto ctx = context();
  EXPECT_EQ(PanicText([&] { (void)ctx->Locale(); }),
            "configuration error: open " + hostFile() + ": permission denied");
}

}  // namespace
}  // namespace mc::frame
