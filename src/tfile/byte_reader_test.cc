/*
 * Checks the integer, Java and string decoders against literal bytes, and the buffered copy
 * against a source that trickles. The decoder tests share one pattern: wrap bytes in a ByteBuffer,
 * decode, then compare the value or the error text. Several also check that nothing is left over,
 * since a decoder that stops a byte early would misread whatever follows. The last test copies
 * into a real file, because CopyN takes a descriptor.
 */
#include "tfile/byte_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "frame/terminal/progress_writer.h"
#include "testing/tfile_writer.h"

namespace mc::tfile {
namespace {

ByteBuffer bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return ByteBuffer(s);
}

// The first byte selects the form and can carry high bits of the value. 0xCC starts the two-byte
// form at 0, so 0xCC 0x80 is 128; 0xDF is 19 above it, so 0xDF 0x00 is 19 * 256 = 4864; 0xB8 is 20
// below it, which gives -5120.
TEST(ByteReaderTest, DecodesEveryVLongForm) {
  struct {
    std::initializer_list<int> in;
    int64_t want;
  } cases[] = {
      {{0x05}, 5},
      {{0xE0}, -32},
      {{0x7F}, 127},
      {{0xCC, 0x80}, 128},
      {{0xDF, 0x00}, 4864},
      {{0xB8, 0x00}, -5120},
      {{0xD7, 0xFD}, 3069},
      {{0xA8, 0x12, 0x34}, 4660},
      {{0xA8, 0x16, 0xD7}, 5847},
      {{0xB7, 0x00, 0x88}, 983176},
      {{0x8F, 0xEF, 0xFF, 0xFF}, -1048577},
      {{0x8F, 0xEF, 0x00, 0x11}, -1114095},
      {{0x83, 0x00, 0x01, 0x00, 0x00}, 65536},
      {{0x84, 0x80, 0x00, 0x00, 0x00, 0x01}, -549755813887},
      {{0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x87, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INT64_MAX},
  };
  for (const auto& c : cases) {
    ByteBuffer in = bytes(c.in);
    auto v = readVaribleIntegers(in);
    ASSERT_TRUE(v) << c.want << ": " << v.error().Text();
    EXPECT_EQ(*v, c.want);
    EXPECT_EQ(in.Remaining(), 0u) << c.want;
  }
}

// 0x83 is the lowest first byte in the table above. The three below it must be refused as corrupt,
// while 0x83 with two of its four bytes is an end of input.
TEST(ByteReaderTest, VLongFailures) {
  for (int b : {0x80, 0x81, 0x82}) {
    ByteBuffer in = bytes({b});
    auto v = readVaribleIntegers(in);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Text(), "Corrupted VLong encoding");
  }
  ByteBuffer empty = bytes({});
  EXPECT_TRUE(readVaribleIntegers(empty).error().IsEndOfInput());
  ByteBuffer short_form = bytes({0x83, 0x00, 0x01});
  EXPECT_TRUE(readVaribleIntegers(short_form).error().IsEndOfInput());
}

// The writer's encoder and the reader's decoder agree over every length of
// encoding, both signs and the edges between the forms.
TEST(ByteReaderTest, VLongRoundTripsThroughTheWriter) {
  // The extremes are listed by hand because the loop below stops at 2^62: 2^63 does not fit a
  // signed 64-bit integer.
  std::vector<int64_t> values = {INT64_MIN, INT64_MAX, 0, -1};
  for (int shift = 0; shift < 63; ++shift) {
    int64_t p = int64_t{1} << shift;
    for (int64_t d : {-1, 0, 1}) {
      values.push_back(p + d);
      values.push_back(-p + d);
    }
  }
  for (int64_t v : {-33, -32, 127, 128, -5120, -5121, 5119, 5120, -1048576,
                    1048575, -134217728, 134217727, -134217729, 134217728}) {
    values.push_back(v);
  }
  for (int64_t v : values) {
    ByteBuffer in(testing::VLong(v));
    auto got = readVaribleIntegers(in);
    ASSERT_TRUE(got) << v;
    EXPECT_EQ(*got, v);
    EXPECT_EQ(in.Remaining(), 0u) << v;
  }
}

// One buffer feeds the four reads in turn, so a read that takes the wrong number of bytes spoils
// the checks after it.
TEST(ByteReaderTest, JavaPrimitives) {
  ByteBuffer in = bytes({0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 0x00, 0x03, 'a',
                         'b', 'c', 0x00, 0x00});
  EXPECT_EQ(*readJavaUnsignedShort(in), 0xFFFE);
  EXPECT_EQ(*readJavaInt(in), INT32_MIN + 1);
  EXPECT_EQ(*readJavaString(in), "abc");
  EXPECT_EQ(*readJavaString(in), "");
  EXPECT_TRUE(in.AtEnd());
}

TEST(ByteReaderTest, ShortInputIsEndOfInput) {
  // The explicit sizes keep the zero bytes, which would otherwise end the string, and the split
  // literal stops \x05 from taking the letters a and b as hex digits. The second case promises 5
  // bytes and holds 2.
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "EOF"},
      {std::string("\x00\x05" "ab", 4), "unexpected EOF"},
      {std::string("\x00", 1), "EOF"},
  };
  for (const auto& c : cases) {
    ByteBuffer in(c.in);
    auto s = readJavaString(in);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().IsEndOfInput());
    EXPECT_EQ(s.error().Text(), c.want);
  }
}

TEST(ByteReaderTest, StringLengthsAreCheckedBeforeAllocating) {
  ByteBuffer huge(testing::VLong(INT64_MAX) + "abc");
  auto s = getString(huge);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "unexpected EOF");
  ByteBuffer negative(testing::VLong(-3) + "abc");
  s = getString(negative);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "invalid string length -3");
  ByteBuffer ok(testing::TFileString("gz"));
  EXPECT_EQ(*getString(ok), "gz");
}

// A reader that hands out its text a few bytes at a time, as a pipe would.
class TrickleReader : public frame::Reader {
 public:
  explicit TrickleReader(std::string s) : s_(std::move(s)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // At most 3 bytes a call, and 0 once the text is used up, which stands for the end of input.
    size_t k = std::min({n, size_t{3}, s_.size() - pos_});
    s_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

TEST(ByteReaderTest, BufferedReaderCopiesAcrossRefills) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  TrickleReader trickle(text);
  BufferedReader in(trickle, 7);
  char head[5];
  ASSERT_FALSE(in.ReadFull(head, 5));
  EXPECT_EQ(std::string(head, 5), "abcde");

  testing::TempDirScope dir;
  FILE* f = fopen((dir.root() + "/copy").c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  frame::StringWriter screen;
  frame::ProgressWriter progress(-1, screen, false);
  // 990 bytes from reads of at most 3 need many refills, and leave 5 of the 1000 for the next
  // copy.
  auto copied = in.CopyN(990, fileno(f), progress);
  EXPECT_FALSE(copied.error);
  EXPECT_EQ(copied.count, 990);
  EXPECT_EQ(progress.currentPosition(), 990);
  // Five bytes are left; asking for ten copies them and says why it stopped.
  copied = in.CopyN(10, fileno(f), progress);
  EXPECT_EQ(copied.count, 5);
  EXPECT_EQ(copied.error.Text(), "EOF");
  EXPECT_TRUE(in.AtEnd());

  std::string back(995, '\0');
  rewind(f);
  ASSERT_EQ(fread(back.data(), 1, back.size(), f), back.size());
  EXPECT_EQ(back, text.substr(5));
  fclose(f);
}

}  // namespace
}  // namespace mc::tfile
