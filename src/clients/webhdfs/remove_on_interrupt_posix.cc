#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "clients/webhdfs/remove_on_interrupt.h"

namespace mc::clients {
namespace {

// A signal handler can only reach what lives outside any object; the path
// is copied here so the handler needs no allocation.
char g_path[4096];
std::atomic<bool> g_armed{false};
struct sigaction g_previous_int;
struct sigaction g_previous_term;

void onSignal(int sig) {
  if (g_armed.load()) ::unlink(g_path);
  // Back to what was there before, then the signal again: by default the
  // process ends with it, as it would have without the guard.
  ::sigaction(sig, sig == SIGINT ? &g_previous_int : &g_previous_term,
              nullptr);
  ::raise(sig);
}

}  // namespace

RemoveOnInterrupt::RemoveOnInterrupt() {
  g_armed.store(false);
  struct sigaction on_signal {};
  on_signal.sa_handler = &onSignal;
  sigemptyset(&on_signal.sa_mask);
  ::sigaction(SIGINT, &on_signal, &g_previous_int);
  ::sigaction(SIGTERM, &on_signal, &g_previous_term);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  g_armed.store(false);
}

void RemoveOnInterrupt::Arm(const std::string& path) {
  g_armed.store(false);
  if (path.size() >= sizeof g_path) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  g_armed.store(true);
}

void RemoveOnInterrupt::Disarm() { g_armed.store(false); }

RemoveOnInterrupt::Hold::Hold() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &both, &saved_);
}

// A signal that came meanwhile is delivered here, to a guard now armed.
RemoveOnInterrupt::Hold::~Hold() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace mc::clients
