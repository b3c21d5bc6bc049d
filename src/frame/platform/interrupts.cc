#include "frame/platform/interrupts.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "frame/platform/file_name.h"
#include "frame/platform/interrupts_internal.h"

namespace mc::frame {
namespace {

// A watch's queue: room for one request.
class QueuedWatch : public InterruptWatch {
 public:
  bool Wait() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return pending_ || stopped_; });
    if (stopped_) return false;
    pending_ = false;
    last_signal_ = pending_signal_;
    return true;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    cv_.notify_all();
  }
  int LastSignal() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return last_signal_;
  }
  void Post(int signal) {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = true;
    pending_signal_ = signal;
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  int pending_signal_ = 2;
  int last_signal_ = 2;
  bool stopped_ = false;
};

// Everything the guard knows. The recursive lock lets a hold register the
// file it has just created; the cleanup takes it and never gives it back,
// so nothing can be created or registered after the sweep.
struct Guard {
  std::recursive_mutex mu;
  std::condition_variable_any cv;
  // As registered, for UnguardPath, and as the system takes it (UTF-16 on
  // Windows), made at registration so the sweep only removes.
  struct Guarded {
    std::string name;
    std::filesystem::path path;
    bool folder;
  };
  std::vector<Guarded> paths;
  std::map<uint64_t, std::function<void()>> rollbacks;
  uint64_t next_rollback = 0;
  int work = 0;  // InterruptibleWork alive
  QueuedWatch* watch = nullptr;
  std::mutex watch_mu;  // watch, apart from mu: a diverted signal never
                        // waits for a hold
  std::atomic<bool> stopping{false};
};

Guard& guard() {
  static Guard* g = new Guard;  // never destroyed: a signal may come late
  return *g;
}

class DivertedWatch : public InterruptWatch {
 public:
  DivertedWatch() {
    std::lock_guard<std::mutex> lock(guard().watch_mu);
    guard().watch = &queue_;
  }
  ~DivertedWatch() override {
    std::lock_guard<std::mutex> lock(guard().watch_mu);
    if (guard().watch == &queue_) guard().watch = nullptr;
  }
  bool Wait() override { return queue_.Wait(); }
  void Stop() override { queue_.Stop(); }
  int LastSignal() const override { return queue_.LastSignal(); }

 private:
  QueuedWatch queue_;
};

}  // namespace

namespace interrupts_internal {

bool Deliver(bool divertible, int signal) {
  Guard& g = guard();
  if (divertible) {
    std::lock_guard<std::mutex> lock(g.watch_mu);
    if (g.watch != nullptr) {
      g.watch->Post(signal);
      return true;
    }
  }
  // Taken for good: the process ends with it held.
  g.mu.lock();
  g.stopping.store(true);
  std::unique_lock<std::recursive_mutex> lock(g.mu, std::adopt_lock);
  if (!g.rollbacks.empty()) {
    g.cv.wait(lock, [&] { return g.work == 0; });
  }
  // Local files first: they go whatever the network does.
  for (const Guard::Guarded& guarded : g.paths) {
    std::error_code ec;
    if (guarded.folder) {
      std::filesystem::remove_all(guarded.path, ec);
    } else {
      std::filesystem::remove(guarded.path, ec);
    }
  }
  // The latest registration first, as scopes unwind.
  for (auto it = g.rollbacks.rbegin(); it != g.rollbacks.rend(); ++it) {
    it->second();
  }
  lock.release();
  return false;
}

}  // namespace interrupts_internal

void GuardPath(const std::string& path, bool folder) {
  interrupts_internal::EnsureInstalled();
  std::lock_guard<std::recursive_mutex> lock(guard().mu);
  guard().paths.push_back({path, PathFromUtf8(path), folder});
}

void UnguardPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(guard().mu);
  auto& paths = guard().paths;
  for (auto it = paths.end(); it != paths.begin();) {
    --it;
    if (it->name == path) {
      paths.erase(it);
      return;
    }
  }
}

InterruptHold::InterruptHold() {
  interrupts_internal::EnsureInstalled();
  guard().mu.lock();
}

InterruptHold::~InterruptHold() { guard().mu.unlock(); }

Rollback::Rollback(std::function<void()> undo) {
  interrupts_internal::EnsureInstalled();
  std::lock_guard<std::recursive_mutex> lock(guard().mu);
  id_ = guard().next_rollback++;
  guard().rollbacks.emplace(id_, std::move(undo));
}

Rollback::~Rollback() {
  Guard& g = guard();
  std::unique_lock<std::recursive_mutex> lock(g.mu);
  // Once an interrupt has come the rollback is the guard's: it runs, and
  // the process ends.
  while (g.stopping.load()) g.cv.wait(lock);
  g.rollbacks.erase(id_);
}

InterruptibleWork::InterruptibleWork() {
  Guard& g = guard();
  std::unique_lock<std::recursive_mutex> lock(g.mu);
  // Once an interrupt has come no work starts: the process is ending (the
  // cleanup lets go of the lock only while it waits for running work).
  while (g.stopping.load()) g.cv.wait(lock);
  ++g.work;
}

InterruptibleWork::~InterruptibleWork() {
  Guard& g = guard();
  // While the cleanup waits for the work to end it sleeps on the condition
  // with the lock released, so the count can still go down.
  std::unique_lock<std::recursive_mutex> lock(g.mu);
  --g.work;
  g.cv.notify_all();
}

bool Interrupted() { return guard().stopping.load(); }

std::unique_ptr<InterruptWatch> TakeOverInterrupts() {
  interrupts_internal::EnsureInstalled();
  return std::make_unique<DivertedWatch>();
}

}  // namespace mc::frame
