#ifndef MC_FRAME_PLATFORM_INTERRUPTS_INTERNAL_H_
#define MC_FRAME_PLATFORM_INTERRUPTS_INTERNAL_H_

// Between the interrupt guard's shared part and its platform twins.
namespace mc::frame::interrupts_internal {

// Installs the handlers (once, on first use): platform twins.
void EnsureInstalled();

// Takes one signal on a thread that may block. A divertible one (interrupt,
// termination; signal is its POSIX number) goes to the live InterruptWatch
// when there is one: true.
// Otherwise removes the registered paths, runs the rollbacks and returns
// false, with the guard locked for good: the caller then ends the process.
bool Deliver(bool divertible, int signal);

}  // namespace mc::frame::interrupts_internal

#endif  // MC_FRAME_PLATFORM_INTERRUPTS_INTERNAL_H_
