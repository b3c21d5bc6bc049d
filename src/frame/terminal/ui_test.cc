/*
 * Checks the console UI by running it over a string as input and a writer that keeps what it is
 * given. The fixture builds each UI on its own streams, and a test then compares the collected
 * text, or the separate writes, with the exact bytes expected, colour sequences included. Colours
 * and the trace printer are settings outside the fixture, so they are put back after each test.
 */
#include "frame/terminal/ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/terminal/color.h"
#include "frame/trace/logger.h"

namespace mc::frame {
namespace {

// Records every write separately, to show that each operation writes once.
class RecordingWriter : public Writer {
 public:
  Error Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.emplace_back(data);
    return Error();
  }
  // Returns a copy made under the lock, so all() can walk it after the lock is released.
  std::vector<std::string> writes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }
  std::string all() const {
    std::string s;
    for (const auto& w : writes()) s += w;
    return s;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
};

class RecordingPrinter : public Printer {
 public:
  void Write(const std::string& message) override {
    messages.push_back(message);
  }
  std::vector<std::string> messages;
};

class UITest : public ::testing::Test {
 protected:
  void SetUp() override { SetColorsForTesting(false); }
  // The trace printer is process-wide: without this reset, a recording printer installed by one
  // test would go on receiving the messages of the next.
  void TearDown() override {
    SetColorsForTesting(false);
    SetLogger(NewLogger(""));
  }

  // The UI keeps only references, so the streams live in the fixture. A second call replaces in_,
  // and a UI from an earlier call must not read after that. out_ is not cleared, so its text adds
  // up within a test.
  std::unique_ptr<UI> ui(std::string input = "") {
    in_ = std::make_unique<StringReader>(std::move(input));
    return NewUI(*in_, out_);
  }

  std::unique_ptr<StringReader> in_;
  RecordingWriter out_;
};

TEST_F(UITest, SayFormatsAndEndsTheLine) {
  auto u = ui();
  u->Say("Contacting endpoint '%s'...", "https://h:8443");
  u->Say("");
  u->Say("%d%% of %q", 50, "a\"b");
  EXPECT_EQ(out_.all(),
            "Contacting endpoint 'https://h:8443'...\n"
            "\n"
            "50% of \"a\\\"b\"\n");
}

TEST_F(UITest, WarnKeepsPercentSignsOfItsArguments) {
  SetColorsForTesting(true);
  ui()->Warn("%s", "50% done");
  EXPECT_EQ(out_.all(), "\x1b[1;35m50% done\x1b[0m\n");
}

TEST_F(UITest, OkAndFailedWithoutColours) {
  auto u = ui();
  u->Ok();
  u->Failed("x");
  EXPECT_EQ(out_.all(), "OK\nFAILED\nx\n\n");
}

TEST_F(UITest, OkAndFailedWithColours) {
  SetColorsForTesting(true);
  auto u = ui();
  u->Ok();
  u->Failed("Server call failed. %s", "boom");
  EXPECT_EQ(out_.all(),
            "\x1b[1;32mOK\x1b[0m\n"
            "\x1b[1;31mFAILED\x1b[0m\nServer call failed. boom\n\n");
}

TEST_F(UITest, EveryOperationIsOneWrite) {
  auto u = ui();
  u->Say("a");
  u->Warn("b");
  u->Ok();
  u->Failed("c");
  // Compares the separate writes, since the joined text would look the same if Failed wrote its
  // marker, message and empty line one by one.
  EXPECT_EQ(out_.writes(),
            (std::vector<std::string>{"a\n", "b\n", "OK\n", "FAILED\nc\n\n"}));
}

TEST_F(UITest, ConcurrentLinesDoNotInterleave) {
  StringWriter shared;
  StringReader none("");
  auto u = NewUI(none, shared);
  const std::string long_line(2000, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) u->Failed("%s", long_line);
    });
  }
  for (auto& t : threads) t.join();
  const std::string block = "FAILED\n" + long_line + "\n\n";
  std::string all = shared.str();
  // 4 threads of 50 calls give 200 blocks of 7 + 2000 + 2 = 2009 bytes. With the total right, each
  // block must start at a multiple of 2009.
  ASSERT_EQ(all.size(), block.size() * 200);
  for (size_t at = 0; at < all.size(); at += block.size()) {
    ASSERT_EQ(all.compare(at, block.size(), block), 0) << "at " << at;
  }
}

TEST_F(UITest, FailedCopiesTheMessageIntoTheTrace) {
  auto printer = std::make_shared<RecordingPrinter>();
  SetLogger(printer);
  ui()->Failed("Job %d: %s", 7, "not found");
  EXPECT_EQ(printer->messages,
            (std::vector<std::string>{"FAILED", "Job 7: not found\n"}));
}

TEST_F(UITest, WriterIsTheOutput) {
  auto u = ui();
  (void)u->Writer().Write("raw");
  EXPECT_EQ(out_.all(), "raw");
}

TEST_F(UITest, TableWritesToTheOutput) {
  // The temporary UI is destroyed at the end of this statement, so the table has to work without
  // it.
  auto t = ui()->Table({"A"});
  t->Add({"1"});
  t->Print();
  EXPECT_EQ(out_.all(), "A   \n1   \n");
}

TEST_F(UITest, AskAndAskForPassword) {
  // Both answers come from one reader, so the first question must leave the second line unread.
  auto u = ui("alice\ns3cret\n");
  EXPECT_EQ(u->Ask("User %s", "name"), "alice");
  EXPECT_EQ(u->AskForPassword("Password"), "s3cret");
  // The piped answer is shown after its question; the password is not.
  EXPECT_EQ(out_.all(), "User name> alice\nPassword> \n");
}

TEST_F(UITest, ConfirmAnswersAndFallsBack) {
  struct {
    std::string input;
    bool def;
    bool answer;
  } cases[] = {
      {"y\n", false, true},    {"NO\n", true, false}, {"maybe\n", false, false},
      {"maybe\n", true, true}, {"\n", true, true},    {"\n", false, false},
      {"", true, true},  // end of input
  };
  for (const auto& c : cases) {
    auto u = ui(c.input);
    bool got =
        c.def ? u->ConfirmWithDefault(true, "Sure?") : u->Confirm("Sure?");
    EXPECT_EQ(got, c.answer) << c.input << " default " << c.def;
  }
  // No " [y/N]": the convenience form hides the default.
  EXPECT_EQ(out_.writes().front(), "Sure?> ");
}

TEST_F(UITest, SelectOneReturnsThePosition) {
  struct {
    std::string input;
    // Zero-based, while the typed number counts from one: "3" gives 2. -1 means no choice.
    int index;
  } cases[] = {
      {"2\n", 1},
      {"0\n3\n", 2},  // asks again after a number out of range
      {"x\n", -1},    // asks again, then the input ends
      {"\n", -1},     // empty answer keeps the empty value, no choice
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui(c.input)->SelectOne({"a", "b", "c"}, "Pick %s", "one"),
              c.index)
        << c.input;
  }
}

}  // namespace
}  // namespace mc::frame
