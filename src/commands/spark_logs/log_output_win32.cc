/*
 * Writes log bytes through Win32 file handles and moves a finished file onto its final name. The
 * handle is kept as an integer from opening until a close, explicit or by the destructor, gives it
 * back once.
 */
#include <memory>

#include "commands/spark_logs/log_output.h"
#include "frame/platform/win32_helpers.h"

namespace mc::commands {

Error MoveFileReplacing(const std::string& from, const std::string& to) {
  // Across volumes the system copies the bytes, flushes them (write
  // through) and only then removes the source.
  if (MoveFileExW(frame::WideFromUtf8(from).c_str(),
                  frame::WideFromUtf8(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED |
                      MOVEFILE_WRITE_THROUGH)) {
    return Error();
  }
  return frame::PathError("rename", from + " " + to, GetLastError());
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  HANDLE h = CreateFileW(frame::WideFromUtf8(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return frame::PathError("open", path, GetLastError());
  }
  return std::unique_ptr<OutputFile>(
      new OutputFile(path, reinterpret_cast<intptr_t>(h)));
}

OutputFile::~OutputFile() { (void)Close(); }

Error OutputFile::Write(std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  while (!data.empty()) {
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
    // becomes 1, 1 and 0.5 GiB.
    const DWORD n = static_cast<DWORD>(
        data.size() < (size_t{1} << 30) ? data.size() : (size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data(), n, &written, nullptr)) {
      return frame::PathError("write", path_, GetLastError());
    }
    // A success that wrote nothing would make this loop spin forever, so it counts as a write
    // fault.
    if (written == 0) return frame::PathError("write", path_, ERROR_WRITE_FAULT);
    data.remove_prefix(written);
  }
  return Error();
}

Error OutputFile::Sync() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
    return frame::PathError("sync", path_, GetLastError());
  }
  return Error();
}

Error OutputFile::Close() {
  if (handle_ == -1) return Error();
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // Marked closed before CloseHandle runs, so a failed close is not tried again by the destructor
  // on a handle value that may have been reused.
  handle_ = -1;
  if (!CloseHandle(h)) return frame::PathError("close", path_, GetLastError());
  return Error();
}

}  // namespace mc::commands
