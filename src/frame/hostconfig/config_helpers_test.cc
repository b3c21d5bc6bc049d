/*
 * Checks how the configuration paths follow from environment variables and how path parts are
 * joined. Variables come from a MapEnvironment, so the process's own environment plays no part in
 * the results. JoinPath has a shortcut for plain names, and its test compares every pairing of two
 * lists of parts with the filesystem library's own result.
 */
#include "frame/hostconfig/config_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mc::frame {
namespace {

TEST(ConfigHelpersTest, ConfigDirectory) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX paths from HOME";
#endif
  // An empty QUELLON_HOME counts as unset and falls back to HOME. Values that are not in normal
  // form are cleaned: "/d//e/../f" loses the doubled slash and the e/.. pair and gives
  // "/d/f/.quellon".
  struct {
    std::map<std::string, std::string> vars;
    std::string want;
  } cases[] = {
      {{{"QUELLON_HOME", "/d"}, {"HOME", "/home/u"}}, "/d/.quellon"},
      {{{"QUELLON_HOME", "/d/"}}, "/d/.quellon"},
      {{{"QUELLON_HOME", "/d//e/../f"}}, "/d/f/.quellon"},
      {{{"QUELLON_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.quellon"},
      {{{"HOME", "/home/u"}}, "/home/u/.quellon"},
  };
  for (const auto& c : cases) {
    MapEnvironment env(c.vars);
    EXPECT_EQ(ConfigDir(env), c.want);
  }
  MapEnvironment env(
      std::map<std::string, std::string>{{"QUELLON_HOME", "/d"}});
  EXPECT_EQ(ConfigFilePath(env), "/d/.quellon/config.json");
  EXPECT_EQ(CFConfigFilePath(env), "/d/.quellon/.cf/config.json");
  EXPECT_EQ(PluginDir(env, "marlow-compute"),
            "/d/.quellon/plugins/marlow-compute");
}

TEST(ConfigHelpersTest, HomeDirectoryRules) {
  // Both rules depend on the variables alone, so the Windows one can be tested on other systems
  // too. HOMEPATH without a drive is enough to keep USERPROFILE from being used. The empty posix
  // results hold because the account lookup is in UserHomeDir, not in PosixHomeDir.
  struct {
    std::map<std::string, std::string> vars;
    std::string windows, posix;
  } cases[] = {
      {{{"HOMEDRIVE", "C:"},
        {"HOMEPATH", "\\Users\\ann"},
        {"USERPROFILE", "D:\\profiles\\ann"},
        {"HOME", "/home/ann"}},
       "C:\\Users\\ann",
       "/home/ann"},
      {{{"HOMEPATH", "\\Users\\ann"}}, "\\Users\\ann", ""},
      {{{"HOMEDRIVE", ""}, {"HOMEPATH", ""}, {"USERPROFILE", "D:\\p"}},
       "D:\\p",
       ""},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    MapEnvironment env(c.vars);
    EXPECT_EQ(WindowsHomeDir(env), c.windows);
    EXPECT_EQ(PosixHomeDir(env), c.posix);
  }
}

// Joining skips normalisation for plain paths; whatever the parts, the
// result must be the normalised join.
TEST(ConfigHelpersTest, JoinPathIsTheNormalisedJoin) {
  // The parts fall on both sides of the shortcut's test: "/", "/a", "..." and ".a" count as plain,
  // while "", "a/", "a//b" and ".." need normalising.
  const std::string firsts[] = {
      "",     "/",     "//",     "/a",       "/a/",    "a",      "a/b",
      "./a",  "a/./b", "a/../b", "..",       "../a",   "/a//b",  ".",
      "a/.",  "a/..",  "/..",    "/home/u/.quellon", "a\\b", "...", ".a"};
  // An empty second part leaves a trailing slash ("/a" gives "/a/"), and an absolute one replaces
  // the first part; neither may take the shortcut.
  const std::string seconds[] = {"",   "x",      ".x",   "..",  ".",
                                 "x/y", "/abs",  "x/",   "...", "config.json",
                                 "a b", "x\\y"};
  for (const std::string& first : firsts) {
    for (const std::string& second : seconds) {
      namespace fs = std::filesystem;
      const fs::path joined = first.empty() ? fs::path(second)
                                            : fs::path(first) / second;
      EXPECT_EQ(JoinPath(first, second), joined.lexically_normal().string())
          << "[" << first << "] [" << second << "]";
    }
  }
}

}  // namespace
}  // namespace mc::frame
