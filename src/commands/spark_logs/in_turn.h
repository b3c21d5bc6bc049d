#ifndef MC_COMMANDS_SPARK_LOGS_IN_TURN_H_
#define MC_COMMANDS_SPARK_LOGS_IN_TURN_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/io.h"
#include "frame/terminal/progress_writer.h"
#include "frame/terminal/ui.h"

// Work on several node files at once whose console output reads as if the
// files had been worked on one after the other.
namespace mc::commands {

// How many node files an executor run fetches and parses at once: enough
// to keep both the network and a second core busy, few enough that memory
// and open connections stay small.
inline constexpr size_t kFilesInFlight = 4;
// How many runs of data blocks of one node file are inflated at once, when
// fewer files than kFilesInFlight keep the cores busy: the inflating threads
// of one command stay at kFilesInFlight whatever the mix.
inline constexpr size_t kBlocksInFlight = 2;
// Output of a file whose turn has not come is held up to this size; beyond
// it the file's work waits for its turn.
inline constexpr size_t kMaxHeldOutput = 256 * 1024;

// The console of one node file while several are fetched at once. What the
// file's work prints is held until the file's turn comes and then goes out
// as it comes, so the console shows what a run that fetches one file after
// the other shows. Its progress indicators draw only in the file's turn.
// The same holds one level down, for the runs of data blocks of one file:
// a run's TurnUI prints into its file's.
class TurnUI : public frame::UI {
 public:
  explicit TurnUI(frame::UI& out) : out_(out), progress_out_(*this) {}

  // The file's turn: what was held goes out, and from now on everything.
  void GoLive() {
    std::lock_guard<std::mutex> lock(mu_);
    for (const Held& h : held_) replay(h);
    held_.clear();
    held_size_ = 0;
    live_ = true;
    cv_.notify_all();
  }
  // The file's turn will not come: what it prints is dropped.
  void Drop() {
    std::lock_guard<std::mutex> lock(mu_);
    held_.clear();
    dropped_ = true;
    cv_.notify_all();
  }

  // A progress indicator that draws on the console only in the file's turn.
  std::unique_ptr<frame::Progress> Progress(int64_t total) {
    return std::make_unique<frame::ProgressWriter>(
        total, progress_out_, frame::IsTerminal(frame::kStdoutFd));
  }

  void Ok() override { emit({Kind::kOk, std::string()}); }
  void SayText(const std::string& text) override { emit({Kind::kSay, text}); }
  void WarnText(const std::string& text) override {
    emit({Kind::kWarn, text});
  }
  void FailedText(const std::string& text) override {
    emit({Kind::kFailed, text});
  }

  // A file's work never asks anything; these go to the console as they are.
  std::unique_ptr<frame::Prompt> Prompt(
      const std::string& message, const frame::PromptOptions* options) override {
    return out_.Prompt(message, options);
  }
  std::unique_ptr<frame::Prompt> ChoicesPrompt(
      const std::string& message, const std::vector<std::string>& choices,
      const frame::PromptOptions* options) override {
    return out_.ChoicesPrompt(message, choices, options);
  }
  std::unique_ptr<frame::Table> Table(
      const std::vector<std::string>& headers) override {
    return out_.Table(headers);
  }
  frame::Writer& Writer() override { return progress_out_; }
  std::string AskText(const std::string& message) override {
    return out_.AskText(message);
  }
  std::string AskForPasswordText(const std::string& message) override {
    return out_.AskForPasswordText(message);
  }
  bool ConfirmText(bool def, const std::string& message) override {
    return out_.ConfirmText(def, message);
  }
  int SelectOneText(const std::vector<std::string>& choices,
                    const std::string& message) override {
    return out_.SelectOneText(choices, message);
  }

 private:
  enum class Kind { kOk, kSay, kWarn, kFailed };
  struct Held {
    Kind kind;
    std::string text;
  };
  // Raw bytes (the progress indicator's) go to the console's writer in the
  // file's turn and nowhere before it.
  class TurnWriter : public frame::Writer {
   public:
    explicit TurnWriter(TurnUI& ui) : ui_(ui) {}
    Error Write(std::string_view data) override {
      std::lock_guard<std::mutex> lock(ui_.mu_);
      if (!ui_.live_) return Error();
      return ui_.out_.Writer().Write(data);
    }

   private:
    TurnUI& ui_;
  };

  void replay(const Held& h) {
    switch (h.kind) {
      case Kind::kOk: out_.Ok(); break;
      case Kind::kSay: out_.SayText(h.text); break;
      case Kind::kWarn: out_.WarnText(h.text); break;
      case Kind::kFailed: out_.FailedText(h.text); break;
    }
  }
  void emit(Held h) {
    std::unique_lock<std::mutex> lock(mu_);
    if (dropped_) return;
    if (live_) {
      replay(h);
      return;
    }
    held_size_ += h.text.size() + 1;
    held_.push_back(std::move(h));
    // A file with a great many records must not hold its output without
    // bound: it waits for its turn instead.
    if (held_size_ > kMaxHeldOutput) {
      cv_.wait(lock, [this] { return live_ || dropped_; });
    }
  }

  frame::UI& out_;
  TurnWriter progress_out_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Held> held_;
  size_t held_size_ = 0;
  bool live_ = false;
  bool dropped_ = false;
};

// Runs the work of several files on a few threads, at most `width` files
// ahead of the one whose turn it is, and hands the results out in order.
// Each file's download starts after the previous one's has been answered,
// so the gateway sees them in listing order. Destroying the object stops
// the work still under way and drops its results and output.
template <class R>
class InTurn {
 public:
  // work(i, ui) does file i, printing through ui.
  using Work = std::function<R(size_t i, TurnUI& ui, InTurn& turns)>;

  InTurn(frame::UI& ui, size_t count, size_t width, Work work)
      : count_(count), width_(std::max<size_t>(width, 1)), work_(std::move(work)) {
    for (size_t i = 0; i < count_; ++i) {
      uis_.push_back(std::make_unique<TurnUI>(ui));
    }
    results_.resize(count_);
    started_.resize(count_, false);
    for (size_t t = 0; t < std::min(width_, count_); ++t) {
      threads_.emplace_back([this] { worker(); });
    }
  }
  ~InTurn() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancelled_ = true;
      cancelled_flag_ = true;
    }
    cv_.notify_all();
    for (auto& ui : uis_) ui->Drop();
    for (auto& t : threads_) t.join();
  }
  InTurn(const InTurn&) = delete;
  InTurn& operator=(const InTurn&) = delete;

  // The next file's result, its output shown while it is awaited.
  R Next() {
    const size_t i = turn_;
    uis_[i]->GoLive();
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return results_[i].has_value(); });
    R r = std::move(*results_[i]);
    results_[i].reset();
    ++turn_;
    cv_.notify_all();
    return r;
  }

  // Waits until the download of file i - 1 has been answered (or given up).
  void AwaitPreviousStart(size_t i) {
    if (i == 0) return;
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return cancelled_ || started_[i - 1]; });
  }
  void Started(size_t i) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      started_[i] = true;
    }
    cv_.notify_all();
  }
  bool Cancelled() const { return cancelled_flag_.load(); }

 private:
  void worker() {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] {
          return cancelled_ || next_ >= count_ || next_ < turn_ + width_;
        });
        if (cancelled_ || next_ >= count_) return;
        i = next_++;
      }
      R r = work_(i, *uis_[i], *this);
      Started(i);
      {
        std::lock_guard<std::mutex> lock(mu_);
        results_[i].emplace(std::move(r));
      }
      cv_.notify_all();
    }
  }

  const size_t count_, width_;
  Work work_;
  std::vector<std::unique_ptr<TurnUI>> uis_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::optional<R>> results_;
  std::vector<bool> started_;
  size_t next_ = 0, turn_ = 0;
  bool cancelled_ = false;
  std::atomic<bool> cancelled_flag_{false};
  std::vector<std::thread> threads_;
};

}  // namespace mc::commands

#endif  // MC_COMMANDS_SPARK_LOGS_IN_TURN_H_
