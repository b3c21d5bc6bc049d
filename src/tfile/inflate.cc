/*
 * Inflates a zlib stream piece by piece from another reader, calling zlib through a table of
 * functions. New checks the two header bytes itself and then hands them to zlib as its first
 * input; Read refills the input buffer whenever zlib has used it up. Input that ends before the
 * stream does is a failure, and a failure met after some output waits for the next call.
 * InflateAll runs the same reader over memory under a size limit.
 */
#include "tfile/inflate.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "frame/platform/zlib_api.h"
#include "frame/platform/file.h"
#include "util/format.h"

namespace mc::tfile {
namespace {

constexpr size_t kInputBufferSize = 256 * 1024;

Error zlibError(const z_stream& z, int code) {
  if (z.msg != nullptr) return Error::Failed(util::Format("zlib: %s", z.msg));
  return Error::Failed(util::Format("zlib: error %d", code));
}

}  // namespace

struct ZlibReader::State {
  explicit State(const frame::ZlibApi& api) : zlib(api) {}
  const frame::ZlibApi& zlib;
  z_stream z{};
  bool initialised = false;
  bool ended = false;
  Error pending;  // a failure met after some output, reported next time
  std::unique_ptr<unsigned char[]> in{new unsigned char[kInputBufferSize]};
  // inflateEnd may run only on a stream that was set up, and New can fail before that.
  ~State() {
    if (initialised) zlib.inflateEnd(&z);
  }
};

ZlibReader::ZlibReader(frame::Reader& in, const frame::ZlibApi& zlib)
    : in_(in), state_(new State(zlib)) {}
ZlibReader::~ZlibReader() = default;

Result<std::unique_ptr<ZlibReader>> ZlibReader::New(frame::Reader& in) {
  auto zlib = frame::LoadZlibApi();
  if (!zlib) return zlib.error();
  std::unique_ptr<ZlibReader> r(new ZlibReader(in, **zlib));
  State& s = *r->state_;
  // The two header bytes, read whole.
  size_t got = 0;
  // A read may return a single byte, so the header is gathered in a loop.
  while (got < 2) {
    auto n = in.Read(reinterpret_cast<char*>(s.in.get()) + got, 2 - got);
    if (!n) return n.error();
    if (*n == 0) return Error::EndOfInput(got == 0 ? "EOF" : "unexpected EOF");
    got += *n;
  }
  unsigned cmf = s.in[0], flg = s.in[1];
  // The method must be 8, the window code at most 7, and the two bytes as one big-endian number a
  // multiple of 31: 0x78 0x9C is 30876 = 31 * 996.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
    return Error::Failed("zlib: invalid header");
  }
  // A preset dictionary is never used by the writers of these files.
  if (flg & 0x20) return Error::Failed("zlib: invalid dictionary");
  int rc = s.zlib.InflateInit2(&s.z, MAX_WBITS);
  if (rc != Z_OK) return zlibError(s.z, rc);
  s.initialised = true;
  s.z.next_in = s.in.get();
  s.z.avail_in = 2;
  return r;
}

Result<size_t> ZlibReader::Read(char* buf, size_t n) {
  State& s = *state_;
  if (s.pending) return s.pending;
  if (s.ended || n == 0) return size_t{0};
  // avail_out is an unsigned int, narrower than size_t on 64-bit platforms.
  n = std::min<size_t>(n, UINT_MAX);
  s.z.next_out = reinterpret_cast<Bytef*>(buf);
  s.z.avail_out = static_cast<uInt>(n);
  // The bytes inflated before a failure are good ones: they are handed out
  // first, and the failure is reported by the next call.
  auto fail = [&](Error e) -> Result<size_t> {
    size_t produced = n - s.z.avail_out;
    if (produced == 0) return e;
    s.pending = std::move(e);
    return produced;
  };
  while (s.z.avail_out > 0) {
    if (s.z.avail_in == 0) {
      auto got = in_.Read(reinterpret_cast<char*>(s.in.get()), kInputBufferSize);
      if (!got) return fail(got.error());
      if (*got == 0) return fail(Error::EndOfInput("unexpected EOF"));
      s.z.next_in = s.in.get();
      s.z.avail_in = static_cast<uInt>(*got);
    }
    int rc = s.zlib.inflate(&s.z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    // Z_BUF_ERROR means only that zlib could make no progress for now, so the loop goes on.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(zlibError(s.z, rc));
  }
  return n - s.z.avail_out;
}

Result<std::string> InflateAll(std::string_view compressed, size_t limit,
                               bool* started) {
  *started = false;
  frame::MemoryReadSeeker in(compressed);
  auto z = ZlibReader::New(in);
  if (!z) return z.error();
  *started = true;
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = (*z)->Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    // Tested before the append, so out never grows past limit.
    if (out.size() + *n > limit) {
      return Error::Failed(util::Format(
          "inflated data exceeds the limit of %d bytes", limit));
    }
    out.append(buf, *n);
  }
}

}  // namespace mc::tfile
