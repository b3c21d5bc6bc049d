/*
 * Exercises loading and saving of one file in a real temporary directory, checking contents,
 * modes, leftover files and error texts. TextData plays the stored data and decides by a prefix
 * whether bytes count as damaged. Failures are provoked through the file system itself: a
 * directory or file in the way, removed permissions, a file size limit. Tests that remove
 * permissions skip under root, which is not bound by them. ReadFile, MakeDirs and LoadOnce are
 * tested here as well.
 */
#include "frame/store/disk_persistor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/platform/file.h"
#include "testing/test_files.h"

namespace mc::frame {
namespace {

using testing::Entries;
using testing::FileSizeLimit;
using testing::Mode;
using testing::ReadAll;
using testing::RunningAsRoot;
using testing::TempDir;
using testing::WriteAll;

// Holds text; fails to unmarshal anything that does not start with "ok".
class TextData : public DataInterface {
 public:
  explicit TextData(std::string text) : text_(std::move(text)) {}
  Result<std::string> Marshal() const override { return text_; }
  // Refused bytes leave text_ as it was. Load's fallback depends on that: it saves this unchanged
  // text in place of the damaged file.
  Error Unmarshal(std::string_view bytes) override {
    if (!bytes.starts_with("ok")) return Error::Failed("bad data");
    text_ = bytes;
    return Error();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class DiskPersistorTest : public ::testing::Test {
 protected:
  std::string dir() const { return tmp_.Join("plugins/p"); }
  std::string file() const { return dir() + "/config.json"; }

  TempDir tmp_;
};

TEST_F(DiskPersistorTest, LoadOfAMissingFileCreatesItAndItsDirectories) {
  DiskPersistor persistor(file());
  EXPECT_FALSE(persistor.Exists());
  // This text would not unmarshal, but with no file to read Load goes to Save without trying.
  TextData data("{}");
  EXPECT_FALSE(persistor.Load(data));
  EXPECT_TRUE(persistor.Exists());
  EXPECT_EQ(ReadAll(file()), "{}");
  EXPECT_EQ(Mode(file()), 0600u);
  EXPECT_EQ(Mode(dir()), 0700u);
  EXPECT_EQ(Mode(tmp_.Join("plugins")), 0700u);
}

TEST_F(DiskPersistorTest, LoadReadsAGoodFileAndReplacesADamagedOne) {
  const std::string kept = file() + ".damaged";
  const std::string notice = "The file " + file() +
                             " could not be read and has been reset; its "
                             "former content is kept in " +
                             kept + "\n";
  struct {
    std::string content, want_data, want_file, want_kept, want_notice;
  } cases[] = {
      {"ok content", "ok content", "ok content", "", ""},
      {"damaged", "initial", "initial", "damaged", notice},
      // A second damage replaces the older copy.
      {"damaged \xff again", "initial", "initial", "damaged \xff again",
       notice},
      // Nothing to keep.
      {"", "initial", "initial", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The rows share one directory and run in order. The copy is removed only where none is
    // expected, so the third row finds the second row's copy and has to overwrite it.
    if (c.want_kept.empty()) std::filesystem::remove(kept);
    WriteAll(file(), c.content);
    StringWriter notices;
    DiskPersistor persistor(file(), &notices);
    TextData data("initial");
    EXPECT_FALSE(persistor.Load(data));
    EXPECT_EQ(data.text(), c.want_data);
    EXPECT_EQ(ReadAll(file()), c.want_file);
    EXPECT_EQ(notices.str(), c.want_notice);
    if (c.want_kept.empty()) {
      EXPECT_FALSE(std::filesystem::exists(kept));
    } else {
      EXPECT_EQ(ReadAll(kept), c.want_kept);
      EXPECT_EQ(Mode(kept), 0600u);
    }
  }
}

TEST_F(DiskPersistorTest, ADamagedFileThatCannotBeKeptIsNotReplaced) {
  WriteAll(file(), "damaged but precious");
  // A directory where the copy should go.
  std::filesystem::create_directories(file() + ".damaged/inside");
  StringWriter notices;
  DiskPersistor persistor(file(), &notices);
  TextData data("initial");
  Error err = persistor.Load(data);
  // Load stops at the failed copy, before the notice and before the save, so the only copy of the
  // content survives.
  EXPECT_EQ(err.Text(), "rename " + file() + ".damaged: is a directory");
  EXPECT_EQ(ReadAll(file()), "damaged but precious");
  EXPECT_EQ(notices.str(), "");
}

TEST_F(DiskPersistorTest, LoadFailsOnARefusedReadAndKeepsTheFile) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  WriteAll(file(), "ok secret");
  std::filesystem::permissions(file(), std::filesystem::perms::none);
  DiskPersistor persistor(file());
  TextData data("initial");
  // Load must return here and not fall back to Save: replacing a file by rename needs rights on
  // its directory, not on the file, so the save could succeed and wipe out what could not be read.
  Error err = persistor.Load(data);
  EXPECT_TRUE(err.IsPermission());
  EXPECT_EQ(err.Text(), "open " + file() + ": permission denied");
  std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadAll(file()), "ok secret");
}

TEST_F(DiskPersistorTest, LoadFailsWhenTheDirectoryCannotExist) {
  // A regular file where a directory should be: no mode trick, so this
  // fails for root too.
  WriteAll(tmp_.Join("plugins"), "");
  DiskPersistor persistor(file());
  TextData data("initial");
  Error err = persistor.Load(data);
  // The message is Save's, not MakeDirs's: making the directory fails with something other than a
  // permission error, so Load goes on to save and reports that failure.
  EXPECT_EQ(err.Text(), "open " + file() + ": not a directory");
}

TEST_F(DiskPersistorTest, SaveReplacesTheFileWithMode0600) {
  WriteAll(file(), "old and longer content");
  // The wide mode shows that the old file's permissions are not carried over to the new one.
  std::filesystem::permissions(file(), std::filesystem::perms::all);
  DiskPersistor persistor(file());
  EXPECT_FALSE(persistor.Save(TextData("new")));
  EXPECT_EQ(ReadAll(file()), "new");
  EXPECT_EQ(Mode(file()), 0600u);
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
}

TEST_F(DiskPersistorTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  WriteAll(file(), "old content");
  DiskPersistor persistor(file());
  Error err;
  {
    // Four bytes are too few for the new content. The block lifts the limit before the checks run,
    // and err is declared outside it to outlive it.
    FileSizeLimit limit(4);
    err = persistor.Save(TextData("new content that does not fit"));
  }
  EXPECT_EQ(err.Text(), "write " + file() + ": file too large");
  EXPECT_EQ(ReadAll(file()), "old content");
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
}

TEST_F(DiskPersistorTest, FailedRenameLeavesNoTemporaryFile) {
  // A file cannot be renamed onto a directory, so the failure comes after the new content was
  // written, and the temporary file has to be removed.
  std::filesystem::create_directories(file() + "/inside");
  DiskPersistor persistor(file());
  Error err = persistor.Save(TextData("new"));
  EXPECT_EQ(err.Text(), "rename " + file() + ": is a directory");
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
  EXPECT_EQ(Entries(file()), std::set<std::string>{"inside"});
}

TEST_F(DiskPersistorTest, SaveIntoAReadOnlyDirectoryFails) {
  if (RunningAsRoot()) GTEST_SKIP() << "root writes into any directory";
  WriteAll(file(), "old content");
  // Reading and entering the directory stay allowed so that the checks below still work; creating
  // a file in it does not.
  std::filesystem::permissions(dir(), std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
  DiskPersistor persistor(file());
  Error err = persistor.Save(TextData("new"));
  EXPECT_TRUE(err.IsPermission());
  EXPECT_EQ(err.Text(), "open " + file() + ": permission denied");
  EXPECT_EQ(ReadAll(file()), "old content");
  EXPECT_EQ(Entries(dir()), std::set<std::string>{"config.json"});
}

TEST_F(DiskPersistorTest, MakeDirsReportsAFileInTheWay) {
  WriteAll(tmp_.Join("file"), "");
  EXPECT_FALSE(MakeDirs(tmp_.Join("a/b/c"), 0700));
  EXPECT_FALSE(MakeDirs(tmp_.Join("a/b/c"), 0700));
  // The error names the element in the way, not the whole path asked for.
  EXPECT_EQ(MakeDirs(tmp_.Join("file/x"), 0700).Text(),
            "mkdir " + tmp_.Join("file") + ": not a directory");
}

// The reader sizes its buffer from the file; contents around and far beyond
// the first buffer, and files whose size says nothing, read whole.
TEST(ReadFileTest, ReadsWholeFiles) {
  TempDir tmp;
  std::string big;
  // Running numbers keep the text from repeating itself, so a lost or doubled chunk would show.
  for (size_t i = 0; big.size() < 200000; ++i) big += std::to_string(i) + ",";
  // The explicit length of 10 keeps the NUL and what follows it; a plain literal would end after
  // "nul".
  const std::string cases[] = {"", "x", std::string(4095, 'a'),
                               std::string(4096, 'b'), std::string(4097, 'c'),
                               std::string("nul\0inside", 10), big};
  for (const std::string& content : cases) {
    WriteAll(tmp.Join("f"), content);
    Result<std::string> got = ReadFile(tmp.Join("f"));
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, content) << content.size();
  }
  // /proc files report size 0 yet have content.
  Result<std::string> status = ReadFile("/proc/self/status");
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_TRUE(status->starts_with("Name:")) << *status;

  Result<std::string> missing = ReadFile(tmp.Join("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "open " + tmp.Join("missing") + ": no such file or directory");
  // A directory can be opened for reading, so the error comes from the read and not from the open.
  Result<std::string> dir = ReadFile(tmp.Join(""));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Text(), "read " + tmp.Join("") + ": is a directory");
}

TEST(LoadOnceTest, RunsOnceAndRetriesAfterAThrow) {
  LoadOnce once;
  int calls = 0;
  // The throw releases the lock and leaves done_ false, so the second Run loads again and the
  // third returns at once: two calls in total.
  EXPECT_THROW(once.Run([&] {
    ++calls;
    throw std::runtime_error("load failed");
  }),
               std::runtime_error);
  once.Run([&] { ++calls; });
  once.Run([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mc::frame
