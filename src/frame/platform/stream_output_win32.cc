#include "frame/platform/stream_output.h"

#include <windows.h>

#include <cstdlib>

#include "frame/platform/io.h"
#include "frame/platform/win32_helpers.h"

namespace mc::frame {

Error WriteStreamOutput(std::string_view data) {
  const HANDLE out = HandleOfFd(kStdoutFd);
  // A console takes text through the standard writer, which converts it.
  if (out == INVALID_HANDLE_VALUE || IsConsoleHandle(out)) {
    return StdoutWriter().Write(data);
  }
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(
        data.size() > 0x10000000 ? 0x10000000 : data.size());
    if (!::WriteFile(out, data.data(), chunk, &written, nullptr)) {
      const DWORD code = ::GetLastError();
      // The reading end of the pipe was closed.
      if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) std::_Exit(1);
      return Error::Failed(SystemErrorText(code));
    }
    data.remove_prefix(written);
  }
  return Error();
}

}  // namespace mc::frame
