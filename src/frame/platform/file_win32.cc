/*
 * Tests, creates and reads files and folders through the wide Win32 calls, converting each UTF-8
 * path to UTF-16 first. MakeDirs calls itself for the parent before creating a folder, so missing
 * folders appear from the top down. FileReadSeeker keeps a C runtime descriptor, but Read and Seek
 * work on the Win32 handle behind it and so share that handle's position; the destructor closes
 * only a descriptor that came from Open.
 */
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "frame/platform/file.h"
#include "frame/platform/win32_helpers.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// Permission bits for the group and others: without them a file or folder
// is the user's own, and gets security to match.
constexpr unsigned kSharedBits = 077;

// The invalid value has all bits set, the directory bit among them, so it must be ruled out first.
bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder that holds path, in the program's UTF-8.
std::string parentOf(const std::string& path) {
  // Built from wide text, since a narrow string would be read in the ANSI code page.
  const std::filesystem::path p(WideFromUtf8(path));
  return Utf8FromWide(p.parent_path().wstring());
}

}  // namespace

// True for folders too; a failure to read the attributes counts as absence.
bool FileExists(const std::string& path) {
  return GetFileAttributesW(WideFromUtf8(path).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

Error MakeDirs(const std::string& dir, unsigned mode) {
  const std::wstring wide = WideFromUtf8(dir);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Error();
    return Error::Failed(util::Format("mkdir %s: not a directory", dir));
  }
  const std::string parent = parentOf(dir);
  if (!parent.empty() && parent != dir) {
    if (Error err = MakeDirs(parent, mode)) return err;
  }
  PrivateSecurity security;
  // 0700 & 077 is 0, so the folder is made private; 0755 leaves 055 and skips this.
  if ((mode & kSharedBits) == 0) {
    if (Error err = security.Make(true)) {
      return Error::Failed(util::Format("mkdir %s: %s", dir, err.Text()));
    }
  }
  if (!CreateDirectoryW(wide.c_str(), security.get())) {
    // Saved at once, as the check in isDirectory may overwrite the last error.
    const DWORD err = GetLastError();
    // Another process may have made it meanwhile.
    if (isDirectory(wide)) return Error();
    return PathError("mkdir", dir, err);
  }
  return Error();
}

Result<std::string> ReadFile(const std::string& path) {
  OwnedHandle file(CreateFileW(
      WideFromUtf8(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return PathError("open", path, GetLastError());
  std::string content;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    DWORD n = 0;
    // The leading :: selects the Win32 function; the bare name would mean the ReadFile defined
    // here.
    if (!::ReadFile(file.get(), buf.data(), static_cast<DWORD>(buf.size()), &n,
                    nullptr)) {
      return PathError("read", path, GetLastError());
    }
    // Success with no bytes marks the end of the file.
    if (n == 0) break;
    content.append(buf.data(), n);
  }
  return content;
}



FileReadSeeker::~FileReadSeeker() {
  // _close also closes the handle beneath the descriptor.
  if (owned_ && fd_ >= 0) _close(fd_);
}

Result<std::unique_ptr<FileReadSeeker>> FileReadSeeker::Open(
    const std::string& path) {
  OwnedHandle file(CreateFileW(
      WideFromUtf8(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return Error::Failed(
        util::Format("open %s: %s", path, SystemErrorText(GetLastError())));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()),
                                 _O_RDONLY | _O_BINARY);
  // No descriptor took the handle over, so it still belongs to file.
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
  // ReadFile takes a 32-bit count: uncapped, a request of 4 GiB would become 0 and look like the
  // end. Larger requests get a short read.
  const DWORD want =
      static_cast<DWORD>(std::min<size_t>(n, size_t{1} << 30));
  if (!::ReadFile(HandleOfFd(fd_), buf, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    // A pipe whose writer has gone reports an error here; it counts as the end of the source.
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
  // A target before the start fails, while one beyond the end succeeds and later reads give 0.
  if (!SetFilePointerEx(HandleOfFd(fd_), distance, &pos, method)) {
    return Error::Failed(
        util::Format("seek: %s", SystemErrorText(GetLastError())));
  }
  return static_cast<int64_t>(pos.QuadPart);
}

}  // namespace mc::frame
