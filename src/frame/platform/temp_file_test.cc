#include "frame/platform/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"

namespace mc::frame {
namespace {

namespace fs = std::filesystem;
using mc::testing::ReadWholeFile;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class TempFileTest : public ::testing::Test {
 protected:
  mc::testing::ScopedTempDir dir_;
  std::string Path(const std::string& name) { return dir_.path() + "/" + name; }
};

// The file is its owner's alone while it is written, and ends with the mode
// asked for; what stood at the target is replaced whole.
TEST_F(TempFileTest, ReplaceIntoSetsTheModeAndReplacesTheTarget) {
  for (unsigned mode : {0644u, 0640u, 0600u, 0664u}) {
    std::ofstream(Path("target")) << "old content";
    auto temp = TempFile::CreateBeside(Path("target"));
    ASSERT_TRUE(temp) << temp.error().Text();
    EXPECT_EQ(modeOf(temp->path()), 0600u);
    EXPECT_EQ(fs::path(temp->path()).filename().string().rfind(".target.tmp-", 0), 0u);
    ASSERT_FALSE(temp->WriteAll("new"));
    ASSERT_FALSE(temp->ReplaceInto(Path("target"), {mode, true}));
    EXPECT_EQ(temp->path(), "");
    EXPECT_EQ(ReadWholeFile(Path("target")), "new");
    EXPECT_EQ(modeOf(Path("target")), mode);
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"target"});
  }
}

// Parts written at their places by several threads at once, in any order,
// make the whole file; the position stays where sequential writes left it
// until SeekToEnd.
TEST_F(TempFileTest, PartsWrittenAtTheirPlacesFromSeveralThreadsMakeTheFile) {
  auto temp = TempFile::CreateIn(dir_.path(), "tempfile");
  ASSERT_TRUE(temp) << temp.error().Text();
  ASSERT_FALSE(temp->WriteAll("head"));
  constexpr size_t kPart = 100000;
  std::string whole(8 * kPart, '\0');
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = char(i * 13 % 251);
  std::vector<std::thread> writers;
  for (size_t k = 8; k-- > 0;) {
    writers.emplace_back([&, k] {
      EXPECT_FALSE(temp->WriteAt(int64_t(k * kPart),
                                 std::string_view(whole).substr(k * kPart, kPart)));
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(::lseek(temp->fd(), 0, SEEK_CUR), 4);
  ASSERT_FALSE(temp->SeekToEnd());
  EXPECT_EQ(::lseek(temp->fd(), 0, SEEK_CUR), off_t(whole.size()));
  EXPECT_TRUE(ReadWholeFile(temp->path()) == whole);
}

// A symbolic link planted at the target is replaced; what it leads to is
// never written.
TEST_F(TempFileTest, ASymbolicLinkAtTheTargetIsReplacedNotFollowed) {
  std::ofstream(Path("victim")) << "precious";
  fs::create_symlink(Path("victim"), Path("log"));
  ASSERT_FALSE(ReplaceFileWith(Path("log"), "mine", {0644, true}));
  EXPECT_FALSE(fs::is_symlink(Path("log")));
  EXPECT_EQ(ReadWholeFile(Path("log")), "mine");
  EXPECT_EQ(ReadWholeFile(Path("victim")), "precious");

  fs::remove(Path("log"));
  fs::create_symlink(Path("victim"), Path("log"));
  auto temp = TempFile::CreateBeside(Path("log"));
  ASSERT_TRUE(temp);
  ASSERT_FALSE(temp->WriteAll("also mine"));
  ASSERT_FALSE(temp->ReplaceInto(Path("log"), {0600, false}));
  EXPECT_FALSE(fs::is_symlink(Path("log")));
  EXPECT_EQ(ReadWholeFile(Path("victim")), "precious");
}

// A replacement that cannot be made leaves the old file and no temporary
// file, and names the target.
TEST_F(TempFileTest, AFailedReplacementLeavesTheOldFile) {
  fs::create_directory(Path("dir"));
  Error e = ReplaceFileWith(Path("dir"), "data", {0600, true});
  EXPECT_EQ(e.Text(), "rename " + Path("dir") + ": is a directory");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"dir"});

  e = ReplaceFileWith(Path("missing/x"), "data", {0600, true});
  EXPECT_EQ(e.Text(), "open " + Path("missing/x") + ": no such file or directory");
  EXPECT_TRUE(e.IsNotFound());

  auto temp = TempFile::CreateBeside(Path("missing/x"));
  ASSERT_FALSE(temp);
  EXPECT_EQ(temp.error().Text(),
            "open " + Path("missing/x") + ": no such file or directory");
}

TEST_F(TempFileTest, AMoveReplacesTheTargetAndLeavesNothingBehind) {
  const std::string from = Path("from"), to = Path("to");
  std::ofstream(from) << "new";
  std::ofstream(to) << "old content";
  EXPECT_FALSE(MoveFileReplacing(from, to, {0640, false}));
  EXPECT_EQ(ReadWholeFile(to), "new");
  EXPECT_EQ(modeOf(to), 0640u);
  EXPECT_FALSE(fs::exists(from));
  Error e = MoveFileReplacing(from, to, {0640, false});
  EXPECT_EQ(e.Text(), "chmod " + from + ": no such file or directory");
  EXPECT_EQ(ReadWholeFile(to), "new");
}

// Across file systems the bytes go through a hidden file beside the
// target, which never stays.
TEST_F(TempFileTest, AMoveAcrossFileSystemsCopiesWhole) {
  struct stat shm, work;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &work) != 0 ||
      shm.st_dev == work.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system";
  }
  auto temp = TempFile::CreateIn("/dev/shm", "temp-file-test-");
  ASSERT_TRUE(temp);
  ASSERT_FALSE(temp->WriteAll(std::string(100000, 'q')));
  ASSERT_FALSE(temp->Close());
  temp->Keep();
  const std::string from = temp->path();
  ASSERT_FALSE(MoveFileReplacing(from, Path("to"), {0644, false}));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadWholeFile(Path("to")), std::string(100000, 'q'));
  EXPECT_EQ(modeOf(Path("to")), 0644u);
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"to"});
}

}  // namespace
}  // namespace mc::frame
