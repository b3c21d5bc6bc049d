/*
 * Inflates zlib or gzip data pulled on demand from another Reader. New prepares the zlib state
 * and, for zlib framing, checks the header first; Read then alternates between refilling the input
 * buffer and inflating until the caller's buffer is full or the stream ends. Unused input, the end
 * flag and a deferred failure stay in State between calls. InflateAll repeats Read to gather a
 * whole stream under a size limit.
 */
#include "frame/platform/inflate.h"

#include <algorithm>
#include <climits>

#include "frame/platform/file.h"
#include "util/format.h"

namespace mc::frame {
namespace {

constexpr size_t kInputBufferSize = 256 * 1024;

const char* nameOf(Framing framing) {
  return framing == Framing::kGzip ? "gzip" : "zlib";
}

}  // namespace

struct InflateReader::State {
  State(const ZlibApi& api, Framing f) : zlib(api), framing(f) {}
  const ZlibApi& zlib;
  const Framing framing;
  // zlib's internal state points back at this struct, so it must keep its address once
  // initialised.
  z_stream z{};
  bool initialised = false;
  bool ended = false;
  Error pending;  // a failure met after some output, reported next time
  std::unique_ptr<unsigned char[]> in{new unsigned char[kInputBufferSize]};
  ~State() {
    if (initialised) zlib.inflateEnd(&z);
  }
  Error failure(int code) const {
    if (z.msg != nullptr) {
      return Error::Failed(util::Format("%s: %s", nameOf(framing), z.msg));
    }
    return Error::Failed(util::Format("%s: error %d", nameOf(framing), code));
  }
};

InflateReader::InflateReader(Reader& in, const ZlibApi& zlib, Framing framing)
    : in_(in), state_(new State(zlib, framing)) {}
InflateReader::~InflateReader() = default;

Result<std::unique_ptr<InflateReader>> InflateReader::New(Reader& in,
                                                          Framing framing) {
  auto zlib = LoadZlibApi();
  if (!zlib) return zlib.error();
  std::unique_ptr<InflateReader> r(new InflateReader(in, **zlib, framing));
  State& s = *r->state_;
  // No input is read here for gzip, so an empty or wrong source fails on the first Read.
  if (framing == Framing::kGzip) {
    // 16 + MAX_WBITS: gzip framing only; zlib checks the header itself.
    int rc = s.zlib.InflateInit2(&s.z, 16 + MAX_WBITS);
    if (rc != Z_OK) return Error::Failed("gzip: cannot start decompression");
    s.initialised = true;
    return r;
  }
  // The two header bytes, read whole.
  size_t got = 0;
  while (got < 2) {
    auto n = in.Read(reinterpret_cast<char*>(s.in.get()) + got, 2 - got);
    if (!n) return n.error();
    if (*n == 0) return Error::EndOfInput(got == 0 ? "EOF" : "unexpected EOF");
    got += *n;
  }
  unsigned cmf = s.in[0], flg = s.in[1];
  // Method 8, window code at most 7, and the pair a multiple of 31: 0x78 0x9C gives 30876 = 31 *
  // 996 and passes, while gzip's 0x1F fails on its low four bits.
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
    return Error::Failed("zlib: invalid header");
  }
  // A preset dictionary is never used by the writers of these files.
  if (flg & 0x20) return Error::Failed("zlib: invalid dictionary");
  int rc = s.zlib.InflateInit2(&s.z, MAX_WBITS);
  if (rc != Z_OK) return s.failure(rc);
  s.initialised = true;
  // inflate parses the header itself, so the two bytes already taken from the source are handed to
  // it as its first input.
  s.z.next_in = s.in.get();
  s.z.avail_in = 2;
  return r;
}

Result<size_t> InflateReader::Read(char* buf, size_t n) {
  State& s = *state_;
  if (s.pending) return s.pending;
  if (s.ended || n == 0) return size_t{0};
  // avail_out is a uInt, so a larger request is cut short rather than wrapped.
  n = std::min<size_t>(n, UINT_MAX);
  s.z.next_out = reinterpret_cast<Bytef*>(buf);
  s.z.avail_out = static_cast<uInt>(n);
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
    // Z_BUF_ERROR only means no progress was possible; the loop refills the input and tries again.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(s.failure(rc));
  }
  return n - s.z.avail_out;
}

Result<std::string> InflateAll(std::string_view compressed, Framing framing,
                               size_t limit, bool* started) {
  if (started) *started = false;
  MemoryReadSeeker in(compressed);
  auto z = InflateReader::New(in, framing);
  if (!z) return z.error();
  if (started) *started = true;
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = (*z)->Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    // Checked before appending, so out never exceeds limit. With 1048576, sixteen full 65536-byte
    // chunks fit exactly and one more byte fails.
    if (out.size() + *n > limit) {
      return Error::Failed(util::Format(
          "inflated data exceeds the limit of %d bytes", limit));
    }
    out.append(buf, *n);
  }
}

}  // namespace mc::frame
