#include "frame/trace/logger.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

// A pseudo-terminal whose far side the test reads; raw, so that line feeds
// arrive as written.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios mode;
    EXPECT_EQ(tcgetattr(slave_, &mode), 0);
    cfmakeraw(&mode);
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
  }
  ~PseudoTerminal() {
    close(slave_);
    close(master_);
  }
  std::string path() const { return ttyname(slave_); }
  // Reads until the text ends with end; gives up when nothing comes.
  std::string ReadUntil(const std::string& end) {
    std::string got;
    while (!got.ends_with(end)) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) break;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1, slave_ = -1;
};

TEST_F(LoggerTest, ATerminalShowsControlCharactersOfTheTraceAsEscapes) {
  // A response the trace copies, with a title, a screen clear and a
  // carriage return planted, and a failure copied with its colours.
  const std::string response =
      "HTTP/1.1 500 Internal Server Error\r\n"
      "X-Note: \x1b]0;owned\x07\r\n\r\n"
      "{\"msg\":\"\x1b[2J\rdone\tnow\xc2\x9b\"}";
  const std::string failure =
      "\x1b[1;31mServer call failed. 'x\x1b[2Ky'\x1b[0m";

  PseudoTerminal terminal;
  auto logger = NewFileLogger(terminal.path());
  logger->Write(response);
  logger->Write(failure);
  EXPECT_EQ(terminal.ReadUntil("\x1b[0m\n"),
            "HTTP/1.1 500 Internal Server Error\r\n"
            "X-Note: \\x1b]0;owned\\x07\r\n\r\n"
            "{\"msg\":\"\\x1b[2J\\rdone\tnow\\u009b\"}\n"
            "\x1b[1;31mServer call failed. 'x\\x1b[2Ky'\x1b[0m\n");

  // Written to a file, the trace keeps the bytes as they came.
  const fs::path file = dir_.path() / "t.log";
  auto to_file = NewFileLogger(file.string());
  to_file->Write(response);
  to_file->Write(failure);
  EXPECT_EQ(readFile(file), response + "\n" + failure + "\n");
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
