/*
 * Turns the program's UTF-8 strings and C runtime descriptors into what the Windows calls take,
 * and turns their error codes back into text and Error values. The wide calls here get their paths
 * through WideFromUtf8, and system messages return through Utf8FromWide inside SystemErrorText, on
 * which PathError builds. A private file is made in two steps: PrivateSecurity::Make builds a
 * descriptor around the current user's identifier, then its get() is handed to CreateUniqueFile.
 * GetLastError is read right after a failing call, before another call can overwrite it.
 */
#include "frame/platform/win32_helpers.h"

#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "util/format.h"

namespace mc::frame {
namespace {

// The current user's security identifier as text, e.g. "S-1-5-21-...".
Result<std::wstring> currentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }
  // Owned from here on, so that each return below closes the token.
  OwnedHandle token(raw);
  DWORD size = 0;
  // This call is meant to fail: with no buffer it only reports the size needed, which varies with
  // the length of the identifier.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buf.data(),
                                        size, &size)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }
  // The Sid inside is a pointer into buf, so buf has to live until the conversion to text is done.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }
  // Copied first, because the system allocated the text and LocalFree ends it.
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// Picks one of 62 characters, so six of them give 62^6, about 57 billion, names per prefix.
char randomNameChar(std::random_device& random) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return kChars[random() % kChars.size()];
}

}  // namespace

std::optional<std::wstring> EnvironmentVariable(const std::wstring& name) {
  std::wstring value(64, L'\0');
  for (;;) {
    // A result of 0 means either an unset or an empty variable, and only the error code tells them
    // apart. It is cleared first so that a code left by an earlier call is not taken for this
    // one's.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(),
                                            static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // Too small: n is the size needed, with the terminating zero. The
    // value may grow meanwhile, so the call is made again.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    // On success n leaves out the terminating zero. A value of 100 characters first returns 101,
    // the buffer grows to 101, and the second call returns 100.
    value.resize(n);
    return value;
  }
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  // Pieces below INT_MAX bytes, cut between characters.
  std::wstring out;
  while (!text.empty()) {
    size_t n = std::min<size_t>(text.size(), INT_MAX / 2);
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte; split in two, it would be converted as invalid sequences.
    while (n < text.size() && n > 0 &&
           (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) {
      --n;
    }
    const int len = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                        static_cast<int>(n), nullptr, 0);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(len));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(n),
                        out.data() + at, len);
    text.remove_prefix(n);
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  // The length is passed explicitly, so the count has no terminating zero and the string needs no
  // trimming.
  const int len = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                      static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      out.data(), len, nullptr, nullptr);
  return out;
}

// English first, as the host's other tools print these messages; the user's
// language when the system has no English text.
std::string SystemErrorText(DWORD code) {
  wchar_t buf[512];
  // No arguments are passed for placeholders such as %1, so they must be left in the text as they
  // are.
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, code,
                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf,
                           static_cast<DWORD>(std::size(buf)), nullptr);
  if (n == 0) {
    n = FormatMessageW(flags, nullptr, code, 0, buf,
                       static_cast<DWORD>(std::size(buf)), nullptr);
  }
  if (n == 0) return util::Format("winapi error #%d", code);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  return Utf8FromWide(std::wstring_view(buf, n));
}

Error PathError(std::string_view op, const std::string& path, DWORD code) {
  std::string text = util::Format("%s %s: %s", op, path, SystemErrorText(code));
  if (code == ERROR_ACCESS_DENIED) return Error::Permission(std::move(text));
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
      code == ERROR_BAD_NETPATH) {
    return Error::NotFound(std::move(text));
  }
  return Error::Failed(std::move(text));
}

HANDLE HandleOfFd(int fd) {
  // A negative descriptor is kept from _get_osfhandle, which would call the runtime's invalid
  // parameter handler. The returned handle still belongs to the descriptor and must not be put
  // into an OwnedHandle.
  if (fd < 0) return INVALID_HANDLE_VALUE;
  const intptr_t h = _get_osfhandle(fd);
  // -2 marks a standard stream that has no handle (no console attached).
  if (h == -1 || h == -2) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(h);
}

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetConsoleMode(handle, &mode) != 0;
}

PrivateSecurity::~PrivateSecurity() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

Error PrivateSecurity::Make(bool for_directory) {
  Result<std::wstring> sid = currentUserSid();
  if (!sid) return sid.error();
  // P: the folder's inherited entries do not apply. OICI: files and folders
  // made inside inherit the entry.
  const std::wstring ace =
      for_directory ? L"(A;OICI;FA;;;" : L"(A;;FA;;;";
  // For a file this gives D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-...), full access for each
  // of the three.
  const std::wstring sddl =
      L"D:P" + ace + L"SY)" + ace + L"BA)" + ace + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return Error::Failed(SystemErrorText(GetLastError()));
  }
  // The old descriptor goes only once the new one exists, so a failed second Make leaves the
  // earlier one in force.
  if (descriptor_ != nullptr) LocalFree(descriptor_);
  descriptor_ = descriptor;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
  return Error();
}

Result<UniqueFile> CreateUniqueFile(const std::string& dir,
                                    std::string_view prefix,
                                    SECURITY_ATTRIBUTES* security,
                                    const std::string& error_path) {
  std::string base = dir;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  base.append(prefix);
  std::random_device random;
  // As mkstemp: a name taken meanwhile means another try, up to a limit.
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base;
    for (int i = 0; i < 6; ++i) path += randomNameChar(random);
    // CREATE_NEW checks and creates in one step, so two processes cannot both get the same name.
    // DELETE access lets the file be removed later through this handle.
    HANDLE h = CreateFileW(
        WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      return UniqueFile{OwnedHandle(h), std::move(path)};
    }
    err = GetLastError();
    // Only a taken name is worth another try; a missing folder or refused access would fail the
    // same way each time.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  return PathError("open", error_path, err);
}

}  // namespace mc::frame
