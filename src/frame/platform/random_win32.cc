/*
 * Fills a caller's buffer with random bytes from the system's preferred generator, in one call
 * without a loop, because BCryptGenRandom either fills the buffer or fails.
 */
#include <windows.h>
#include <bcrypt.h>

#include "frame/platform/random.h"

namespace mc::frame {
namespace {

class SystemSource : public RandomSource {
 public:
  Error Read(std::span<uint8_t> out) override {
    NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(),
                                        static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      return Error::Failed("read random bytes: BCryptGenRandom failed");
    }
    return Error();
  }
};

}  // namespace

RandomSource& SystemRandom() {
  // Never deleted, so code that runs during static destruction can still use it.
  static SystemSource* source = new SystemSource;
  return *source;
}

}  // namespace mc::frame
