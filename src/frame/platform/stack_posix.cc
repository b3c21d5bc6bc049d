/*
 * Formats up to 64 return addresses of the calling thread, innermost first.
 */
#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "frame/platform/stack.h"

namespace mc::frame {

std::string StackDump() {
  void* frames[64];
  int n = backtrace(frames, 64);
  // One malloc'ed block holds the array and its strings, so one free suffices.
  std::unique_ptr<char*, decltype(&std::free)> symbols(
      backtrace_symbols(frames, n), &std::free);
  if (!symbols) return "";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += symbols.get()[i];
    out += '\n';
  }
  return out;
}

}  // namespace mc::frame
