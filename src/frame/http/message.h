#ifndef MC_FRAME_HTTP_MESSAGE_H_
#define MC_FRAME_HTTP_MESSAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "frame/http/header.h"
#include "frame/platform/io.h"
#include "util/url.h"

namespace mc::frame {

// A request body: none; bytes held in memory, sent with their length and
// sent again when a redirect asks for it; or a stream, read once while the
// request is sent, whose length is not declared in advance (chunked). The
// stream's owner keeps it readable until the response has been received.
using HttpBody = std::variant<std::monostate, std::shared_ptr<const std::string>,
                              std::shared_ptr<Reader>>;

HttpBody BytesBody(std::string bytes);

// One HTTP request as the transport sends it.
struct HttpRequest {
  std::string method = "GET";
  util::URL url;
  Header header;
  HttpBody body;
  // Whether the client follows redirects for this request (the transport
  // itself never does).
  bool follow_redirects = true;
};

// One HTTP response. The body streams: reading it reads from the connection,
// and dropping the response closes it.
struct HttpResponse {
  int64_t status_code = 0;
  std::string status;            // "200 OK"
  std::string proto = "HTTP/1.1";
  Header header;
  int64_t content_length = -1;   // the declared length, or -1
  std::unique_ptr<Reader> body;  // never null
  util::URL url;                 // the URL that gave this response
};

// A stream read to its end: everything read, and the failure that ended it
// early (none when it reached the end of input).
struct Drained {
  std::string bytes;
  Error error;
};
Drained Drain(Reader& reader);
// Reads a whole stream into memory.
Result<std::string> ReadAll(Reader& reader);

// The most of an unsuccessful answer's body that is kept for its message.
constexpr size_t kErrorBodyLimit = size_t{64} << 10;
// Reads a stream to its end, keeping at most `limit` bytes, cut on a UTF-8
// boundary; when more came, they are counted and dropped as they arrive,
// and the kept part is followed by "\n[%d more bytes not shown]".
Result<std::string> ReadErrorBody(Reader& reader,
                                  size_t limit = kErrorBodyLimit);

// Serves bytes read earlier, then ends as the stream they came from ended:
// with the end of input, or with its error. Used where a body is read for
// a look and must stay intact for its real reader.
class ReplayReader : public Reader {
 public:
  explicit ReplayReader(std::string bytes, Error end = Error())
      : bytes_(std::move(bytes)), end_(std::move(end)) {}
  Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string bytes_;
  size_t pos_ = 0;
  Error end_;
};

}  // namespace mc::frame

#endif  // MC_FRAME_HTTP_MESSAGE_H_
