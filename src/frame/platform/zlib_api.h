#ifndef MC_FRAME_PLATFORM_ZLIB_API_H_
#define MC_FRAME_PLATFORM_ZLIB_API_H_

#include <zlib.h>

#include <string>

#include "base/result.h"

namespace mc::frame {

// The zlib functions the program calls. They are looked up in the library
// when something is first inflated (an aggregated log, a catalogue of
// another language) rather than linked: most runs inflate nothing, and
// loading a library costs every start.
struct ZlibApi {
  decltype(&::inflateInit2_) inflateInit2_;
  decltype(&::inflate) inflate;
  decltype(&::inflateEnd) inflateEnd;

  // zlib's inflateInit2 macro: checks that the library speaks the stream
  // layout the program was compiled against.
  int InflateInit2(z_stream* stream, int window_bits) const {
    return inflateInit2_(stream, window_bits, ZLIB_VERSION,
                         static_cast<int>(sizeof(z_stream)));
  }
};

// Loads zlib (kZlibLibrary) once per process; later calls return the first
// call's result. Safe for concurrent use. Fails with "cannot load the
// compression library: <reason>".
Result<const ZlibApi*> LoadZlibApi();

// Loads the named library and looks the functions up, without caching; for
// tests.
Result<ZlibApi> LoadZlibApiFrom(const std::string& library);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_ZLIB_API_H_
