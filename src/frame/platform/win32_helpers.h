#ifndef MC_FRAME_PLATFORM_WIN32_HELPERS_H_
#define MC_FRAME_PLATFORM_WIN32_HELPERS_H_

// What the Windows variants of the platform units share. Included only by
// *_win32.cc files.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace mc::frame {

// The program's text is UTF-8; the system's wide calls take UTF-16. Invalid
// sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// A variable of the process's environment as the system keeps it, or none
// when unset. The C runtime's wide copy is not used: a program with a
// narrow main makes it from the narrow one, through the C locale, which
// garbles every character beyond ASCII.
std::optional<std::wstring> EnvironmentVariable(const std::wstring& name);

// The system's message for an error code, e.g. "Access is denied.".
std::string SystemErrorText(DWORD code);

// "op path: message"; a refused access is of kind kPermission, a missing
// file or folder of kind kNotFound.
Error PathError(std::string_view op, const std::string& path, DWORD code);

// The handle behind a C runtime descriptor; INVALID_HANDLE_VALUE when the
// descriptor has none.
HANDLE HandleOfFd(int fd);

// True when the handle is a console: its mode can be read.
bool IsConsoleHandle(HANDLE handle);

// Owns a handle of CreateFile and its kin.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Gives the handle up without closing it.
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  // Closes now; false when the system reports a failure, which for a file
  // just written can be the first sign that its data did not arrive.
  bool Close() {
    if (!valid()) return true;
    return CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Security that lets in only the current user, SYSTEM and the
// Administrators, as a mode of 0600 (file) or 0700 (folder) does; a folder's
// entries inherit it.
class PrivateSecurity {
 public:
  PrivateSecurity() = default;
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;
  ~PrivateSecurity();

  // Builds the descriptor; fails with the system's reason.
  Error Make(bool for_directory);
  // The attributes to pass to CreateFile or CreateDirectory; null before
  // Make, which means the inherited default.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A file created exclusively by CreateUniqueFile.
struct UniqueFile {
  OwnedHandle handle;
  std::string path;
};

// Creates a new file in dir, named prefix followed by six random letters and
// digits, open for reading and writing and shared for deletion (so that it
// can be removed while open). Failures name error_path.
Result<UniqueFile> CreateUniqueFile(const std::string& dir,
                                    std::string_view prefix,
                                    SECURITY_ATTRIBUTES* security,
                                    const std::string& error_path);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_WIN32_HELPERS_H_
