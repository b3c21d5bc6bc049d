#ifndef MC_LOGWRITER_TFILE_WRITER_H_
#define MC_LOGWRITER_TFILE_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// Writers of aggregated-log files (Hadoop TFile containers holding YARN's
// log records) in the layout Hadoop's own writers produce: the sandbox
// cluster writes its applications' logs with them, and the tests, the
// benchmark and the fuzzer of the reader make their inputs. Files of any
// size are written as a stream: neither a data block nor a log is held in
// memory whole.
namespace mc::logwriter {

// TFile's variable-length integer, as the format's writer encodes it.
std::string VLong(int64_t v);
// A TFile string: VLong length, then the bytes.
std::string TFileString(std::string_view s);
// A Java string: unsigned short length, then the bytes as they are.
std::string JavaString(std::string_view s);
// A Java int: 4 bytes, big-endian.
std::string JavaInt(int32_t v);
// A big-endian 64-bit value.
std::string BigEndian64(int64_t v);
// One zlib stream (RFC 1950) at the default level.
std::string Zlib(std::string_view raw);

// The 16-byte magic at both ends of a TFile.
std::string_view Magic();

// One entry of a meta index.
struct MetaEntry {
  std::string name;  // with the "data:" prefix
  std::string compression;
  int64_t offset = 0;
  int64_t size = 0;
  int64_t raw = 0;
};
// A meta index: VLong count, then the entries as given.
std::string EncodeMetaIndex(const std::vector<MetaEntry>& entries);
// The 28-byte tail: meta index offset, version 1.0, magic.
std::string EncodeTail(int64_t meta_index_offset, uint16_t major = 1,
                       uint16_t minor = 0);

// Log text made up on the fly: lines that look like a Spark container's
// log, the same bytes for the same seed.
class LogTextGenerator {
 public:
  explicit LogTextGenerator(uint64_t seed);
  // Fills buf with the next n bytes of the text.
  void Fill(char* buf, size_t n);

 private:
  uint64_t next();
  uint64_t state_;
  std::string line_;
  size_t line_pos_ = 0;
};

// One log file of a container: fixed content, or generated_length bytes of
// LogTextGenerator(seed) text.
struct LogFile {
  std::string name;
  std::string content;
  int64_t generated_length = -1;
  uint64_t seed = 0;
  // The length text as stored; by default the decimal length.
  std::optional<std::string> declared_length;

  static LogFile Text(std::string name, std::string content) {
    LogFile f;
    f.name = std::move(name);
    f.content = std::move(content);
    return f;
  }
  static LogFile Generated(std::string name, int64_t length, uint64_t seed) {
    LogFile f;
    f.name = std::move(name);
    f.generated_length = length;
    f.seed = seed;
    return f;
  }

  int64_t length() const {
    return generated_length >= 0 ? generated_length
                                 : static_cast<int64_t>(content.size());
  }
};

// Writes the TFile container: data blocks of key/value records, then the
// meta blocks TFile.meta (always stored as is), TFile.index and BCFile.index
// (with the file's compression), the meta index and the tail. A data block
// is closed after the record whose end brings the block's stored bytes to
// min_block_size or more. Values are chunk-encoded as the format's writer
// does: writes gather in a buffer of value_buffer_size bytes, and a write
// that would fill it goes out with the buffer as one non-final chunk.
class TFileWriter {
 public:
  struct Options {
    std::string compression = "gz";  // "gz" or "none"; any other name is
                                     // recorded but stored as is
    int64_t min_block_size = 256 * 1024;
    size_t value_buffer_size = 1024 * 1024;
    int level = -1;  // zlib level; -1 is zlib's default
  };
  struct Block {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t raw = 0;
    int64_t records = 0;
    std::string last_key;
  };

  static Result<std::unique_ptr<TFileWriter>> Create(const std::string& path,
                                                     Options options);
  ~TFileWriter();

  // Starts a record with its key, stored as given.
  void AppendKey(std::string_view key);
  // Writes part of the record's value.
  void WriteValue(std::string_view data);
  // Ends the record's value with its final chunk.
  void EndValue();
  // Writes bytes into the current data block as they are, counting them as
  // records records, for layouts the record writers cannot make.
  void AppendRaw(std::string_view bytes, int64_t records);
  // Closes the current data block, even before it reached its size.
  void EndBlock();
  // Writes the meta blocks, the meta index and the tail, and closes the file.
  Error Close();

  const std::vector<Block>& blocks() const { return blocks_; }
  int64_t record_count() const { return record_count_; }

 private:
  struct Deflater;
  TFileWriter(std::FILE* file, Options options);
  void fileWrite(std::string_view data);
  void blockWrite(std::string_view data);
  void startBlock();
  void finishBlock();
  void writeChunk(std::string_view a, std::string_view b, bool last);
  MetaEntry writeMetaBlock(const std::string& name, const std::string& raw,
                           const std::string& compression);

  std::FILE* file_;
  Options options_;
  int64_t pos_ = 0;
  bool in_block_ = false;
  std::unique_ptr<Deflater> deflater_;
  Block block_;
  std::vector<Block> blocks_;
  std::string first_key_;
  bool have_first_key_ = false;
  std::string value_buffer_;
  int64_t record_count_ = 0;
  Error error_;
};

// Writes YARN's aggregated-log records through a TFileWriter, in the byte
// layout of YARN's log writer.
class AggregatedLogWriter {
 public:
  explicit AggregatedLogWriter(TFileWriter& out) : out_(out) {}
  void WriteVersion(int32_t version = 1);
  void WriteAcl(const std::vector<std::pair<std::string, std::string>>& acl);
  void WriteOwner(std::string_view owner);
  // A container record: for each log its name, its length text and its
  // bytes, the bytes passed on in writes of 65535 bytes as YARN's writer
  // copies files.
  void WriteContainer(std::string_view container_id,
                      const std::vector<LogFile>& logs);
  // Any record: key text (stored as a Java string) and value as given.
  void WriteRecord(std::string_view key, std::string_view value);

 private:
  TFileWriter& out_;
};

}  // namespace mc::logwriter

#endif  // MC_LOGWRITER_TFILE_WRITER_H_
