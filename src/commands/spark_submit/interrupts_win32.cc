/*
 * Turns Control C and Control Break into a Windows event that a thread can wait for. The console
 * handler finds the live watch through g_signal_event and sets its signal event; Stop sets a
 * second event, and Wait blocks on both.
 */
#include "commands/spark_submit/interrupts.h"

#include <windows.h>

#include <atomic>

namespace mc::commands {

namespace {

// The signal event of the one live watch; null when none.
std::atomic<HANDLE> g_signal_event{nullptr};

BOOL WINAPI onConsoleEvent(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  HANDLE event = g_signal_event.load();
  if (!event) return FALSE;
  SetEvent(event);
  return TRUE;
}

class Win32InterruptWatch : public InterruptWatch {
 public:
  // signal_ resets itself, so one Wait uses up a request. stop_ is reset by hand only and stays
  // set, which ends later waits as well.
  Win32InterruptWatch()
      : signal_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (signal_ && stop_) {
      g_signal_event.store(signal_);
      installed_ = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    }
  }

  ~Win32InterruptWatch() override {
    if (installed_) SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_signal_event.store(nullptr);
    if (signal_) CloseHandle(signal_);
    if (stop_) CloseHandle(stop_);
  }

  bool Wait() override {
    if (!stop_) return false;
    if (!installed_) {
      WaitForSingleObject(stop_, INFINITE);
      return false;
    }
    HANDLE handles[2] = {stop_, signal_};
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    // With both events set the lowest index is reported, so a stop wins over an interrupt.
    return r == WAIT_OBJECT_0 + 1;
  }

  void Stop() override {
    if (stop_) SetEvent(stop_);
  }

 private:
  HANDLE signal_;
  HANDLE stop_;
  bool installed_ = false;
};

}  // namespace

std::unique_ptr<InterruptWatch> TakeOverInterrupts() {
  return std::make_unique<Win32InterruptWatch>();
}

}  // namespace mc::commands
