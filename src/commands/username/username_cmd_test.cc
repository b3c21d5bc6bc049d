/*
 * Runs the username command as a separate process in a temporary plugin home and compares both its
 * output and the exact text of the stored configuration. Runs within a test share one home, so a
 * later run sees what an earlier one saved.
 */
#include "commands/username/username_cmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/plugin_home.h"

namespace mc::commands {
namespace {

using mc::testing::ProcessResult;

class UsernameCmdTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    return home_.Run(args);
  }
  std::string StoreText() const { return home_.StoreText(); }

  testing::PluginHome home_;
};

// The steps build on each other: the name saved by the second run is what the third shows and the
// fourth erases.
TEST_F(UsernameCmdTest, SetsShowsAndErases) {
  ProcessResult none = Run({"username"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out,
            "OK\n"
            "               \n"
            "Username:   No value set   \n");

  ProcessResult set = Run({"username", "alice"});
  EXPECT_EQ(set.exit_code, 0);
  EXPECT_EQ(set.out,
            "Registering user 'alice'...\nOK\nDefault user name 'alice' set.\n");
  EXPECT_EQ(StoreText(), "{\n  \"username\": \"alice\"\n}");

  ProcessResult shown = Run({"username"});
  EXPECT_EQ(shown.out,
            "OK\n"
            "               \n"
            "Username:   alice   \n");

  ProcessResult erased = Run({"username", "--unset"});
  EXPECT_EQ(erased.exit_code, 0);
  EXPECT_EQ(erased.out, "OK\nUsername has been erased.\n");
  // Erasing removes the key itself and does not leave an empty value behind.
  EXPECT_EQ(StoreText(), "{}");
}

// An empty argument still counts as a name: it is stored as an empty string, which differs from
// the missing key that --unset leaves.
TEST_F(UsernameCmdTest, AnEmptyNameIsStoredAsGiven) {
  ProcessResult r = Run({"username", ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Registering user ''...\nOK\nDefault user name '' set.\n");
  EXPECT_EQ(StoreText(), "{\n  \"username\": \"\"\n}");
}

// On Windows the arguments and the environment arrive in the ANSI code page
// unless taken in UTF-16: characters beyond it must still arrive whole.
TEST_F(UsernameCmdTest, ANameAndAHomeBeyondASCIIArriveWhole) {
  const std::filesystem::path home =
      std::filesystem::path(home_.path()) / u8"h\u00f6me \u540d\u524d";
  std::filesystem::create_directories(home);
  // u8string gives UTF-8 on every platform, but in char8_t elements, so the bytes are copied into
  // a plain string for the environment.
  const std::u8string home_u8 = home.u8string();
  const std::string home_utf8(home_u8.begin(), home_u8.end());
  // The name is spelled as UTF-8 bytes, independent of the source character set, and contains a
  // space that must not split the argument.
  const std::string name = "Zo\xc3\xab \xe5\x90\x8d";

  ProcessResult r = home_.Run({"username", name}, "",
                              {{"QUELLON_HOME", home_utf8}, {"HOME", home_utf8}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Registering user '" + name + "'...\nOK\nDefault user name '" +
                       name + "' set.\n");
  // The file is opened through the path object, which keeps the name intact on Windows, and in
  // binary so that line ends are compared untranslated.
  std::ifstream in(home / ".quellon" / "plugins" / "marlow-compute" / "config.json",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{\n  \"username\": \"" + name + "\"\n}");
  // The fixture's usual home stays empty, which proves that the overridden one was used.
  EXPECT_EQ(StoreText(), "");
}

TEST_F(UsernameCmdTest, TooManyArgumentsIsAFailure) {
  ProcessResult r = Run({"username", "alice", "bob"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Incorrect Usage.\n" +
                       DeclaredCommand(UsernameCommand()).fullUsage() + "\n");
}

TEST_F(UsernameCmdTest, AFailedStoreWriteIsReportedInsteadOfOK) {
  if (!mc::testing::kWritesCanBeLimited) GTEST_SKIP() << "no file size limit here";
  // The first name is saved with writes allowed, so the failing runs have a value they must leave
  // unchanged.
  ASSERT_EQ(Run({"username", "alice"}).exit_code, 0);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"username", "bob"},
        std::vector<std::string>{"username", "--unset"}}) {
    ProcessResult r = home_.RunWithoutWrites(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("FAILED\nUnable to save plugin config: "),
              std::string::npos)
        << r.out;
    // "Registering user" may already have been printed when the write fails, so the test searches
    // for the absence of OK and does not compare the whole output.
    EXPECT_EQ(r.out.find("OK\n"), std::string::npos) << r.out;
    EXPECT_EQ(StoreText(), "{\n  \"username\": \"alice\"\n}");
  }
}

}  // namespace
}  // namespace mc::commands
