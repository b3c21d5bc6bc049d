/*
 * Provides a seekable byte source that holds a C runtime descriptor but reads and seeks through
 * the Win32 handle beneath it. Read and Seek share that handle's single position.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "frame/platform/win32_helpers.h"
#include "tfile/source.h"
#include "util/format.h"

namespace mc::tfile {

using frame::HandleOfFd;
using frame::SystemErrorText;

FileReadSeeker::~FileReadSeeker() {
  if (owned_ && fd_ >= 0) _close(fd_);
}

Result<std::unique_ptr<FileReadSeeker>> FileReadSeeker::Open(
    const std::string& path) {
  // Sharing for write and delete lets other processes go on writing, renaming or deleting the file
  // while it is open here.
  frame::OwnedHandle file(CreateFileW(
      frame::WideFromUtf8(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return Error::Failed(
        util::Format("open %s: %s", path, SystemErrorText(GetLastError())));
  }
  // file keeps the handle until this succeeds; afterwards _close closes both, and a handle must
  // have one owner.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()),
                                 _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return Error::Failed(util::Format(
        "open %s: %s", path, SystemErrorText(ERROR_TOO_MANY_OPEN_FILES)));
  }
  // The descriptor owns the handle now.
  file.release();
  return std::unique_ptr<FileReadSeeker>(new FileReadSeeker(fd, true));
}

Result<size_t> FileReadSeeker::Read(char* buf, size_t n) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so a request for 3 GiB returns at most 1 GiB and the caller has
  // to ask again.
  const DWORD want =
      static_cast<DWORD>(std::min<size_t>(n, size_t{1} << 30));
  if (!::ReadFile(HandleOfFd(fd_), buf, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    // A pipe whose writer has gone reports ERROR_BROKEN_PIPE, which counts as the end of the data.
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return Error::Failed(util::Format("read: %s", SystemErrorText(err)));
  }
  return static_cast<size_t>(got);
}

Result<int64_t> FileReadSeeker::Seek(int64_t offset, Whence whence) {
  const DWORD method = whence == Whence::kStart     ? FILE_BEGIN
                       : whence == Whence::kCurrent ? FILE_CURRENT
                                                    : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(HandleOfFd(fd_), distance, &pos, method)) {
    return Error::Failed(
        util::Format("seek: %s", SystemErrorText(GetLastError())));
  }
  return static_cast<int64_t>(pos.QuadPart);
}

}  // namespace mc::tfile
