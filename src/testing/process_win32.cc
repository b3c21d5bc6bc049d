/*
 * Implements the process helpers with the Windows API, including a way to press Control C in a
 * child's console. RunProcess starts a program on three pipes, with one thread reading each output
 * while the caller's thread writes the input. ConsoleProcess starts this same executable again in
 * a new console; two environment variables make that copy act as a helper, which runs the real
 * program and waits for an event. PressControlC sets the event, and the helper's exit status,
 * taken from the program, comes back through Wait.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "frame/platform/win32_helpers.h"
#include "testing/process.h"

namespace mc::testing {
namespace {

using frame::OwnedHandle;
using frame::WideFromUtf8;

// One argument as the C runtime's command-line splitting reads it back.
std::wstring quoted(const std::wstring& arg) {
  // Backslashes alone need no quoting, as they are special only before a quote. An empty argument
  // does need quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote: a single backslash
      // and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote follows directly, so trailing backslashes are doubled to keep them from
  // escaping it.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Creates both ends inheritable, then clears the flag on the parent's end. A child that inherited
// the write end of its own input would never see that input end.
void makePipe(OwnedHandle* read, OwnedHandle* write, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) throw std::runtime_error("pipe failed");
  *read = OwnedHandle(r);
  *write = OwnedHandle(w);
  // Only the child's end is inherited.
  SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
}

// Reads until ReadFile fails, which it does once the last write end of the pipe is closed. The
// caller must therefore close its own copy of that end.
void drain(HANDLE from, std::string* into) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) {
    into->append(buf, n);
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         const std::string& input) {
  OwnedHandle in_r, in_w, out_r, out_w, err_r, err_w;
  makePipe(&in_r, &in_w, true);
  makePipe(&out_r, &out_w, false);
  makePipe(&err_r, &err_w, false);

  std::wstring command = quoted(WideFromUtf8(program));
  for (const std::string& a : args) command += L" " + quoted(WideFromUtf8(a));
  // The system's own libraries need SystemRoot even in an environment
  // made from nothing.
  std::map<std::string, std::string> all = env;
  if (!all.count("SystemRoot")) {
    if (const char* root = std::getenv("SystemRoot")) all["SystemRoot"] = root;
  }
  // A Unicode environment block is a run of NUL-terminated name=value texts with one more NUL at
  // the end: A=1, NUL, NUL for a single variable.
  std::wstring block;
  for (const auto& [k, v] : all) block += WideFromUtf8(k + "=" + v) + L'\0';
  block += L'\0';

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r.get();
  si.hStdOutput = out_w.get();
  si.hStdError = err_w.get();
  PROCESS_INFORMATION pi{};
  // The command line is passed through data() because CreateProcessW may write into that buffer.
  if (!CreateProcessW(WideFromUtf8(program).c_str(), command.data(), nullptr,
                      nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &si, &pi)) {
    ProcessResult failed;
    // The same code the POSIX version gives when the program cannot be executed, here with the
    // reason in err.
    failed.exit_code = 127;
    failed.err = "cannot start " + program + ": " +
                 frame::SystemErrorText(GetLastError());
    return failed;
  }
  OwnedHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  // The child holds its own copies by now. While this process kept out_w or err_w open, the
  // reading threads would not finish.
  in_r.Close();
  out_w.Close();
  err_w.Close();

  ProcessResult result;
  // Reading starts before any input is written, so a child that fills its output pipes while input
  // is still being sent does not block.
  std::thread out_thread(drain, out_r.get(), &result.out);
  std::thread err_thread(drain, err_r.get(), &result.err);
  size_t written = 0;
  while (written < input.size()) {
    DWORD n = 0;
    // At most 65536 bytes a time, which also fits a DWORD: 100000 bytes go as 65536 and then
    // 34464.
    const DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(input.size() - written, 1 << 16));
    if (!WriteFile(in_w.get(), input.data() + written, chunk, &n, nullptr)) {
      // The child no longer reads; the rest of the input is dropped and its output still
      // collected.
      break;
    }
    written += n;
  }
  // Has to come before the joins: a child reading to the end of its input would otherwise not
  // exit, and the threads would wait for it.
  in_w.Close();
  out_thread.join();
  err_thread.join();
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  // Codes above the int range turn negative: 0xC0000005, an access violation, becomes -1073741819.
  result.exit_code = static_cast<int>(code);
  return result;
}

namespace {

// The helper's two variables: the event that asks for Control C (an
// inherited handle's number), and the program's command line.
constexpr wchar_t kHelperEvent[] = L"MC_CONSOLE_HELPER_EVENT";
constexpr wchar_t kHelperCommand[] = L"MC_CONSOLE_HELPER_COMMAND";

std::wstring variable(const wchar_t* name) {
  // Called without a buffer, this returns the size including the final NUL; the second call
  // returns the length without it. For "248" that is 4 and then 3, so the resize removes the NUL.
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return L"";
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

// The helper survives the Control C it presses.
BOOL WINAPI keepRunning(DWORD) { return TRUE; }

// Runs the program in the helper's console, on its standard handles, and
// presses Control C there when the event is set; ends with the program's
// exit status.
[[noreturn]] void runAsHelper(HANDLE event, std::wstring command) {
  // A handler function applies to this process alone, so the program started below still reacts to
  // Control C in its own way.
  SetConsoleCtrlHandler(&keepRunning, TRUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // The null environment passes on the helper's own, which holds the variables the test asked for.
  // The program is found from the first word of the command line.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi)) {
    ExitProcess(127);
  }
  CloseHandle(pi.hThread);
  const HANDLE both[] = {pi.hProcess, event};
  // Wakes for whichever comes first. If both are signalled the lower index is reported, so a
  // program that has already ended gets no Control C.
  if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    // Group 0 means every process on this console, that is the helper too, but not the test
    // program, which is on another one. Only the process is waited for afterwards, so the keys are
    // pressed at most once.
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  ExitProcess(code);
}

// Before main: a test program started as a helper is only that.
const bool kHelperChecked = [] {
  // Without this variable, as in a normal test run, start-up simply continues. With it,
  // runAsHelper never returns and main is not reached.
  const std::wstring event = variable(kHelperEvent);
  if (!event.empty()) {
    runAsHelper(reinterpret_cast<HANDLE>(std::wcstoull(event.c_str(), nullptr, 10)),
                variable(kHelperCommand));
  }
  return true;
}();

}  // namespace

// What the reading threads and the owner share. The threads keep a plain pointer to it, so both
// must be joined before it is destroyed.
struct ConsoleProcess::State {
  OwnedHandle process, event;
  std::thread out_thread, err_thread;
  mutable std::mutex mu;  // result's outputs, while they arrive
  ProcessResult result;
  // Set by the first Wait, so that the threads are joined once and later calls return the stored
  // result.
  bool waited = false;

  void Drain(HANDLE from, std::string ProcessResult::*into) {
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) {
      // Locked only for the append and not during the blocking read, so OutputSoFar does not have
      // to wait for new output.
      std::lock_guard<std::mutex> lock(mu);
      (result.*into).append(buf, n);
    }
  }
};

ConsoleProcess::ConsoleProcess(const std::string& program,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env)
    : state_(std::make_unique<State>()) {
  (void)kHelperChecked;
  OwnedHandle in_r, in_w, out_r, out_w, err_r, err_w;
  makePipe(&in_r, &in_w, true);
  makePipe(&out_r, &out_w, false);
  makePipe(&err_r, &err_w, false);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  // Inheritable, so the handle has the same number in the helper. It is manual-reset and starts
  // unset, so a press made before the helper begins to wait is still seen.
  state_->event = OwnedHandle(CreateEventW(&inherited, TRUE, FALSE, nullptr));

  std::wstring command = quoted(WideFromUtf8(program));
  for (const std::string& a : args) command += L" " + quoted(WideFromUtf8(a));
  std::map<std::string, std::string> all = env;
  if (!all.count("SystemRoot")) {
    if (const char* root = std::getenv("SystemRoot")) all["SystemRoot"] = root;
  }
  std::wstring block;
  for (const auto& [k, v] : all) block += WideFromUtf8(k + "=" + v) + L'\0';
  // The handle travels as a decimal number, which the helper reads back with wcstoull in base 10.
  block += std::wstring(kHelperEvent) + L"=" +
           std::to_wstring(reinterpret_cast<uintptr_t>(state_->event.get())) +
           L'\0';
  block += std::wstring(kHelperCommand) + L"=" + command + L'\0';
  block += L'\0';

  wchar_t self[MAX_PATH];
  // The helper is this executable with no arguments; only the two variables tell it apart from a
  // normal run.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring helper = quoted(self);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r.get();
  si.hStdOutput = out_w.get();
  si.hStdError = err_w.get();
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(self, helper.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_CONSOLE,
                      block.data(), nullptr, &si, &pi)) {
    // No thread has been started at this point, so State can be destroyed without a join.
    throw std::runtime_error("cannot start the console helper: " +
                             frame::SystemErrorText(GetLastError()));
  }
  state_->process = OwnedHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  in_r.Close();
  // Nothing is ever written to the input, so the program finds it at its end from the start.
  in_w.Close();
  out_w.Close();
  err_w.Close();
  // Each thread takes over its read end, which has to stay open after this constructor returns.
  State* s = state_.get();
  s->out_thread = std::thread(
      [s, r = std::make_shared<OwnedHandle>(std::move(out_r))] {
        s->Drain(r->get(), &ProcessResult::out);
      });
  s->err_thread = std::thread(
      [s, r = std::make_shared<OwnedHandle>(std::move(err_r))] {
        s->Drain(r->get(), &ProcessResult::err);
      });
}

// Destroying a thread that has not been joined would end the test program. Wait has no time limit,
// so a program that ignores Control C must end by itself.
ConsoleProcess::~ConsoleProcess() {
  if (!state_->waited) {
    PressControlC();
    Wait();
  }
}

// Returns at once; the helper presses the keys when it wakes.
void ConsoleProcess::PressControlC() { SetEvent(state_->event.get()); }

std::string ConsoleProcess::OutputSoFar() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->result.out;
}

ProcessResult ConsoleProcess::Wait() {
  if (!state_->waited) {
    // The outputs end only when the helper and the program have closed them, so after the joins
    // result can be read without the lock.
    state_->out_thread.join();
    state_->err_thread.join();
    WaitForSingleObject(state_->process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(state_->process.get(), &code);
    state_->result.exit_code = static_cast<int>(code);
    state_->waited = true;
  }
  return state_->result;
}

std::string MakeUniqueFolder(const std::string& prefix) {
  // The size less one leaves out the final NUL, so 36 characters are in use and six of them give
  // 36^6, about 2.2 billion names.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) path += kChars[random() % (sizeof kChars - 1)];
    if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) return path;
    // Only a name already taken is worth another try. Other errors, such as a missing parent
    // folder, would come back each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create " + prefix + "XXXXXX: " +
                           frame::SystemErrorText(GetLastError()));
}

// Both copies: the program reads the system's, getenv the C runtime's.
void SetEnv(const std::string& name, const std::string& value) {
  const std::wstring wide_name = WideFromUtf8(name);
  const std::wstring wide_value = WideFromUtf8(value);
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void UnsetEnv(const std::string& name) {
  const std::wstring wide_name = WideFromUtf8(name);
  // An empty value is how the C runtime is told to remove a variable, while the system call below
  // takes a null pointer for that.
  _wputenv_s(wide_name.c_str(), L"");
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

}  // namespace mc::testing
