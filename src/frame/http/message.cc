#include "frame/http/message.h"

#include <algorithm>
#include <cstring>

namespace mc::frame {

HttpBody BytesBody(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

Drained Drain(Reader& reader) {
  Drained out;
  char buf[16384];
  for (;;) {
    auto n = reader.Read(buf, sizeof buf);
    if (!n) {
      out.error = n.error();
      return out;
    }
    if (*n == 0) return out;
    out.bytes.append(buf, *n);
  }
}

Result<std::string> ReadAll(Reader& reader) {
  Drained d = Drain(reader);
  if (d.error) return d.error;
  return std::move(d.bytes);
}

Result<size_t> ReplayReader::Read(char* buf, size_t n) {
  if (pos_ < bytes_.size()) {
    size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  if (end_) return end_;
  return size_t{0};
}

}  // namespace mc::frame
