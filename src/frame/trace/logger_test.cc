#include "frame/trace/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/plugin_home.h"
#include "testing/process.h"

namespace mc::frame {
namespace {

namespace fs = std::filesystem;

using mc::testing::CapturedStderr;

std::string readFile(const fs::path& path) {
  return mc::testing::ReadWholeFile(path.string());
}

class LoggerTest : public ::testing::Test {
 protected:
  struct Dir {
    fs::path path() const { return tmp.path(); }
    testing::ScopedTempDir tmp;
  } dir_;
};

TEST_F(LoggerTest, SettingChoosesTheTarget) {
  struct {
    std::string value;
    bool to_stderr;
  } cases[] = {
      {"", false},    {"false", false}, {"FALSE", false},
      {"true", true}, {"TRUE", true},   {"True", true},
  };
  for (const auto& c : cases) {
    CapturedStderr err((dir_.path() / "stderr").string());
    auto logger = NewLogger(c.value);
    // Callers skip building a message for a printer that drops it.
    EXPECT_EQ(logger->Enabled(), c.to_stderr) << c.value;
    logger->Print("hello");
    EXPECT_EQ(err.Text(), c.to_stderr ? "hello\n" : "") << c.value;
  }
  // None of them was taken for a file name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()),
                          fs::directory_iterator()),
            1);
  EXPECT_FALSE(fs::exists("FALSE"));
  EXPECT_FALSE(fs::exists("True"));
}

TEST_F(LoggerTest, FilePathKeepsItsCaseAndIsAppendedTo) {
  const fs::path file = dir_.path() / "Trace.LOG";
  NewLogger(file.string())->Printf("first %d", 1);
  auto second = NewLogger(file.string());
  second->Print("second");
  EXPECT_EQ(readFile(file), "first 1\nsecond\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "trace.log"));
}

TEST_F(LoggerTest, NewFileIsCreatedReadableAndWritableByAllBeforeUmask) {
  const mode_t mask = umask(0);
  umask(mask);
  const fs::path file = dir_.path() / "t.log";
  auto logger = NewFileLogger(file.string());
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_FALSE(logger->Close());
}

TEST_F(LoggerTest, ExistingFileIsNeverTruncated) {
  const fs::path file = dir_.path() / "t.log";
  std::ofstream(file) << "earlier run\n";
  NewFileLogger(file.string())->Print("now");
  EXPECT_EQ(readFile(file), "earlier run\nnow\n");
}

TEST_F(LoggerTest, UnopenableFileFallsBackToStandardError) {
  const std::string path = (dir_.path() / "missing" / "t.log").string();
  CapturedStderr err((dir_.path() / "stderr").string());
  auto logger = NewFileLogger(path);
  logger->Print("REQUEST:");
  EXPECT_EQ(err.Text(), "An error occurred when creating log file '" + path +
                            "':\nopen " + path +
                            ": no such file or directory\n\nREQUEST:\n");
  EXPECT_FALSE(logger->Close());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(LoggerTest, MessagesEndInExactlyOneLineFeed) {
  const fs::path file = dir_.path() / "t.log";
  auto logger = NewFileLogger(file.string());
  logger->Print("FAILED");
  logger->Printf("%s\n", "with its own line feed");
  logger->Print("");
  logger->Print("a", 1, 2, "b", true);
  logger->Println("a", 1, 2.5);
  logger->Printf("%d%% done", 50);
  EXPECT_EQ(readFile(file),
            "FAILED\n"
            "with its own line feed\n"
            "\n"
            "a1 2btrue\n"
            "a 1 2.5\n"
            "50% done\n");
}

TEST_F(LoggerTest, ConcurrentMessagesStayWhole) {
  const fs::path file = dir_.path() / "t.log";
  auto logger = NewFileLogger(file.string());
  // Longer than a pipe's atomic write, so that only whole writes keep
  // the messages apart.
  std::vector<std::string> texts;
  for (char c = 'a'; c < 'i'; ++c) texts.push_back(std::string(70000, c));
  std::vector<std::thread> threads;
  for (const std::string& text : texts) {
    threads.emplace_back([&logger, &text] {
      for (int i = 0; i < 20; ++i) logger->Print(text);
    });
  }
  for (auto& t : threads) t.join();
  std::istringstream lines(readFile(file));
  std::string line;
  int count = 0;
  std::set<std::string> known(texts.begin(), texts.end());
  while (std::getline(lines, line)) {
    ASSERT_TRUE(known.count(line)) << "a message was cut at line " << count;
    ++count;
  }
  EXPECT_EQ(count, 8 * 20);
}

// A message written in pieces keeps the printer until it ends: a message
// of another thread waits and follows it, and the same thread is not
// blocked by its own open message.
TEST_F(LoggerTest, MessageInPiecesStaysWhole) {
  const fs::path file = dir_.path() / "t.log";
  auto logger = NewFileLogger(file.string());
  std::thread other;
  {
    auto message = logger->Open();
    message->Append("first piece, ");
    other = std::thread([&logger] { logger->Print("other thread"); });
    // Give the other thread every chance to cut in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    message->Append(std::string(100000, 'x'));
    message->Append(", last piece");
  }
  other.join();
  EXPECT_EQ(readFile(file), "first piece, " + std::string(100000, 'x') +
                                ", last piece\nother thread\n");
  // The default for other printers gathers the pieces into one message.
  auto null = NewLogger("");
  null->Open()->Append("dropped");
}

TEST_F(LoggerTest, ClosedLoggerWritesNothing) {
  const fs::path file = dir_.path() / "t.log";
  auto logger = NewFileLogger(file.string());
  logger->Print("before");
  EXPECT_FALSE(logger->Close());
  logger->Print("after");
  EXPECT_FALSE(logger->Close());
  EXPECT_EQ(readFile(file), "before\n");
}

TEST_F(LoggerTest, ProcessLoggerIsSilentUntilReplaced) {
  CapturedStderr err((dir_.path() / "stderr").string());
  Logger().Print("dropped");
  const fs::path file = dir_.path() / "t.log";
  SetLogger(NewLogger(file.string()));
  Logger().Printf("DEBUG: %s", "kept");
  SetLogger(NewLogger(""));
  Logger().Print("dropped again");
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(readFile(file), "DEBUG: kept\n");
}

}  // namespace
}  // namespace mc::frame
