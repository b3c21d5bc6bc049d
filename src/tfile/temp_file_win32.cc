#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "frame/platform/file_name.h"
#include "frame/platform/win32_helpers.h"
#include "tfile/temp_file.h"
#include "util/format.h"

namespace mc::tfile {
namespace {

using frame::HandleOfFd;
using frame::SystemErrorText;
using frame::Utf8FromWide;
using frame::WideFromUtf8;

// A file name has at most 255 UTF-16 units, six of which the unique suffix
// takes. A longer prefix (a long log file name) is cut, between characters,
// rather than failing the extraction of a good file.
std::string cutPrefix(std::string_view prefix) {
  constexpr size_t kMaxPrefix = 255 - 6;
  std::wstring wide = WideFromUtf8(prefix);
  if (wide.size() <= kMaxPrefix) return std::string(prefix);
  size_t n = kMaxPrefix;
  if (IS_HIGH_SURROGATE(wide[n - 1])) --n;
  wide.resize(n);
  return Utf8FromWide(wide);
}

}  // namespace

// TMPDIR first, as elsewhere; then the system's rule (TMP, TEMP,
// USERPROFILE, the Windows folder), without a trailing backslash unless the
// folder is a drive's root.
std::string TempDirectory() {
  const wchar_t* dir = _wgetenv(L"TMPDIR");
  if (dir != nullptr && dir[0] != L'\0') return Utf8FromWide(dir);
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return ".";
  if (n > 3 && buf[n - 1] == L'\\' && buf[n - 2] != L':') --n;
  return Utf8FromWide(std::wstring_view(buf, n));
}

std::string ReplacePathSeparators(std::string_view name) {
  return frame::ReplaceWindowsNameCharacters(name);
}

// The file is shared for deletion so that Unlink can remove its name while
// it is open.
Result<TempFile> TempFile::Create(std::string_view prefix) {
  return CreateIn(TempDirectory(), prefix);
}

Result<TempFile> TempFile::CreateIn(const std::string& folder,
                                    std::string_view prefix) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::string cut = cutPrefix(prefix);
  std::string error_path = dir;
  if (error_path.back() != '\\' && error_path.back() != '/') error_path += '\\';
  error_path += cut + "XXXXXX";

  frame::PrivateSecurity security;
  if (Error err = security.Make(false)) {
    return Error::Failed(util::Format("open %s: %s", error_path, err.Text()));
  }
  Result<frame::UniqueFile> file =
      frame::CreateUniqueFile(dir, cut, security.get(), error_path);
  if (!file) return file.error();
  const int fd = _open_osfhandle(
      reinterpret_cast<intptr_t>(file->handle.get()), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    file->handle.Close();
    DeleteFileW(WideFromUtf8(file->path).c_str());
    return Error::Failed(util::Format("open %s: %s", error_path,
                                      SystemErrorText(ERROR_TOO_MANY_OPEN_FILES)));
  }
  // The descriptor owns the handle now.
  file->handle.release();
  return TempFile(fd, std::move(file->path));
}

void TempFile::reset() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!keep_ && !path_.empty()) DeleteFileW(WideFromUtf8(path_).c_str());
  path_.clear();
}

void RemoveFile(const std::string& path) {
  DeleteFileW(WideFromUtf8(path).c_str());
}

Error WriteAllFd(int fd, std::string_view data) {
  const HANDLE h = HandleOfFd(fd);
  while (!data.empty()) {
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) {
      return Error::Failed(
          util::Format("write: %s", SystemErrorText(GetLastError())));
    }
    if (written == 0) {
      return Error::Failed(
          util::Format("write: %s", SystemErrorText(ERROR_WRITE_FAULT)));
    }
    data.remove_prefix(written);
  }
  return Error();
}

// The system has no copy between two open files; the caller copies through
// memory.
Result<int64_t> SystemCopy(int, int, int64_t) { return int64_t{-1}; }

Error TempFile::Rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(HandleOfFd(fd_), start, nullptr, FILE_BEGIN)) {
    return Error::Failed(util::Format("seek %s: %s", path_,
                                      SystemErrorText(GetLastError())));
  }
  return Error();
}

Error TempFile::Close() {
  if (fd_ < 0) return Error();
  const int fd = std::exchange(fd_, -1);
  if (_close(fd) != 0) {
    return Error::Failed(util::Format("close %s: %s", path_, std::strerror(errno)));
  }
  return Error();
}

// Marking the open file for deletion removes it with its last handle, however
// the process ends; without an open file the name is deleted directly.
void TempFile::Unlink() {
  if (path_.empty()) return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (fd_ < 0 || !SetFileInformationByHandle(HandleOfFd(fd_),
                                             FileDispositionInfo, &disposition,
                                             sizeof disposition)) {
    DeleteFileW(WideFromUtf8(path_).c_str());
  }
  path_.clear();
}

}  // namespace mc::tfile
