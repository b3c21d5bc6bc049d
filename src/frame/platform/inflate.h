#ifndef MC_FRAME_PLATFORM_INFLATE_H_
#define MC_FRAME_PLATFORM_INFLATE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "frame/platform/io.h"
#include "frame/platform/zlib_api.h"

namespace mc::frame {

// The stream layouts the program inflates: zlib (RFC 1950), as aggregated
// logs store their blocks, and gzip (RFC 1952), as the built-in catalogues
// are stored. Failure texts start with the layout's name ("zlib: ...").
enum class Framing { kZlib, kGzip };

// Inflates one stream read from another Reader, loading zlib on first use.
// Read returns 0 once the stream's end (after its checksum) is reached;
// bytes after that end are never consumed beyond the input buffer. Bytes
// inflated before a failure are handed out first, the failure on the next
// Read. The underlying reader must outlive this one. Not safe for
// concurrent use.
class InflateReader : public Reader {
 public:
  // A zlib stream's header is read and checked at once, so that a source
  // that is not one fails here rather than on the first Read.
  static Result<std::unique_ptr<InflateReader>> New(Reader& in,
                                                    Framing framing);
  ~InflateReader() override;

  // Fills buf as far as the stream allows.
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  InflateReader(Reader& in, const ZlibApi& zlib, Framing framing);
  Reader& in_;
  std::unique_ptr<State> state_;
};

// Inflates a whole stream held in memory. A stream that would inflate to
// more than limit bytes fails, so hostile input cannot claim unbounded
// memory. When started is given, it tells whether the failure came after
// the stream was opened (for zlib: its header accepted).
Result<std::string> InflateAll(std::string_view compressed, Framing framing,
                               size_t limit, bool* started = nullptr);

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_INFLATE_H_
