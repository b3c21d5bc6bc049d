#ifndef MC_BASE_PANIC_H_
#define MC_BASE_PANIC_H_

#include <stdexcept>
#include <string>

namespace mc {

// An unexpected failure that no caller can handle: the frame's single
// top-level catch reports it. Ordinary failures are Error values; this is
// only for what the program treats as a broken precondition (a store that
// cannot be loaded, a host configuration that cannot be read).
class PanicError : public std::runtime_error {
 public:
  explicit PanicError(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void Panic(const std::string& text) {
  throw PanicError(text);
}

}  // namespace mc

#endif  // MC_BASE_PANIC_H_
