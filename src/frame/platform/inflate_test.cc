#include "frame/platform/inflate.h"

#include <gtest/gtest.h>

#include "frame/platform/file.h"
#include "logwriter/tfile_writer.h"

namespace mc::frame {
namespace {

// A gzip member of "hi": header, deflate block, CRC-32, length.
const std::string kGzipHi = std::string(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\xc8\x04\x00\xac\x2a\x93"
    "\xd8\x02\x00\x00\x00",
    22);

// Both layouts, whole and damaged: what comes out, or the failure's text.
TEST(InflateTest, BothLayoutsAndTheirFailures) {
  const std::string text(100000, 'x');
  const std::string zlib = logwriter::Zlib(text);
  std::string bad_check = zlib;
  bad_check.back() ^= 0x01;
  std::string bad_crc = kGzipHi;
  bad_crc[14] ^= 0xff;
  struct Case {
    const char* name;
    std::string in;
    Framing framing;
    std::string want;   // the bytes, when the inflation succeeds
    std::string error;  // else the failure
  } cases[] = {
      {"zlib", zlib, Framing::kZlib, text, ""},
      {"zlib with bytes after its end", zlib + "tail", Framing::kZlib, text,
       ""},
      {"gzip", kGzipHi, Framing::kGzip, "hi", ""},
      {"gzip read as zlib", kGzipHi, Framing::kZlib, "",
       "zlib: invalid header"},
      {"zlib read as gzip", zlib, Framing::kGzip, "",
       "gzip: incorrect header check"},
      {"zlib checksum", bad_check, Framing::kZlib, "",
       "zlib: incorrect data check"},
      {"gzip checksum", bad_crc, Framing::kGzip, "",
       "gzip: incorrect data check"},
      {"zlib cut short", zlib.substr(0, zlib.size() / 2), Framing::kZlib, "",
       "unexpected EOF"},
      {"gzip cut short", kGzipHi.substr(0, 12), Framing::kGzip, "",
       "unexpected EOF"},
      {"empty zlib", "", Framing::kZlib, "", "EOF"},
      {"empty gzip", "", Framing::kGzip, "", "unexpected EOF"},
  };
  for (const Case& c : cases) {
    auto out = InflateAll(c.in, c.framing, 1 << 20);
    if (c.error.empty()) {
      ASSERT_TRUE(out) << c.name << ": " << out.error().Text();
      EXPECT_EQ(*out, c.want) << c.name;
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error().Text(), c.error) << c.name;
    }
  }
}

// A small input may claim a huge output: the limit stops it before the
// memory is taken, and says the failure came after the stream opened.
TEST(InflateTest, TheLimitBoundsTheOutput) {
  const std::string bomb = logwriter::Zlib(std::string(4 << 20, '\0'));
  ASSERT_LT(bomb.size(), 8192u);
  bool started = false;
  auto out = InflateAll(bomb, Framing::kZlib, 1 << 20, &started);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Text(),
            "inflated data exceeds the limit of 1048576 bytes");
  EXPECT_TRUE(started);
  EXPECT_FALSE(InflateAll("no", Framing::kZlib, 1 << 20, &started));
  EXPECT_FALSE(started);
}

// Read in pieces as small as a byte, the stream gives the same bytes; the
// good bytes before a failure come first, the failure after them.
TEST(InflateTest, ReadInPiecesAndFailingLate) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  const std::string zlib = logwriter::Zlib(text);
  MemoryReadSeeker in(zlib);
  auto reader = InflateReader::New(in, Framing::kZlib);
  ASSERT_TRUE(reader) << reader.error().Text();
  std::string got;
  char buf[7];
  for (size_t piece = 1;; piece = piece % sizeof buf + 1) {
    auto n = (*reader)->Read(buf, piece);
    ASSERT_TRUE(n) << n.error().Text();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, text);

  const std::string cut = zlib.substr(0, zlib.size() - 4);  // no checksum
  MemoryReadSeeker short_in(cut);
  auto late = InflateReader::New(short_in, Framing::kZlib);
  ASSERT_TRUE(late);
  std::string all(text.size() + 10, '\0');
  auto first = (*late)->Read(all.data(), all.size());
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(all.substr(0, *first), text);
  auto then = (*late)->Read(all.data(), all.size());
  ASSERT_FALSE(then);
  EXPECT_EQ(then.error().Text(), "unexpected EOF");
}

}  // namespace
}  // namespace mc::frame
