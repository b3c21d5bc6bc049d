#ifndef MC_FRAME_PLATFORM_SYSTEM_ERROR_H_
#define MC_FRAME_PLATFORM_SYSTEM_ERROR_H_

#include <optional>
#include <string_view>

#include "base/error.h"

namespace mc::frame {

// How the reason of a failed system call is worded.
enum class Wording {
  // As users of the host CLI know it ("open /x: permission denied"): the
  // reason in lower case, a refused access and a missing file keeping
  // their kinds (Error::Permission, Error::NotFound).
  kHost,
  // In the system's own words ("read: No such file or directory"), a plain
  // failure: the texts of the lower-level reads and writes.
  kSystem,
};

// The failure of a system call with errno err: "op what: reason", or
// "op: reason" without what, or the reason alone without op.
Error SystemError(int err, std::string_view op = {},
                  std::optional<std::string_view> what = std::nullopt,
                  Wording wording = Wording::kHost);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_SYSTEM_ERROR_H_
