/*
 * Writes TFile containers as YARN's aggregated logs use them, and can fill them with generated log
 * text. AggregatedLogWriter turns versions, owners, ACLs and containers into keys and values;
 * TFileWriter cuts the values into chunks, gathers records into blocks, compressed or not, and
 * appends the indexes. All bytes of the file pass through fileWrite, whose running position
 * supplies the offsets for those indexes. A record is AppendKey, any number of WriteValue calls,
 * then EndValue. Close comes last, completes the file and reports write errors met on the way.
 */
#include "logwriter/tfile_writer.h"

// The reader's library keeps zlib to its inflate unit; this writer needs
// the other direction.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/format.h"

namespace mc::logwriter {
namespace {

// Keeps the low eight bits, so negative values come out in two's complement: -52 is written as
// 0xCC. The wider writers rest on this and go from the high byte to the low one.
void putByte(std::string& out, int64_t v) {
  out.push_back(static_cast<char>(static_cast<uint8_t>(v & 0xFF)));
}
void putShort(std::string& out, int64_t v) {
  putByte(out, v >> 8);
  putByte(out, v);
}
void putInt(std::string& out, int64_t v) {
  putShort(out, v >> 16);
  putShort(out, v);
}

int bitLength(uint64_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

constexpr size_t kCopyPiece = 65535;  // YARN's writer copies files this way

}  // namespace

// The first byte tells how many bytes follow, and small numbers share it with their high bits. For
// example, 100 is the single byte 64 (hex); 400 is 0x190, so its high part 1 gives 1 - 52 = -51
// and the bytes CD 90; 5120 has the high part 20, too large for two bytes, and becomes A8 14 00.
std::string VLong(int64_t n) {
  std::string out;
  if (n < 128 && n >= -32) {
    putByte(out, n);
    return out;
  }
  // The complement of a negative number has as many significant bits as the number needs besides
  // its sign. Dividing by 8 and adding 1 leaves room for the sign bit: 127 takes one byte, 128
  // takes two.
  const uint64_t un = n < 0 ? ~static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const int len = bitLength(un) / 8 + 1;
  // An arithmetic shift, as the format's writer does.
  int64_t first = n >> ((len - 1) * 8);
  switch (len) {
    // Only -128 to -33 get here, as the other one-byte values have returned above. The shift
    // leaves the bare sign, -1, so -33 becomes CB DF.
    case 1:
      first >>= 8;
      [[fallthrough]];
    case 2:
      if (first < 20 && first >= -20) {
        putByte(out, first - 52);
        putByte(out, n);
        return out;
      }
      // The high part does not fit beside the marker, so the number moves to the next longer form,
      // and the shift leaves only its sign as the high part there.
      first >>= 8;
      [[fallthrough]];
    case 3:
      if (first < 16 && first >= -16) {
        putByte(out, first - 88);
        putShort(out, n);
        return out;
      }
      first >>= 8;
      [[fallthrough]];
    case 4:
      if (first < 8 && first >= -8) {
        putByte(out, first - 112);
        putShort(out, static_cast<int64_t>(static_cast<uint32_t>(n) >> 8));
        putByte(out, n);
        return out;
      }
      // Reached only with len 4, since shorter numbers that fall through have a high part of 0 or
      // -1. From here on the first byte holds the length alone: -125 for four bytes, up to -121
      // for eight.
      putByte(out, len - 129);
      putInt(out, n);
      return out;
    case 5:
      putByte(out, len - 129);
      putInt(out, static_cast<int64_t>(static_cast<uint64_t>(n) >> 8));
      putByte(out, n);
      return out;
    case 6:
      putByte(out, len - 129);
      putInt(out, static_cast<int64_t>(static_cast<uint64_t>(n) >> 16));
      putShort(out, n);
      return out;
    case 7:
      putByte(out, len - 129);
      putInt(out, static_cast<int64_t>(static_cast<uint64_t>(n) >> 24));
      putShort(out, static_cast<int64_t>(static_cast<uint64_t>(n) >> 8));
      putByte(out, n);
      return out;
    default:
      putByte(out, len - 129);
      out += BigEndian64(n);
      return out;
  }
}

std::string TFileString(std::string_view s) {
  return VLong(static_cast<int64_t>(s.size())) + std::string(s);
}

// The length takes two bytes, so it can express at most 65535. It counts bytes, and the text goes
// in as given.
std::string JavaString(std::string_view s) {
  std::string out;
  putShort(out, static_cast<int64_t>(s.size()));
  return out.append(s);
}

std::string JavaInt(int32_t v) {
  std::string out;
  putInt(out, v);
  return out;
}

std::string BigEndian64(int64_t v) {
  std::string out;
  putInt(out, static_cast<int64_t>(static_cast<uint64_t>(v) >> 32));
  putInt(out, v);
  return out;
}

// compressBound gives the largest size the result can have; compress2 then puts the real size in
// its place, and the string is cut to it.
std::string Zlib(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
  out.resize(size);
  return out;
}

std::string_view Magic() {
  static constexpr char kMagic[] = "\xD1\x11\xD3\x68\x91\xB5\xD7\xB6"
                                   "\x39\xDF\x41\x40\x92\xBA\xE1\x50";
  // The length is given because the array also holds the literal's terminating NUL, which must
  // stay out of the file.
  return std::string_view(kMagic, 16);
}

// Entries are written in the order given, so sorting them is up to the caller.
std::string EncodeMetaIndex(const std::vector<MetaEntry>& entries) {
  std::string out = VLong(static_cast<int64_t>(entries.size()));
  for (const MetaEntry& e : entries) {
    out += TFileString(e.name) + TFileString(e.compression) + VLong(e.offset) +
           VLong(e.size) + VLong(e.raw);
  }
  return out;
}

// The tail has a fixed size, 8 + 2 + 2 + 16 = 28 bytes, so a reader can find it from the end of
// the file and from it the meta index.
std::string EncodeTail(int64_t meta_index_offset, uint16_t major,
                       uint16_t minor) {
  std::string out = BigEndian64(meta_index_offset);
  putShort(out, major);
  putShort(out, minor);
  return out.append(Magic());
}

// ---- Log text.

LogTextGenerator::LogTextGenerator(uint64_t seed)
    : state_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}

// A xorshift generator with a multiplied output. A state of zero would stay zero for ever; the
// constant that the constructor adds gives seed 0 a usable start.
uint64_t LogTextGenerator::next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

// A line that does not fit is continued by the next call, and random numbers are drawn only for
// new lines. The text therefore depends on the seed alone, not on the sizes asked for: 10 bytes
// and then 20 give the same text as 30 at once.
void LogTextGenerator::Fill(char* buf, size_t n) {
  static const char* const kLevels[] = {"INFO", "INFO", "INFO", "WARN", "DEBUG",
                                        "ERROR"};
  static const char* const kSources[] = {
      "Executor", "TaskSetManager", "BlockManagerInfo", "DAGScheduler",
      "MemoryStore", "ShuffleBlockFetcherIterator", "YarnAllocator",
      "SparkContext", "CodeGenerator", "FileOutputCommitter"};
  static const char* const kWords[] = {
      "Finished", "task", "stage", "in", "ms", "on", "executor", "bytes",
      "result", "sent", "to", "driver", "Added", "broadcast", "memory",
      "Starting", "Running", "partition", "block", "of", "size", "free",
      "remote", "fetches", "local", "Got", "Code", "generated", "Saved",
      "output", "file", "Lost", "job", "Submitting", "missing", "tasks"};
  size_t done = 0;
  while (done < n) {
    if (line_pos_ == line_.size()) {
      uint64_t r = next();
      line_ = util::Format("24/01/%02d %02d:%02d:%02d %s %s: ", 1 + r % 28,
                           (r >> 5) % 24, (r >> 10) % 60, (r >> 16) % 60,
                           kLevels[(r >> 22) % 6], kSources[(r >> 25) % 10]);
      int words = 4 + static_cast<int>((r >> 29) % 12);
      for (int i = 0; i < words; ++i) {
        uint64_t w = next();
        if (w % 5 == 0) {
          line_ += std::to_string(w >> 40);
        } else {
          line_ += kWords[(w >> 8) % (sizeof kWords / sizeof kWords[0])];
        }
        line_ += i + 1 < words ? ' ' : '\n';
      }
      line_pos_ = 0;
    }
    size_t k = std::min(n - done, line_.size() - line_pos_);
    std::memcpy(buf + done, line_.data() + line_pos_, k);
    line_pos_ += k;
    done += k;
  }
}

// ---- The container writer.

struct TFileWriter::Deflater {
  // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own. The data
  // gets zlib's header and trailer, not those of a gzip file, although the option is called "gz".
  z_stream z{};
  std::string out = std::string(64 * 1024, '\0');
  explicit Deflater(int level) { deflateInit(&z, level); }
  ~Deflater() { deflateEnd(&z); }
};

Result<std::unique_ptr<TFileWriter>> TFileWriter::Create(
    const std::string& path, Options options) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return Error::Failed(util::Format("open %s: %s", path, strerror(errno)));
  }
  return std::unique_ptr<TFileWriter>(new TFileWriter(f, std::move(options)));
}

TFileWriter::TFileWriter(std::FILE* file, Options options)
    : file_(file), options_(std::move(options)) {
  // Written at once, so the first block starts after it. The writer owns the file handle from here
  // on.
  fileWrite(Magic());
}

TFileWriter::~TFileWriter() {
  // Reached with an open file only when Close was not called; the file then has no indexes and no
  // tail.
  if (file_ != nullptr) std::fclose(file_);
}

void TFileWriter::fileWrite(std::string_view data) {
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) !=
                           data.size()) {
    // The failure is kept for Close to return. Writing goes on and the position still advances, so
    // callers need no check after each call.
    error_ = Error::Failed(util::Format("write: %s", strerror(errno)));
  }
  pos_ += static_cast<int64_t>(data.size());
}

// The offset is taken before any byte of the block is written. Each block gets a deflater of its
// own, so it can be inflated without the blocks before it.
void TFileWriter::startBlock() {
  in_block_ = true;
  block_ = Block{};
  block_.offset = pos_;
  if (options_.compression == "gz") {
    deflater_ = std::make_unique<Deflater>(options_.level);
  }
}

// Counts the bytes before compression. Deflate may hold back output, so the file position can lag
// behind what has been passed in until finishBlock.
void TFileWriter::blockWrite(std::string_view data) {
  block_.raw += static_cast<int64_t>(data.size());
  if (!deflater_) {
    fileWrite(data);
    return;
  }
  z_stream& z = deflater_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  while (z.avail_in > 0) {
    z.next_out = reinterpret_cast<Bytef*>(deflater_->out.data());
    z.avail_out = static_cast<uInt>(deflater_->out.size());
    deflate(&z, Z_NO_FLUSH);
    fileWrite(std::string_view(deflater_->out.data(),
                               deflater_->out.size() - z.avail_out));
  }
}

void TFileWriter::finishBlock() {
  if (deflater_) {
    z_stream& z = deflater_->z;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(deflater_->out.data());
      z.avail_out = static_cast<uInt>(deflater_->out.size());
      // Z_OK means that the output buffer filled up before the stream was done, so another round
      // is needed; Z_STREAM_END ends the loop. The block's size can be taken only after this.
      rc = deflate(&z, Z_FINISH);
      fileWrite(std::string_view(deflater_->out.data(),
                                 deflater_->out.size() - z.avail_out));
    } while (rc == Z_OK);
    deflater_.reset();
  }
  block_.size = pos_ - block_.offset;
  blocks_.push_back(block_);
  in_block_ = false;
}

void TFileWriter::AppendKey(std::string_view key) {
  if (!in_block_) startBlock();
  blockWrite(VLong(static_cast<int64_t>(key.size())));
  blockWrite(key);
  if (!have_first_key_) {
    first_key_ = std::string(key);
    have_first_key_ = true;
  }
  block_.last_key = std::string(key);
  value_buffer_.clear();
}

// The sign of the length says whether more follows: 12 bytes go out as -12 when further chunks
// come, as 12 when they end the value. A chunk that is not the last must not be empty, because -0
// would read as the end.
void TFileWriter::writeChunk(std::string_view a, std::string_view b,
                             bool last) {
  int64_t n = static_cast<int64_t>(a.size() + b.size());
  blockWrite(VLong(last ? n : -n));
  blockWrite(a);
  blockWrite(b);
}

// Small writes are gathered into one chunk. With a buffer size of 10, three writes of 4 bytes give
// a single chunk of 12: the third would reach the limit, so it is written together with the 8
// held, without being copied first.
void TFileWriter::WriteValue(std::string_view data) {
  if (data.size() + value_buffer_.size() >= options_.value_buffer_size) {
    writeChunk(value_buffer_, data, false);
    value_buffer_.clear();
    return;
  }
  value_buffer_.append(data);
}

// The closing chunk is written even when nothing is held, since it is what ends the value. A block
// is checked for its size only here, so this check never splits a record; with compression it
// counts the compressed bytes written so far.
void TFileWriter::EndValue() {
  writeChunk(value_buffer_, "", true);
  value_buffer_.clear();
  ++record_count_;
  ++block_.records;
  if (pos_ - block_.offset >= options_.min_block_size) finishBlock();
}

// The bytes skip the key and chunk encoding, and the caller says how many records they count as.
// "raw" stands in the index for a key. The size is not checked, so the block stays open.
void TFileWriter::AppendRaw(std::string_view bytes, int64_t records) {
  if (!in_block_) startBlock();
  blockWrite(bytes);
  if (!have_first_key_) {
    first_key_ = "raw";
    have_first_key_ = true;
  }
  block_.last_key = "raw";
  block_.records += records;
  record_count_ += records;
}

// Called with no block open, it adds an empty one.
void TFileWriter::EndBlock() {
  if (!in_block_) startBlock();
  finishBlock();
}

// The entry takes the position before the data is written, so it must be built before fileWrite.
MetaEntry TFileWriter::writeMetaBlock(const std::string& name,
                                      const std::string& raw,
                                      const std::string& compression) {
  std::string stored = compression == "gz" ? Zlib(raw) : raw;
  MetaEntry e{"data:" + name, compression, pos_,
              static_cast<int64_t>(stored.size()),
              static_cast<int64_t>(raw.size())};
  fileWrite(stored);
  return e;
}

Error TFileWriter::Close() {
  if (in_block_) finishBlock();
  // The length 4 is needed because the literal begins with a NUL and would otherwise give an empty
  // string.
  std::string meta = std::string("\x00\x01\x00\x00", 4) + VLong(record_count_) +
                     TFileString("");
  std::string index;
  if (!have_first_key_) {
    index = VLong(0);
  } else {
    // The key carries its own length inside an entry that has a length too, the same nesting as in
    // the entries below, which give each block's last key and record count.
    std::string first = VLong(static_cast<int64_t>(first_key_.size())) + first_key_;
    index = VLong(static_cast<int64_t>(first.size())) + first;
    for (const Block& b : blocks_) {
      std::string entry = VLong(static_cast<int64_t>(b.last_key.size())) +
                          b.last_key + VLong(b.records);
      index += VLong(static_cast<int64_t>(entry.size())) + entry;
    }
  }
  std::string data_index = TFileString(options_.compression) +
                           VLong(static_cast<int64_t>(blocks_.size()));
  for (const Block& b : blocks_) {
    data_index += VLong(b.offset) + VLong(b.size) + VLong(b.raw);
  }
  // The meta blocks in the order the format's writer closes them; the meta
  // index lists them sorted by name.
  MetaEntry m = writeMetaBlock("TFile.meta", meta, "none");
  MetaEntry i = writeMetaBlock("TFile.index", index, options_.compression);
  MetaEntry d = writeMetaBlock("BCFile.index", data_index, options_.compression);
  // Taken after the meta blocks and before their index, as the tail must point to where the index
  // begins.
  int64_t meta_index_offset = pos_;
  fileWrite(EncodeMetaIndex({d, i, m}));
  fileWrite(EncodeTail(meta_index_offset));
  // fclose flushes what is still buffered, so a full disk may show only here. It runs in any case,
  // but an earlier error is the one reported.
  if (std::fclose(file_) != 0 && !error_) {
    error_ = Error::Failed(util::Format("close: %s", strerror(errno)));
  }
  file_ = nullptr;
  return error_;
}

// ---- Records.

void AggregatedLogWriter::WriteVersion(int32_t version) {
  WriteRecord("VERSION", JavaInt(version));
}

// Types and lists alternate within one value without a count; the end of the value ends them.
void AggregatedLogWriter::WriteAcl(
    const std::vector<std::pair<std::string, std::string>>& acl) {
  out_.AppendKey(JavaString("APPLICATION_ACL"));
  for (const auto& [type, list] : acl) {
    out_.WriteValue(JavaString(type));
    out_.WriteValue(JavaString(list));
  }
  out_.EndValue();
}

void AggregatedLogWriter::WriteOwner(std::string_view owner) {
  WriteRecord("APPLICATION_OWNER", JavaString(owner));
}

// The value is taken as already encoded; only the key is wrapped here. An empty value becomes just
// the closing chunk of length 0.
void AggregatedLogWriter::WriteRecord(std::string_view key,
                                      std::string_view value) {
  out_.AppendKey(JavaString(key));
  if (!value.empty()) out_.WriteValue(value);
  out_.EndValue();
}

// All logs of a container share one record: for each, its name, its length as decimal text, then
// its bytes. Content goes out in pieces, 150000 bytes as 65535, 65535 and 18930.
void AggregatedLogWriter::WriteContainer(std::string_view container_id,
                                         const std::vector<LogFile>& logs) {
  out_.AppendKey(JavaString(container_id));
  std::string piece(kCopyPiece, '\0');
  for (const LogFile& log : logs) {
    out_.WriteValue(JavaString(log.name));
    // A declared length replaces the real one in the header only; the bytes that follow are the
    // same.
    out_.WriteValue(JavaString(log.declared_length.value_or(
        std::to_string(log.length()))));
    if (log.generated_length < 0) {
      for (size_t at = 0; at < log.content.size(); at += kCopyPiece) {
        out_.WriteValue(std::string_view(log.content).substr(at, kCopyPiece));
      }
      continue;
    }
    // A new generator for each log keeps its text independent of the logs before it.
    LogTextGenerator gen(log.seed);
    for (int64_t at = 0; at < log.generated_length;
         at += static_cast<int64_t>(kCopyPiece)) {
      size_t n = static_cast<size_t>(
          std::min<int64_t>(kCopyPiece, log.generated_length - at));
      gen.Fill(piece.data(), n);
      out_.WriteValue(std::string_view(piece.data(), n));
    }
  }
  out_.EndValue();
}

}  // namespace mc::logwriter
