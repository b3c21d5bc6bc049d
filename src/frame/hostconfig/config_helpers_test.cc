#include "frame/hostconfig/config_helpers.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(ConfigHelpersTest, ConfigDirectory) {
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

}  // namespace
}  // namespace mc::frame
