/*
 * Builds the Error for a failed system call: the wording of the reason first, then the text around
 * it, then the kind.
 */
#include "frame/platform/system_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace mc::frame {

Error SystemError(int err, std::string_view op,
                  std::optional<std::string_view> what, Wording wording) {
  std::string reason;
  if (wording == Wording::kHost) {
    reason = std::generic_category().message(err);
    if (!reason.empty()) {
      // "No such file or directory" becomes "no such file or directory"; the inner cast keeps
      // tolower defined for negative char values.
      reason[0] = static_cast<char>(
          std::tolower(static_cast<unsigned char>(reason[0])));
    }
  } else {
    reason = std::strerror(err);
  }
  std::string text;
  // Without op, what is dropped too.
  if (!op.empty()) {
    text += op;
    if (what) {
      text += ' ';
      text += *what;
    }
    text += ": ";
  }
  text += reason;
  if (wording == Wording::kHost) {
    if (err == EACCES || err == EPERM) return Error::Permission(std::move(text));
    if (err == ENOENT) return Error::NotFound(std::move(text));
  }
  return Error::Failed(std::move(text));
}

}  // namespace mc::frame
