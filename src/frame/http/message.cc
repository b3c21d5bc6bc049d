#include "frame/http/message.h"

#include <algorithm>
#include <cstring>

#include "util/format.h"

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

Result<std::string> ReadErrorBody(Reader& reader, size_t limit) {
  std::string kept;
  int64_t dropped = 0;
  char buf[16384];
  for (;;) {
    auto n = reader.Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) break;
    size_t room = limit > kept.size() ? limit - kept.size() : 0;
    size_t take = std::min(room, *n);
    kept.append(buf, take);
    dropped += static_cast<int64_t>(*n - take);
  }
  if (dropped == 0) return kept;
  // Drop a character that the limit cut in two.
  size_t cut = kept.size();
  size_t start = cut;
  while (start > 0 && cut - start < 3 &&
         (static_cast<unsigned char>(kept[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start > 0) {
    const size_t lead_at = start - 1;
    const unsigned char lead = static_cast<unsigned char>(kept[lead_at]);
    const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (want > cut - lead_at) cut = lead_at;
  }
  dropped += static_cast<int64_t>(kept.size() - cut);
  kept.resize(cut);
  return kept + util::Format("\n[%d more bytes not shown]", dropped);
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
