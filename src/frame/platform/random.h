#ifndef MC_FRAME_PLATFORM_RANDOM_H_
#define MC_FRAME_PLATFORM_RANDOM_H_

#include <cstdint>
#include <span>

#include "base/error.h"

namespace mc::frame {

// A source of random bytes; tests substitute a fixed sequence.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills all of out, or fails and says why.
  virtual Error Read(std::span<uint8_t> out) = 0;
};

// The operating system's cryptographically secure source.
RandomSource& SystemRandom();

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_RANDOM_H_
