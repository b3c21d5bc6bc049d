/*
 * Implements the configuration file operations on the Win32 API, converting UTF-8 paths to wide
 * strings at each call. A write goes through a uniquely named temporary file in the target's
 * folder, which is written, flushed, closed and then renamed over the target, in that order. Modes
 * that give nothing to the group and others are turned into a private security descriptor, for
 * folders and files alike.
 */
#include <algorithm>
#include <filesystem>
#include <vector>

#include "frame/platform/win32_helpers.h"
#include "frame/plugin/file_helpers.h"
#include "util/format.h"

namespace mc::frame {
namespace {

// Permission bits for the group and others: without them a file or folder
// is the user's own, and gets security to match.
constexpr unsigned kSharedBits = 077;

// False also when the attributes cannot be read, for instance because nothing exists at path.
bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder that holds path, in the program's UTF-8.
std::string parentOf(const std::string& path) {
  const std::filesystem::path p(WideFromUtf8(path));
  return Utf8FromWide(p.parent_path().wstring());
}

// A temporary file that is removed unless it has been renamed into place.
class TempName {
 public:
  explicit TempName(std::wstring path) : path_(std::move(path)) {}
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName() {
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  // Called once the rename has succeeded: an empty path tells the destructor that there is nothing
  // to delete.
  void Release() { path_.clear(); }

 private:
  std::wstring path_;
};

Error writeAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit count, so longer data goes out in pieces of at most 1 GiB.
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) {
      return PathError("write", path, GetLastError());
    }
    // A call that succeeds without writing anything would otherwise repeat forever.
    if (written == 0) return PathError("write", path, ERROR_WRITE_FAULT);
    data.remove_prefix(written);
  }
  return Error();
}

}  // namespace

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
  // 0700 & 077 is 0, so the folder is made private; 0755 & 077 leaves 055, so it is not.
  if ((mode & kSharedBits) == 0) {
    if (Error err = security.Make(true)) {
      return Error::Failed(util::Format("mkdir %s: %s", dir, err.Text()));
    }
  }
  if (!CreateDirectoryW(wide.c_str(), security.get())) {
    // Saved at once, because the check below makes a system call that can overwrite the last
    // error.
    const DWORD err = GetLastError();
    // Another process may have made it meanwhile.
    if (isDirectory(wide)) return Error();
    return PathError("mkdir", dir, err);
  }
  return Error();
}

Result<std::string> ReadFile(const std::string& path) {
  // Sharing for deletion lets another process rename a new file over this one while it is being
  // read.
  OwnedHandle file(CreateFileW(
      WideFromUtf8(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return PathError("open", path, GetLastError());
  std::string content;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf.data(), static_cast<DWORD>(buf.size()), &n,
                    nullptr)) {
      return PathError("read", path, GetLastError());
    }
    if (n == 0) break;
    content.append(buf.data(), n);
  }
  return content;
}

// MOVEFILE_WRITE_THROUGH returns only when the rename is on disk, which
// takes the place of syncing the folder.
Error WriteFileAtomically(const std::string& path, std::string_view data,
                          unsigned mode) {
  const std::filesystem::path target(WideFromUtf8(path));
  std::string dir = parentOf(path);
  // A bare name such as config.json puts its temporary file in the current folder, with the prefix
  // .config.json.tmp-.
  if (dir.empty()) dir = ".";
  const std::string prefix =
      "." + Utf8FromWide(target.filename().wstring()) + ".tmp-";

  PrivateSecurity security;
  if ((mode & kSharedBits) == 0) {
    if (Error err = security.Make(false)) {
      return Error::Failed(util::Format("open %s: %s", path, err.Text()));
    }
  }
  Result<UniqueFile> temp = CreateUniqueFile(dir, prefix, security.get(), path);
  if (!temp) return temp.error();
  TempName name(WideFromUtf8(temp->path));

  if (Error err = writeAll(temp->handle.get(), data, path)) return err;
  if (!FlushFileBuffers(temp->handle.get())) {
    return PathError("sync", path, GetLastError());
  }
  // Closed by hand so that a failure is reported before the target is replaced.
  if (!temp->handle.Close()) return PathError("close", path, GetLastError());
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, which is one more reason to keep
  // the temporary file in the target's folder.
  if (!MoveFileExW(name.path().c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return PathError("rename", path, GetLastError());
  }
  name.Release();
  return Error();
}

}  // namespace mc::frame
