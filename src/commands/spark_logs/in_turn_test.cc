#include "commands/spark_logs/in_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "frame/platform/io.h"
#include "frame/terminal/ui.h"

namespace mc::commands {
namespace {

// Lets a test hold a file's work until another file's work has got far.
class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // False when it stayed shut for the whole of a generous wait.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class InTurnTest : public ::testing::Test {
 protected:
  frame::StringReader in_{""};
  frame::StringWriter out_;
  std::unique_ptr<frame::UI> ui_ = frame::NewUI(in_, out_);
};

// Later files finish first, yet the console reads file after file and the
// results come in order; no more than `width` files are under way at once.
TEST_F(InTurnTest, LaterFilesFinishFirstButPrintInOrder) {
  constexpr size_t kFiles = 6, kWidth = 3;
  Latch third_done;
  std::atomic<int> running{0}, most{0};
  bool waited = false;
  {
    InTurn<int> files(*ui_, kFiles, kWidth, [&](size_t i, TurnUI& ui, InTurn<int>&) {
      int now = ++running;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      ui.Say("file %d begins", i);
      // The first file ends only once the third is through: they overlap.
      if (i == 0) waited = third_done.Wait();
      ui.Say("file %d ends", i);
      ui.Ok();
      --running;
      if (i == 2) third_done.Open();
      return static_cast<int>(i) * 10;
    });
    for (size_t i = 0; i < kFiles; ++i) EXPECT_EQ(files.Next(), static_cast<int>(i) * 10);
  }
  EXPECT_TRUE(waited);
  EXPECT_LE(most.load(), static_cast<int>(kWidth));
  EXPECT_GE(most.load(), 2);
  std::string want;
  for (size_t i = 0; i < kFiles; ++i) {
    want += "file " + std::to_string(i) + " begins\nfile " + std::to_string(i) +
            " ends\nOK\n";
  }
  EXPECT_EQ(out_.str(), want);
}

// A failure ends the run at its file: work under way on later files is
// called off, and their output never appears.
TEST_F(InTurnTest, StoppingAtAFileDropsTheLaterOnes) {
  Latch second_taken, third_begun;
  std::atomic<bool> saw_cancel{false};
  {
    InTurn<int> files(*ui_, 5, 3, [&](size_t i, TurnUI& ui, InTurn<int>& turns) {
      ui.Say("file %d", i);
      if (i == 1) second_taken.Open();
      if (i == 2) {
        third_begun.Open();
        // Runs until called off, as a long download would.
        while (!turns.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_cancel = true;
        ui.Say("file 2 called off");
      }
      return static_cast<int>(i);
    });
    EXPECT_EQ(files.Next(), 0);
    ASSERT_TRUE(second_taken.Wait());
    EXPECT_EQ(files.Next(), 1);
    // Stopping before the third file's work has begun would skip it
    // rather than call it off.
    ASSERT_TRUE(third_begun.Wait());
  }
  EXPECT_TRUE(saw_cancel);
  EXPECT_EQ(out_.str(), "file 0\nfile 1\n");
}

// Downloads start in listing order: a file's work may wait for the one
// before it to have been answered.
TEST_F(InTurnTest, StartsCanBeKeptInOrder) {
  std::mutex mu;
  std::vector<size_t> order;
  {
    InTurn<int> files(*ui_, 8, 4, [&](size_t i, TurnUI&, InTurn<int>& turns) {
      turns.AwaitPreviousStart(i);
      {
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(i);
      }
      turns.Started(i);
      return 0;
    });
    for (int i = 0; i < 8; ++i) files.Next();
  }
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A file that prints a great deal before its turn waits for the turn
// rather than holding it all.
TEST_F(InTurnTest, HeldOutputIsBounded) {
  Latch first_may_end;
  std::atomic<size_t> printed_early{0};
  std::atomic<bool> first_ending{false};
  {
    InTurn<int> files(*ui_, 2, 2, [&](size_t i, TurnUI& ui, InTurn<int>&) {
      if (i == 0) {
        EXPECT_TRUE(first_may_end.Wait());
        // Ample time for the second file to print everything, were it not
        // held back.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first_ending = true;
        return 0;
      }
      const std::string line(1000, 'x');
      for (size_t k = 0; k < 4 * kMaxHeldOutput / line.size(); ++k) {
        ui.SayText(line);
        if (!first_ending) printed_early = k + 1;
        if (k == kMaxHeldOutput / line.size() - 10) first_may_end.Open();
      }
      return 1;
    });
    EXPECT_EQ(files.Next(), 0);
    EXPECT_EQ(files.Next(), 1);
  }
  // Past the bound the second file waited for the first to end.
  EXPECT_LE(printed_early.load() * 1001, kMaxHeldOutput + 1001);
  EXPECT_EQ(out_.str().size(), 4 * kMaxHeldOutput / 1000 * 1001);
}

// The blocks of a file are worked on at once as files are, one level
// down: the console reads file after file and, within a file, block after
// block, though the later file's blocks are all through first.
TEST_F(InTurnTest, BlocksOfAFilePrintInTurnWithinTheirFile) {
  constexpr size_t kBlocks = 4;
  Latch second_file_done;
  bool waited = false;
  {
    InTurn<int> files(*ui_, 2, 2, [&](size_t i, TurnUI& file_ui, InTurn<int>&) {
      if (i == 0) waited = second_file_done.Wait();
      file_ui.Say("file %d", i);
      Latch last_block_done;
      int sum = 0;
      {
        InTurn<int> blocks(file_ui, kBlocks, kBlocks,
                           [&](size_t k, TurnUI& ui, InTurn<int>&) {
                             // The first block ends after the last one.
                             if (k == 0) {
                               EXPECT_TRUE(last_block_done.Wait());
                             }
                             ui.Say("file %d block %d", i, k);
                             if (k == kBlocks - 1) last_block_done.Open();
                             return static_cast<int>(k);
                           });
        for (size_t k = 0; k < kBlocks; ++k) sum += blocks.Next();
      }
      file_ui.Ok();
      if (i == 1) second_file_done.Open();
      return sum;
    });
    EXPECT_EQ(files.Next(), 6);
    EXPECT_EQ(files.Next(), 6);
  }
  EXPECT_TRUE(waited);
  std::string want;
  for (size_t i = 0; i < 2; ++i) {
    want += "file " + std::to_string(i) + "\n";
    for (size_t k = 0; k < kBlocks; ++k) {
      want += "file " + std::to_string(i) + " block " + std::to_string(k) + "\n";
    }
    want += "OK\n";
  }
  EXPECT_EQ(out_.str(), want);
}

}  // namespace
}  // namespace mc::commands
