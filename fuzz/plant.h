// Grows a fuzz input at marker bytes, so that a few bytes reach the sizes
// that break JSON readers: nesting past any limit and strings of
// megabytes, which a mutator would never type out. A marker is one byte
// from 0x01 to 0x05 followed by a count byte n:
//   0x01 n: n * 400 "["      0x02 n: n * 400 "]"
//   0x03 n: n * 400 "{\"a\":"  0x04 n: n * 400 "}"
//   0x05 n: n * 64 KiB of "x"
// so 0x01 0xFA nests 100000 arrays deep. Other bytes stay as they are; a
// marker byte is a control character, which JSON never holds unescaped.
// Growth stops at kMaxPlanted bytes in all: beyond a few megabytes an
// input only takes longer than the time it is given, and finds nothing
// that a smaller one would not.
//
// A grown input takes a target a thousand times longer than an ordinary
// one, so a campaign in which inputs grow makes few executions. A target
// therefore reads its inputs as they are, and its twin <name>_planted
// (fuzz/CMakeLists.txt) grows every one of them: the target keeps its
// speed, the twin spends its time on the sizes.
#ifndef MC_FUZZ_PLANT_H_
#define MC_FUZZ_PLANT_H_

#include <string>
#include <string_view>

namespace mc::fuzz {

inline constexpr size_t kMaxPlanted = 4 * 1024 * 1024;

#ifdef MC_FUZZ_PLANTED
inline constexpr bool kGrows = true;
#else
inline constexpr bool kGrows = false;
#endif

inline std::string Plant(std::string_view in) {
  static const char* const kPieces[] = {"[", "]", "{\"a\":", "}", "x"};
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x01 || c > 0x05 || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    const size_t n = static_cast<unsigned char>(in[++i]);
    const size_t times = c == 0x05 ? n * 65536 : n * 400;
    for (size_t k = 0; k < times && out.size() < kMaxPlanted; ++k) {
      out += kPieces[c - 1];
    }
  }
  return out;
}

// in as this build of a target reads it: grown in a planted twin, as it is
// otherwise.
inline std::string Grow(std::string_view in) {
  if constexpr (kGrows) return Plant(in);
  return std::string(in);
}

}  // namespace mc::fuzz

#endif  // MC_FUZZ_PLANT_H_
