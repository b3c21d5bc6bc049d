#include "logwriter/tfile_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mc::logwriter {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Every length class of the format's variable-length integer, at both ends
// of each, as Hadoop's own writer encodes them; a reader of real
// aggregated logs depends on these bytes.
TEST(VLongTest, EncodesAsHadoopsWriter) {
  struct Case {
    int64_t n;
    std::string want;
  } cases[] = {
      {0, bytes({0x00})},
      {127, bytes({0x7f})},
      {-32, bytes({0xe0})},
      {128, bytes({0xcc, 0x80})},
      {-33, bytes({0xcb, 0xdf})},
      {5119, bytes({0xdf, 0xff})},
      {-5120, bytes({0xb8, 0x00})},
      {5120, bytes({0xa8, 0x14, 0x00})},
      {1048575, bytes({0xb7, 0xff, 0xff})},
      {-1048577, bytes({0x8f, 0xef, 0xff, 0xff})},
      {1048576, bytes({0x90, 0x10, 0x00, 0x00})},
      {134217727, bytes({0x97, 0xff, 0xff, 0xff})},
      {134217728, bytes({0x83, 0x08, 0x00, 0x00, 0x00})},
      {int64_t{1} << 32, bytes({0x84, 0x01, 0x00, 0x00, 0x00, 0x00})},
      {int64_t{1} << 40, bytes({0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {int64_t{1} << 48,
       bytes({0x86, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {INT64_MAX, bytes({0x87, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {INT64_MIN, bytes({0x87, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VLong(c.n), c.want) << c.n;
  }
}

class TFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("tfile_writer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "log").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::string path_;
};

// A value is cut into chunks as the format's chunk encoder does: writes
// gather until one would fill the buffer, which then goes out with that
// write as a non-final chunk (negative length); the end of the value is a
// final chunk, empty when nothing is left.
TEST_F(TFileWriterTest, ValuesAreChunkedAsTheFormatsEncoder) {
  TFileWriter::Options options;
  options.compression = "none";
  options.value_buffer_size = 4;
  auto w = TFileWriter::Create(path_, options);
  ASSERT_TRUE(w) << w.error().Text();
  (*w)->AppendKey("k");
  (*w)->WriteValue("ab");
  (*w)->WriteValue("cd");  // fills the buffer: out with "ab"
  (*w)->WriteValue("e");
  (*w)->EndValue();
  (*w)->AppendKey("j");
  (*w)->WriteValue("wxyz");  // alone fills it
  (*w)->EndValue();
  ASSERT_FALSE((*w)->Close());

  ASSERT_EQ((*w)->blocks().size(), 1u);
  const TFileWriter::Block& block = (*w)->blocks()[0];
  EXPECT_EQ(block.offset, 16);
  EXPECT_EQ(block.records, 2);
  EXPECT_EQ(block.last_key, "j");
  const std::string want = bytes({0x01}) + "k" + bytes({0xfc}) + "abcd" +
                           bytes({0x01}) + "e" + bytes({0x01}) + "j" +
                           bytes({0xfc}) + "wxyz" + bytes({0x00});
  std::string file = contents();
  EXPECT_EQ(file.substr(0, 16), Magic());
  EXPECT_EQ(file.substr(16, static_cast<size_t>(block.size)), want);
  EXPECT_EQ(block.raw, static_cast<int64_t>(want.size()));
}

// Blocks close once their stored bytes reach the minimum; each compressed
// block is one zlib stream of exactly its raw bytes, and the tail points at
// a meta index that lists the three meta blocks.
TEST_F(TFileWriterTest, BlocksAndTheTailDescribeTheFile) {
  TFileWriter::Options options;
  options.min_block_size = 1;
  auto w = TFileWriter::Create(path_, options);
  ASSERT_TRUE(w);
  for (const char* key : {"a", "b", "c"}) {
    (*w)->AppendKey(key);
    (*w)->WriteValue(std::string(100, key[0]));
    (*w)->EndValue();
  }
  ASSERT_FALSE((*w)->Close());
  EXPECT_EQ((*w)->record_count(), 3);

  const std::string file = contents();
  const auto& blocks = (*w)->blocks();
  ASSERT_EQ(blocks.size(), 3u);
  int64_t at = 16;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].offset, at) << i;
    EXPECT_EQ(blocks[i].records, 1) << i;
    at += blocks[i].size;
    std::string raw(static_cast<size_t>(blocks[i].raw), '\0');
    uLongf raw_size = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                         reinterpret_cast<const Bytef*>(file.data() +
                                                        blocks[i].offset),
                         static_cast<uLong>(blocks[i].size)),
              Z_OK)
        << i;
    EXPECT_EQ(raw_size, raw.size());
    EXPECT_EQ(raw.substr(0, 2), bytes({0x01}) + blocks[i].last_key);
  }

  ASSERT_GT(file.size(), 16u + 28u);
  const std::string tail = file.substr(file.size() - 28);
  EXPECT_EQ(tail.substr(12), Magic());
  EXPECT_EQ(tail.substr(8, 4), bytes({0x00, 0x01, 0x00, 0x00}));
  int64_t meta_index = 0;
  for (int i = 0; i < 8; ++i) {
    meta_index = (meta_index << 8) | static_cast<uint8_t>(tail[i]);
  }
  ASSERT_GT(meta_index, at);
  const std::string index = file.substr(static_cast<size_t>(meta_index),
                                        file.size() - 28 - meta_index);
  EXPECT_EQ(index.substr(0, 1), bytes({0x03}));
  for (const char* name :
       {"data:BCFile.index", "data:TFile.index", "data:TFile.meta"}) {
    EXPECT_NE(index.find(TFileString(name)), std::string::npos) << name;
  }
}

TEST_F(TFileWriterTest, AFileThatCannotBeMadeIsAnError) {
  auto w = TFileWriter::Create((dir_ / "missing" / "log").string(), {});
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().Text().find("missing"), std::string::npos)
      << w.error().Text();
}

// What a chunked value holds once its chunk headers are taken out.
std::string dechunk(std::string_view block, size_t* at) {
  std::string value;
  for (;;) {
    // Chunks of these tests fit the two-byte lengths of VLong.
    int first = static_cast<int8_t>(block[*at]);
    int64_t n;
    if (first >= -32) {
      n = first;
      *at += 1;
    } else if (first >= -72) {
      n = (static_cast<int64_t>(first + 52) << 8) |
          static_cast<uint8_t>(block[*at + 1]);
      *at += 2;
    } else if (first >= -104) {
      n = (static_cast<int64_t>(first + 88) << 16) |
          (static_cast<uint8_t>(block[*at + 1]) << 8) |
          static_cast<uint8_t>(block[*at + 2]);
      *at += 3;
    } else {
      ADD_FAILURE() << "chunk length too long for this test";
      return value;
    }
    bool last = n >= 0;
    size_t len = static_cast<size_t>(last ? n : -n);
    value.append(block.substr(*at, len));
    *at += len;
    if (last) return value;
  }
}

// A container record holds each log's name, its length text and its
// bytes, the way YARN's writer lays them out: the length text as stored,
// even when it does not match the bytes that follow.
TEST_F(TFileWriterTest, AContainerRecordHoldsEachLogWithItsLength) {
  TFileWriter::Options options;
  options.compression = "none";
  options.value_buffer_size = 1000;
  auto w = TFileWriter::Create(path_, options);
  ASSERT_TRUE(w);
  LogFile big = LogFile::Generated("stderr", 70000, 7);
  LogFile lying = LogFile::Text("stdout", "abc");
  lying.declared_length = "9";
  AggregatedLogWriter(**w).WriteContainer("container_1", {big, lying});
  ASSERT_FALSE((*w)->Close());

  const std::string file = contents();
  const auto& block = (*w)->blocks().at(0);
  std::string_view data(file.data() + block.offset,
                        static_cast<size_t>(block.size));
  size_t at = 0;
  ASSERT_EQ(data.substr(0, 1), bytes({13}));  // key length
  EXPECT_EQ(data.substr(1, 13), JavaString("container_1"));
  at = 14;
  const std::string value = dechunk(data, &at);
  EXPECT_EQ(at, data.size());

  std::string generated(70000, '\0');
  LogTextGenerator(7).Fill(generated.data(), generated.size());
  EXPECT_EQ(value, JavaString("stderr") + JavaString("70000") + generated +
                       JavaString("stdout") + JavaString("9") + "abc");
}

TEST(LogTextGeneratorTest, TheSameSeedGivesTheSameTextHoweverItIsRead) {
  std::string whole(5000, '\0');
  LogTextGenerator(3).Fill(whole.data(), whole.size());
  std::string pieces(5000, '\0');
  LogTextGenerator gen(3);
  for (size_t at = 0; at < pieces.size(); at += 7) {
    gen.Fill(pieces.data() + at, std::min<size_t>(7, pieces.size() - at));
  }
  EXPECT_EQ(whole, pieces);
  std::string other(5000, '\0');
  LogTextGenerator(4).Fill(other.data(), other.size());
  EXPECT_NE(whole, other);
  EXPECT_EQ(whole.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace mc::logwriter
