/*
 * Fills a caller's buffer with random bytes from getrandom, through one source shared by the
 * process.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "frame/platform/random.h"

namespace mc::frame {
namespace {

class SystemSource : public RandomSource {
 public:
  Error Read(std::span<uint8_t> out) override {
    size_t done = 0;
    while (done < out.size()) {
      // The call may return fewer bytes than asked, so the loop asks again for the rest.
      ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::Failed(std::string("read random bytes: ") +
                               std::strerror(errno));
      }
      done += static_cast<size_t>(n);
    }
    return Error();
  }
};

}  // namespace

RandomSource& SystemRandom() {
  // Never deleted, so code that runs during static destruction can still read from it.
  static SystemSource* source = new SystemSource;
  return *source;
}

}  // namespace mc::frame
