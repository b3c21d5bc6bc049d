/*
 * Checks the path and listing rules with fixed inputs and expected texts. The tests that loop over
 * a table print the failing row's input with the failure. The date test changes TZ, which belongs
 * to the whole process, so its fixture saves the earlier value before the test and restores it
 * afterwards.
 */
#include "commands/file_system/paths.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

namespace mc::commands::fs {
namespace {

// "../../../.." against "/user/alice" removes both elements and drops the two ".." left over at
// the root. With no home, "a/../.." uses up "a" and keeps the second "..".
TEST(PathsTest, ResolvesRelativePathsAgainstHome) {
  const struct {
    const char* home;
    const char* path;
    const char* want;
  } cases[] = {
      {"/user/alice", "data", "/user/alice/data"},
      {"/user/alice", "./a//b/", "/user/alice/a/b"},
      {"/user/alice", "../bob/x", "/user/bob/x"},
      {"/user/alice", "../../../..", "/"},
      {"/user/alice", "", "/user/alice"},
      {"/user/alice", ".", "/user/alice"},
      // Absolute paths are taken as typed.
      {"/user/alice", "/tmp//x/../y/", "/tmp//x/../y/"},
      {"/user/alice", "/", "/"},
      // Without a home the path stays relative.
      {"", "a/./b/../c", "a/c"},
      {"", "../a", "../a"},
      {"", "a/../..", ".."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePath(c.home, c.path), c.want) << c.home << " + " << c.path;
  }
}

TEST(PathsTest, LastElementAndBase) {
  EXPECT_TRUE(LastElementIsDot("", "/"));
  EXPECT_TRUE(LastElementIsDot(".", "/"));
  EXPECT_TRUE(LastElementIsDot("out/.", "/"));
  EXPECT_FALSE(LastElementIsDot("out/", "/"));
  EXPECT_FALSE(LastElementIsDot("/tmp/", "/"));
  EXPECT_FALSE(LastElementIsDot("a.", "/"));
  EXPECT_FALSE(LastElementIsDot("..", "/"));
  // A backslash separates only when it is listed: the same text gives true in the next check,
  // where both characters are passed.
  EXPECT_FALSE(LastElementIsDot("out\\.", "/"));
  EXPECT_TRUE(LastElementIsDot("out\\.", "\\/"));

  EXPECT_EQ(BasePath("/data/a.csv"), "a.csv");
  EXPECT_EQ(BasePath("a.csv"), "a.csv");
  EXPECT_EQ(BasePath("dir/sub/"), "sub");
  EXPECT_EQ(BasePath("/"), "/");
  EXPECT_EQ(BasePath(""), ".");
  EXPECT_EQ(JoinPath(".", "a.csv"), "a.csv");
  EXPECT_EQ(JoinPath("", "a.csv"), "a.csv");
  EXPECT_EQ(JoinPath("x/.", "a.csv"), "x/a.csv");
}

// The type is compared exactly, so "SYMLINK" and the lower-case "directory" both start with "-".
TEST(PathsTest, ModeText) {
  const struct {
    const char* type;
    const char* permission;
    const char* want;
  } cases[] = {
      {"DIRECTORY", "755", "drwxr-xr-x"},
      {"FILE", "644", "-rw-r--r--"},
      {"DIRECTORY", "1777", "drwxrwxrwx"},  // the sticky bit is not shown
      {"FILE", "0", "----------"},
      {"FILE", "711", "-rwx--x--x"},
      {"SYMLINK", "777", "-rwxrwxrwx"},
      {"directory", "700", "-rwx------"},
      {"FILE", "rwx", "----------"},
      {"FILE", "89", "----------"},
      {"FILE", "", "----------"},
      {"FILE", "-644", "----------"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeText(c.type, c.permission), c.want)
        << c.type << " " << c.permission;
  }
}

// Each change of TZ is followed by tzset, which makes the C library read the variable again.
class UnixDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
};

TEST_F(UnixDateTest, ShowsTheLocalZone) {
  // Rules written out in full need no time-zone database.
  Zone("UTC0");
  EXPECT_EQ(UnixDate(1320171722771), "Tue Nov  1 18:22:02 UTC 2011");
  EXPECT_EQ(UnixDate(0), "Thu Jan  1 00:00:00 UTC 1970");
  // One millisecond before the epoch belongs to the last second of 1969, not to second 0.
  EXPECT_EQ(UnixDate(-1), "Wed Dec 31 23:59:59 UTC 1969");
  Zone("EST5EDT,M3.2.0,M11.1.0");
  // These rules end daylight time on the first Sunday of November, the 6th in 2011, so 1 November
  // is still EDT, four hours behind UTC.
  EXPECT_EQ(UnixDate(1320171722771), "Tue Nov  1 14:22:02 EDT 2011");
  EXPECT_EQ(UnixDate(1734038155723), "Thu Dec 12 16:15:55 EST 2024");
}

}  // namespace
}  // namespace mc::commands::fs
