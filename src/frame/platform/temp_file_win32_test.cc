// The Windows twin of temp_file_test.cc: names go to the system as UTF-16,
// and a file is removed by its handle's disposition or by name.
#include "frame/platform/temp_file.h"

#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/platform/file_name.h"
#include "testing/process.h"

namespace mc::frame {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PathFromUtf8(dir))) {
    names.push_back(Utf8FromPath(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readLocal(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeLocal(const std::string& path, const std::string& content) {
  std::ofstream(PathFromUtf8(path), std::ios::binary) << content;
}

// Every case in a folder whose name, and whose files' names, hold letters
// of several scripts and a character beyond the 16-bit plane.
class TempFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(PathFromUtf8(dir_)); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  mc::testing::ScopedTempDir base_;
  std::string dir_ = base_.path() + "/Zoë-Дом-家-🏠";
};

TEST_F(TempFileWindowsTest, ReplaceIntoPutsTheFileInPlaceWhole) {
  for (const std::string name : {"журнал.log", "ログ-📜.log"}) {
    writeLocal(Path(name), "old content");
    auto temp = TempFile::CreateBeside(Path(name));
    ASSERT_TRUE(temp) << temp.error().Text();
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(temp->path()).filename())
                  .rfind("." + name + ".tmp-", 0),
              0u)
        << temp->path();
    ASSERT_FALSE(temp->WriteAll("new"));
    ASSERT_FALSE(temp->ReplaceInto(Path(name), {0644, true}));
    EXPECT_EQ(temp->path(), "");
    EXPECT_EQ(readLocal(Path(name)), "new");
  }
  EXPECT_EQ(namesIn(dir_),
            (std::vector<std::string>{"журнал.log", "ログ-📜.log"}));
}

// A replacement that cannot be made keeps the old file, leaves no temporary
// file and names the target.
TEST_F(TempFileWindowsTest, AFailedReplacementLeavesNothingBehind) {
  fs::create_directory(PathFromUtf8(Path("папка")));
  writeLocal(Path("папка/old.txt"), "old");
  Error e = ReplaceFileWith(Path("папка"), "data", {0600, true});
  EXPECT_EQ(e.Text().rfind("rename " + Path("папка") + ": ", 0), 0u)
      << e.Text();
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"папка"});

  auto missing = TempFile::CreateBeside(Path("нет/x.log"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Text();
  EXPECT_EQ(missing.error().Text().rfind("open " + Path("нет/x.log") + ": ", 0),
            0u);
}

// The open file stays usable, and goes with its handle: the system, not
// the object, removes it.
TEST_F(TempFileWindowsTest, AnUnlinkedFileGoesWithItsHandle) {
  {
    auto temp = TempFile::CreateIn(dir_, "données-");
    ASSERT_TRUE(temp) << temp.error().Text();
    ASSERT_FALSE(temp->WriteAll("kept while open"));
    temp->Unlink();
    EXPECT_EQ(temp->path(), "");
    ASSERT_FALSE(temp->Rewind());
    char buf[32];
    EXPECT_EQ(_read(temp->fd(), buf, sizeof buf), 15);
    EXPECT_EQ(std::string(buf, 15), "kept while open");
  }
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{});
}

// TMPDIR names the temporary folder; the object removes its file.
TEST_F(TempFileWindowsTest, TemporaryFilesGoWhereTMPDIRSaysAndAway) {
  mc::testing::SetEnv("TMPDIR", dir_);
  {
    EXPECT_EQ(TempDirectory(), dir_);
    auto temp = TempFile::Create("logfile_стдерр-");
    mc::testing::UnsetEnv("TMPDIR");
    ASSERT_TRUE(temp) << temp.error().Text();
    const std::vector<std::string> names = namesIn(dir_);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("logfile_стдерр-", 0), 0u) << names[0];
  }
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{});
}

TEST_F(TempFileWindowsTest, AMoveReplacesTheTargetAndLeavesNothingBehind) {
  const std::string from = Path("из-📤"), to = Path("到-📥");
  writeLocal(from, "new");
  writeLocal(to, "old content");
  EXPECT_FALSE(MoveFileReplacing(from, to, {0644, false}));
  EXPECT_EQ(readLocal(to), "new");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"到-📥"});
  Error e = MoveFileReplacing(from, to, {0644, false});
  EXPECT_EQ(e.Text().rfind("rename " + from + " " + to + ": ", 0), 0u)
      << e.Text();
  EXPECT_EQ(readLocal(to), "new");
}

}  // namespace
}  // namespace mc::frame
