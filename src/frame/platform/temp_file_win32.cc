#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "frame/platform/temp_file.h"

#include "frame/platform/file_name.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/win32_helpers.h"
#include "util/format.h"

// After windows.h, which win32_helpers.h includes with its settings.
#include <aclapi.h>

namespace mc::frame {
namespace {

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

// The folder that holds path, in the program's UTF-8.
std::string folderOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return ".";
  if (sep == 0 || (sep == 2 && path[1] == ':')) return path.substr(0, sep + 1);
  return path.substr(0, sep);
}

// Makes the file take the security its folder hands down, as a file
// created there would: an empty, unprotected access list keeps only what
// is inherited. A failure leaves the file owner-only, the safe side.
void inheritFolderSecurity(const std::string& path) {
  ACL empty;
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
  std::wstring wide = WideFromUtf8(path);
  SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION |
                            UNPROTECTED_DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, &empty, nullptr);
}

// The hidden name of a file that will replace target.
std::string besidePrefix(const std::string& target) {
  const size_t sep = target.find_last_of("\\/");
  return "." + (sep == std::string::npos ? target : target.substr(sep + 1)) +
         ".tmp-";
}

}  // namespace

// TMPDIR first, as elsewhere; then the system's rule (TMP, TEMP,
// USERPROFILE, the Windows folder), without a trailing backslash unless the
// folder is a drive's root.
std::string TempDirectory() {
  const std::optional<std::wstring> dir = EnvironmentVariable(L"TMPDIR");
  if (dir && !dir->empty()) return Utf8FromWide(*dir);
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return ".";
  if (n > 3 && buf[n - 1] == L'\\' && buf[n - 2] != L':') --n;
  return Utf8FromWide(std::wstring_view(buf, n));
}

std::string ReplacePathSeparators(std::string_view name) {
  return ReplaceWindowsNameCharacters(name);
}

// The file is shared for deletion so that Unlink can remove its name while
// it is open.
Result<TempFile> TempFile::Create(std::string_view prefix) {
  return CreateIn(TempDirectory(), prefix);
}

Result<TempFile> TempFile::CreateIn(const std::string& folder,
                                    std::string_view prefix) {
  int err = 0;
  return create(folder, prefix, err);
}

Result<TempFile> TempFile::create(const std::string& folder,
                                  std::string_view prefix, int& err) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::string cut = cutPrefix(prefix);
  std::string error_path = dir;
  if (error_path.back() != '\\' && error_path.back() != '/') error_path += '\\';
  error_path += cut + "XXXXXX";

  PrivateSecurity security;
  if (Error made = security.Make(false)) {
    err = static_cast<int>(GetLastError());
    return Error::Failed(util::Format("open %s: %s", error_path, made.Text()));
  }
  // The file and its guard appear together: an interrupt waits for both.
  InterruptHold hold;
  Result<UniqueFile> file =
      CreateUniqueFile(dir, cut, security.get(), error_path);
  if (!file) {
    err = static_cast<int>(GetLastError());
    return file.error();
  }
  const int fd = _open_osfhandle(
      reinterpret_cast<intptr_t>(file->handle.get()), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    err = ERROR_TOO_MANY_OPEN_FILES;
    file->handle.Close();
    DeleteFileW(WideFromUtf8(file->path).c_str());
    return Error::Failed(util::Format("open %s: %s", error_path,
                                      SystemErrorText(ERROR_TOO_MANY_OPEN_FILES)));
  }
  // The descriptor owns the handle now.
  file->handle.release();
  GuardPath(file->path);
  return TempFile(fd, std::move(file->path));
}

Result<TempFile> TempFile::CreateBeside(const std::string& target) {
  int err = 0;
  auto made = create(folderOf(target), besidePrefix(target), err);
  if (!made) return PathError("open", target, static_cast<DWORD>(err));
  made->target_ = target;
  return made;
}

Error TempFile::WriteAll(std::string_view data) {
  if (target_.empty()) return WriteAllFd(fd_, data);
  const HANDLE h = HandleOfFd(fd_);
  while (!data.empty()) {
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) {
      return PathError("write", target_, GetLastError());
    }
    if (written == 0) return PathError("write", target_, ERROR_WRITE_FAULT);
    data.remove_prefix(written);
  }
  return Error();
}

// MOVEFILE_WRITE_THROUGH returns only when the rename is on disk, which
// takes the place of syncing the folder.
Error ReplaceFileWith(const std::string& path, std::string_view data,
                      const ReplaceOptions& options) {
  int err = 0;
  auto temp = TempFile::create(folderOf(path), besidePrefix(path), err);
  if (!temp) return PathError("open", path, static_cast<DWORD>(err));
  const HANDLE h = HandleOfFd(temp->fd_);
  while (!data.empty()) {
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) {
      return PathError("write", path, GetLastError());
    }
    if (written == 0) return PathError("write", path, ERROR_WRITE_FAULT);
    data.remove_prefix(written);
  }
  if (options.durable && !FlushFileBuffers(h)) {
    return PathError("sync", path, GetLastError());
  }
  if (_close(std::exchange(temp->fd_, -1)) != 0) {
    return PathError("close", path, ERROR_WRITE_FAULT);
  }
  InterruptHold hold;
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (options.durable) flags |= MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExW(WideFromUtf8(temp->path_).c_str(),
                   WideFromUtf8(path).c_str(), flags)) {
    return PathError("rename", path, GetLastError());
  }
  UnguardPath(temp->path_);
  temp->path_.clear();
  if ((options.mode & 077) != 0) inheritFolderSecurity(path);
  return Error();
}

void TempFile::reset() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!keep_ && !path_.empty()) RemoveFile(path_);
  path_.clear();
}

void RemoveFile(const std::string& path) {
  DeleteFileW(WideFromUtf8(path).c_str());
  UnguardPath(path);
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

// An offset in the OVERLAPPED structure makes a write on a synchronous
// handle positional; the system orders the writes of several threads.
Error TempFile::WriteAt(int64_t offset, std::string_view data) {
  const HANDLE h = HandleOfFd(fd_);
  while (!data.empty()) {
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, &at)) {
      return PathError("write", target_.empty() ? path_ : target_,
                       GetLastError());
    }
    if (written == 0) {
      return PathError("write", target_.empty() ? path_ : target_,
                       ERROR_WRITE_FAULT);
    }
    data.remove_prefix(written);
    offset += written;
  }
  return Error();
}

Error TempFile::SeekToEnd() {
  LARGE_INTEGER none{};
  if (!SetFilePointerEx(HandleOfFd(fd_), none, nullptr, FILE_END)) {
    return Error::Failed(util::Format("seek %s: %s", path_,
                                      SystemErrorText(GetLastError())));
  }
  return Error();
}

Error TempFile::Rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(HandleOfFd(fd_), start, nullptr, FILE_BEGIN)) {
    return Error::Failed(util::Format("seek %s: %s", path_,
                                      SystemErrorText(GetLastError())));
  }
  return Error();
}

Error TempFile::Sync() {
  if (!FlushFileBuffers(HandleOfFd(fd_))) {
    return PathError("sync", target_.empty() ? path_ : target_, GetLastError());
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
  UnguardPath(path_);
  path_.clear();
}

// MOVEFILE_WRITE_THROUGH returns only when the rename is on disk, which
// takes the place of syncing the folder. A symbolic link at target is
// replaced, not followed.
Error TempFile::ReplaceInto(const std::string& target,
                            const ReplaceOptions& options) {
  if (path_.empty()) return PathError("rename", target, ERROR_FILE_NOT_FOUND);
  if (options.durable && fd_ >= 0 && !FlushFileBuffers(HandleOfFd(fd_))) {
    return PathError("sync", path_, GetLastError());
  }
  if (Error e = Close()) return e;
  InterruptHold hold;
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (options.durable) flags |= MOVEFILE_WRITE_THROUGH;
  if (!MoveFileExW(WideFromUtf8(path_).c_str(), WideFromUtf8(target).c_str(),
                   flags)) {
    return PathError("rename", path_ + " " + target, GetLastError());
  }
  UnguardPath(path_);
  path_.clear();
  if ((options.mode & 077) != 0) inheritFolderSecurity(target);
  return Error();
}

Error MoveFileReplacing(const std::string& from, const std::string& to,
                        const ReplaceOptions& options) {
  {
    InterruptHold hold;
    // Across volumes the system copies the bytes and only then removes the
    // source; with write-through the copy is on disk first.
    DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
    if (options.durable) flags |= MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                     flags)) {
      return PathError("rename", from + " " + to, GetLastError());
    }
    UnguardPath(from);
  }
  if ((options.mode & 077) != 0) inheritFolderSecurity(to);
  return Error();
}

}  // namespace mc::frame
