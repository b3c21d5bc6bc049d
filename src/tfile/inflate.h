#ifndef MC_TFILE_INFLATE_H_
#define MC_TFILE_INFLATE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "frame/platform/io.h"
#include "frame/platform/zlib_api.h"

namespace mc::tfile {

// Inflates one zlib stream (RFC 1950) read from another Reader. Read returns
// 0 once the stream's end (after its checksum) is reached; bytes after that
// end are never consumed beyond the input buffer. The underlying reader must
// outlive this one. Not safe for concurrent use.
class ZlibReader : public frame::Reader {
 public:
  // Reads and checks the stream header at once, so that a source that is not
  // a zlib stream fails here rather than on the first Read.
  static Result<std::unique_ptr<ZlibReader>> New(frame::Reader& in);
  ~ZlibReader() override;

  // Fills buf as far as the stream allows.
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  struct State;
  ZlibReader(frame::Reader& in, const frame::ZlibApi& zlib);
  frame::Reader& in_;
  std::unique_ptr<State> state_;
};

// Inflates a whole zlib stream held in memory. A stream that would inflate
// to more than limit bytes fails, so hostile input cannot claim unbounded
// memory. *started tells whether the failure came after the header was
// accepted.
Result<std::string> InflateAll(std::string_view compressed, size_t limit,
                               bool* started);

}  // namespace mc::tfile

#endif  // MC_TFILE_INFLATE_H_
