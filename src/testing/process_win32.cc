#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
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
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

void makePipe(OwnedHandle* read, OwnedHandle* write, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) throw std::runtime_error("pipe failed");
  *read = OwnedHandle(r);
  *write = OwnedHandle(w);
  // Only the child's end is inherited.
  SetHandleInformation(child_reads ? w : r, HANDLE_FLAG_INHERIT, 0);
}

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
  if (!CreateProcessW(WideFromUtf8(program).c_str(), command.data(), nullptr,
                      nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &si, &pi)) {
    ProcessResult failed;
    failed.exit_code = 127;
    failed.err = "cannot start " + program + ": " +
                 frame::SystemErrorText(GetLastError());
    return failed;
  }
  OwnedHandle process(pi.hProcess);
  CloseHandle(pi.hThread);
  in_r.Close();
  out_w.Close();
  err_w.Close();

  ProcessResult result;
  std::thread out_thread(drain, out_r.get(), &result.out);
  std::thread err_thread(drain, err_r.get(), &result.err);
  size_t written = 0;
  while (written < input.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(input.size() - written, 1 << 16));
    if (!WriteFile(in_w.get(), input.data() + written, chunk, &n, nullptr)) {
      break;
    }
    written += n;
  }
  in_w.Close();
  out_thread.join();
  err_thread.join();
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

std::string MakeUniqueFolder(const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int i = 0; i < 6; ++i) path += kChars[random() % (sizeof kChars - 1)];
    if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) return path;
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
  _wputenv_s(wide_name.c_str(), L"");
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

}  // namespace mc::testing
