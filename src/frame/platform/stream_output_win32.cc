#include "frame/platform/stream_output.h"

#include <windows.h>

#include <cstdlib>

#include "frame/platform/win32_helpers.h"

namespace mc::frame {

Error WriteStreamOutput(std::string_view data) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk =
        static_cast<DWORD>(data.size() > 0x10000000 ? 0x10000000 : data.size());
    if (!::WriteFile(out, data.data(), chunk, &written, nullptr)) {
      const DWORD code = ::GetLastError();
      // The reading end of the pipe was closed.
      if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) ::_exit(1);
      return Error::Failed(SystemErrorText(code));
    }
    data.remove_prefix(written);
  }
  return Error();
}

}  // namespace mc::frame
