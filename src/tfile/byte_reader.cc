/*
 * Reads bytes, strings and big-endian or variable-length integers from memory or from a stream.
 * ByteBuffer walks a block it has in memory; BufferedReader keeps the unread bytes of its stream
 * between begin_ and end_ and refills only when that window is empty. The decoders build on
 * ReadByte and ReadFull, so they work on any ByteReader. Running out of input is reported as an
 * error that callers recognise with IsEndOfInput().
 */
#include "tfile/byte_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/platform/progress.h"
#include "frame/platform/temp_file.h"
#include "util/format.h"

namespace mc::tfile {
namespace {

// `partial` says that some of the bytes asked for were there, which sets a cut-off item apart from
// an end that falls between items.
Error endOfInput(bool partial) {
  return Error::EndOfInput(partial ? "unexpected EOF" : "EOF");
}

// Below this many bytes a system copy costs more than it saves.
constexpr int64_t kSystemCopyThreshold = 64 * 1024;
// The system copies in pieces so that the progress indicator moves.
constexpr int64_t kSystemCopyPiece = 8 * 1024 * 1024;

}  // namespace

Result<uint8_t> ByteBuffer::ReadByte() {
  if (pos_ >= data_.size()) return endOfInput(false);
  return static_cast<uint8_t>(data_[pos_++]);
}

// A short read uses up what is left, so later reads find the end. Asking for zero bytes succeeds
// even there.
Error ByteBuffer::ReadFull(char* buf, size_t n) {
  if (n == 0) return Error();
  if (Remaining() < n) {
    bool partial = Remaining() > 0;
    pos_ = data_.size();
    return endOfInput(partial);
  }
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return Error();
}

BufferedReader::BufferedReader(frame::Reader& in, size_t buffer_size)
    : in_(in), buf_(new char[buffer_size]), size_(buffer_size) {}

// Drops whatever the window holds, so callers empty it first. The window is reset before the read,
// which leaves it empty if the read fails.
Error BufferedReader::fill() {
  begin_ = end_ = 0;
  auto n = in_.Read(buf_.get(), size_);
  if (!n) return n.error();
  if (*n == 0) return endOfInput(false);
  end_ = *n;
  return Error();
}

Result<uint8_t> BufferedReader::ReadByte() {
  if (begin_ == end_) {
    if (Error e = fill()) return e;
  }
  return static_cast<uint8_t>(buf_[begin_++]);
}

Error BufferedReader::ReadFull(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (begin_ == end_) {
      if (Error e = fill()) {
        return e.IsEndOfInput() ? endOfInput(got > 0) : e;
      }
    }
    size_t k = std::min(n - got, end_ - begin_);
    std::memcpy(buf + got, buf_.get() + begin_, k);
    begin_ += k;
    got += k;
  }
  return Error();
}

// May read from the stream to find out; bytes that arrive stay in the buffer for the next read. A
// failure other than the end of input gives false.
bool BufferedReader::AtEnd() {
  if (begin_ < end_) return false;
  Error e = fill();
  return e.IsEndOfInput();
}

Error BufferedReader::SkipToEnd() {
  for (;;) {
    begin_ = end_;
    Error e = fill();
    if (e.IsEndOfInput()) return Error();
    if (e) return e;
  }
}

// Does at most one read of the stream and may return fewer bytes than asked for. Zero comes back
// only for n == 0; the end of input is an error.
Result<size_t> BufferedReader::ReadSome(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  if (begin_ == end_) {
    if (Error e = fill()) return e;
  }
  size_t k = std::min(n, end_ - begin_);
  std::memcpy(buf, buf_.get() + begin_, k);
  begin_ += k;
  return k;
}

// On failure the count still tells how many bytes were skipped before it.
BufferedReader::Copied BufferedReader::SkipN(uint64_t n,
                                             frame::Progress& progress) {
  Copied c;
  while (static_cast<uint64_t>(c.count) < n) {
    if (begin_ == end_) {
      if (Error e = fill()) {
        c.error = std::move(e);
        return c;
      }
    }
    size_t k = static_cast<size_t>(std::min<uint64_t>(
        n - static_cast<uint64_t>(c.count), end_ - begin_));
    progress.Add(static_cast<int64_t>(k));
    begin_ += k;
    c.count += static_cast<int64_t>(k);
  }
  return c;
}

BufferedReader::Copied BufferedReader::CopyN(uint64_t n, int out_fd,
                                             frame::Progress& progress) {
  Copied c;
  while (static_cast<uint64_t>(c.count) < n) {
    int64_t want = static_cast<int64_t>(
        std::min<uint64_t>(n - static_cast<uint64_t>(c.count), INT64_MAX));
    // The system copy reads from the descriptor directly, so it has to wait until the buffer is
    // empty; otherwise the buffered bytes would be overtaken by later ones.
    if (begin_ == end_ && system_copy_ && in_.Fd() >= 0 &&
        want >= kSystemCopyThreshold) {
      auto k = frame::SystemCopy(in_.Fd(), out_fd, std::min(want, kSystemCopyPiece));
      if (!k) {
        c.error = k.error();
        return c;
      }
      if (*k == 0) {
        c.error = endOfInput(false);
        return c;
      }
      // A positive count may be less than was asked for; the loop works out the rest anew. A
      // negative one means that this way of copying is not available, so the flag is cleared and
      // the buffer takes over.
      if (*k > 0) {
        c.count += *k;
        progress.Add(*k);
        continue;
      }
      system_copy_ = false;
    }
    if (begin_ == end_) {
      if (Error e = fill()) {
        c.error = std::move(e);
        return c;
      }
    }
    size_t k = static_cast<size_t>(
        std::min<int64_t>(want, static_cast<int64_t>(end_ - begin_)));
    std::string_view piece(buf_.get() + begin_, k);
    if (Error e = frame::WriteAllFd(out_fd, piece)) {
      c.error = std::move(e);
      return c;
    }
    (void)progress.Write(piece);
    // Advanced only after the write succeeded, so the count leaves out a piece whose write failed.
    begin_ += k;
    c.count += static_cast<int64_t>(k);
  }
  return c;
}

// Grows the string by at most 1 MiB at a time, so a huge `n` from a damaged file fails at the end
// of the input before its full size is allocated. For 2.5 MiB the steps are 1, 1 and 0.5 MiB.
Result<std::string> ReadExactly(frame::Reader& in, int64_t n) {
  constexpr int64_t kPiece = 1024 * 1024;
  std::string out;
  while (static_cast<int64_t>(out.size()) < n) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(
                        std::min(kPiece, n - static_cast<int64_t>(at))));
    while (at < out.size()) {
      auto k = in.Read(out.data() + at, out.size() - at);
      if (!k) return k.error();
      if (*k == 0) return endOfInput(at > 0);
      at += *k;
    }
  }
  return out;
}

Result<uint8_t> readSingleByte(ByteReader& in) { return in.ReadByte(); }

Result<uint16_t> readJavaUnsignedShort(ByteReader& in) {
  auto hi = readSingleByte(in);
  if (!hi) return hi.error();
  auto lo = readSingleByte(in);
  if (!lo) return lo.error();
  return static_cast<uint16_t>((*hi << 8) | *lo);
}

Result<int32_t> readJavaInt(ByteReader& in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    auto b = readSingleByte(in);
    if (!b) return b.error();
    v = (v << 8) | *b;
  }
  return static_cast<int32_t>(v);
}

// The two-byte length limits the string to 65535 bytes, which are returned undecoded.
Result<std::string> readJavaString(ByteReader& in) {
  auto n = readJavaUnsignedShort(in);
  if (!n) return n.error();
  std::string s(*n, '\0');
  if (*n > 0) {
    if (Error e = in.ReadFull(s.data(), s.size())) return e;
  }
  return s;
}

// The first byte, taken as signed, is either the value itself (-32 to 127) or tells how many bytes
// follow and, in the shorter forms, holds the top bits.
Result<int64_t> readVaribleIntegers(ByteReader& in) {
  auto first = readSingleByte(in);
  if (!first) return first.error();
  const int32_t b = static_cast<int8_t>(*first);
  if (b >= -32) return int64_t{b};
  // The shorter forms are computed in 32 bits and then sign-extended, as
  // the format's own decoder does; unsigned arithmetic keeps the shifts of
  // negative values well defined.
  auto u32 = [](int32_t v) { return static_cast<uint32_t>(v); };
  switch ((b + 128) / 8) {
    // First bytes -72 to -33, one more byte. 300 is CD 2C: CD is -51, (-51 + 128) / 8 is 9, and
    // (-51 + 52) << 8 | 0x2C gives 300.
    case 11: case 10: case 9: case 8: case 7: {
      auto x = readSingleByte(in);
      if (!x) return x.error();
      return int64_t{static_cast<int32_t>((u32(b + 52) << 8) | *x)};
    }
    // First bytes -104 to -73, two more bytes. 100000 is A9 86 A0: A9 is -87, so the top part is 1
    // << 16.
    case 6: case 5: case 4: case 3: {
      auto x = readJavaUnsignedShort(in);
      if (!x) return x.error();
      return int64_t{static_cast<int32_t>((u32(b + 88) << 16) | *x)};
    }
    // First bytes -120 to -105, three more bytes; the top part runs from -8 to 7.
    case 2: case 1: {
      auto x = readJavaUnsignedShort(in);
      if (!x) return x.error();
      auto y = readSingleByte(in);
      if (!y) return y.error();
      return int64_t{static_cast<int32_t>((u32(b + 112) << 24) |
                                          (uint32_t{*x} << 8) | *y)};
    }
    default:
      break;
  }
  // The int forms: an int, sign-extended, then up to three more bytes.
  const int len = b + 129;
  // First bytes -128 to -121 arrive here and give lengths 1 to 8. Lengths 1 to 3 are refused.
  if (len < 4) return Error::Failed("Corrupted VLong encoding");
  if (len == 8) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      auto y = readSingleByte(in);
      if (!y) return y.error();
      v = (v << 8) | *y;
    }
    return static_cast<int64_t>(v);
  }
  auto a = readJavaInt(in);
  if (!a) return a.error();
  // Widening through int64_t carries the sign into the upper half, so the bytes shifted in below
  // keep a negative value negative.
  uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(*a));
  for (int i = 4; i < len; ++i) {
    auto y = readSingleByte(in);
    if (!y) return y.error();
    v = (v << 8) | *y;
  }
  return static_cast<int64_t>(v);
}

Result<std::string> getString(ByteBuffer& in) {
  auto n = readVaribleIntegers(in);
  if (!n) return n.error();
  if (*n < 0) {
    return Error::Failed(util::Format("invalid string length %d", *n));
  }
  // Here *n is above zero and more than what remains, so ReadFull returns its error before it
  // would touch the null pointer.
  if (static_cast<uint64_t>(*n) > in.Remaining()) {
    // Fails as a short read does, without allocating or copying.
    return in.ReadFull(nullptr, static_cast<size_t>(*n));
  }
  std::string s(static_cast<size_t>(*n), '\0');
  if (Error e = in.ReadFull(s.data(), s.size())) return e;
  return s;
}

}  // namespace mc::tfile
