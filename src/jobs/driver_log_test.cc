/*
 * Runs TailOfFile on real files in a temporary folder. One test goes through contents and line
 * counts, covering empty input, a missing final break, blank lines, control characters and
 * overlong lines; the other uses a folder name outside ASCII.
 */
#include "jobs/driver_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/platform/file_name.h"
#include "testing/process.h"

namespace mc::jobs {
namespace {

TEST(DriverLogTest, TailOfFileKeepsTheLastLinesInBoundedPieces) {
  mc::testing::ScopedTempDir dir;
  struct Case {
    std::string content;
    size_t lines;
    std::vector<std::string> want;
  } cases[] = {
      {"", 5, {}},
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\nb\nc", 5, {"a", "b", "c"}},
      {"a\n\nb\n", 3, {"a", "", "b"}},
      {"a\nb\n", 0, {}},
      {"bell\a and \x7f\ttab\r\n", 1, {"bell\\x07 and \\x7f\ttab"}},
      {std::string(kMaxLineBytes + 10, 'x') + "\nend\n", 2,
       {std::string(kMaxLineBytes, 'x'), "end"}},
  };
  for (const Case& c : cases) {
    std::string path = dir.path() + "/f";
    {
      // The temporary stream closes at the end of this statement, so the content is on file before
      // TailOfFile opens it. Opening also truncates what the previous case left.
      std::ofstream(path, std::ios::binary) << c.content;
    }
    auto got = TailOfFile(path, c.lines);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.content.substr(0, 40);
  }
  // A missing file is an error, unlike an empty one, which gives no lines.
  EXPECT_FALSE(TailOfFile(dir.path() + "/missing", 3));
}

// The log waits in the temporary folder, which on Windows lies below the
// user's profile and so takes the letters of the user's name.
TEST(DriverLogTest, TailOfFileReadsAFileWhateverItsFolderIsNamed) {
  mc::testing::ScopedTempDir dir;
  const std::string folder = dir.path() + "/Zoë-Юля-由紀-🏠";
  // TailOfFile takes the UTF-8 text itself, while the standard library's calls get a converted
  // path.
  std::filesystem::create_directory(frame::PathFromUtf8(folder));
  const std::string path = folder + "/logfile_stderr";
  std::ofstream(frame::PathFromUtf8(path), std::ios::binary) << "one\ntwo\n";
  auto got = TailOfFile(path, 1);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, std::vector<std::string>{"two"});
}

}  // namespace
}  // namespace mc::jobs
