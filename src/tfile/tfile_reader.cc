/*
 * Parses the index structure of a TFile, starting from its end, and keeps the result in the
 * reader's fields. ReadStructure checks the magic at both ends, reads the tail to find the meta
 * index, loads the list of named blocks there, then fetches and decodes three of those blocks. The
 * steps must run in this order, as the later ones use fields that the earlier ones filled. Block
 * sizes taken from the file are checked against a limit before the blocks are read, and the
 * decoders then work on buffers in memory.
 */
#include "tfile/tfile_reader.h"

#include <cstring>

#include "frame/trace/logger.h"
#include "tfile/inflate.h"
#include "util/format.h"
#include "util/visible.h"

namespace mc::tfile {
namespace {

// The tail holds the meta index offset (8 bytes), two version numbers (2 bytes each) and the magic
// (16 bytes): 8 + 4 + 16 = 28.
constexpr int64_t kTailSize = 28;
constexpr size_t kMagicSize = 16;

// Reports a length that no allocation should be made for, in the words of
// the read that could not be done.
Error badSize(int64_t n) {
  if (n < 0) return Error::Failed(util::Format("invalid length %d", n));
  return Error::Failed(
      util::Format("length %d exceeds the limit of %d bytes", n, kMaxMetaSize));
}

// The first byte is the most significant: 01 02 gives 1 * 256 + 2 = 258. The cast to uint8_t
// matters where char is signed, since a byte such as FF would otherwise widen to all ones and
// overwrite the bytes before it. The result holds at most 8 bytes.
uint64_t bigEndian(const char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

}  // namespace

const char tFileMagic[16] = {'\xD1', '\x11', '\xD3', '\x68', '\x91', '\xB5',
                             '\xD7', '\xB6', '\x39', '\xDF', '\x41', '\x40',
                             '\x92', '\xBA', '\xE1', '\x50'};

// Skips the first two bytes of the key. limit counts from the start of the key, those two
// included, so a limit of 5 gives at most 3 bytes of text. A limit beyond the end of the key is
// allowed, as substr stops there; a key of two bytes or fewer gives an empty text.
std::string KeyTextAfterLength(const std::string& key, size_t limit) {
  if (key.size() <= 2 || limit <= 2) return "";
  return key.substr(2, limit - 2);
}

std::string tailSection::String() const {
  return util::Format(
      "Tail Section:\n  Offset: %d\n  Major Version: %d\n  Minor Version: %d",
      offsetMetaIndex, majorVersion, minorVersion);
}

std::string metaIndex::String() const {
  return util::Format(
      "Meta Index:\n  Name: %s\n  Compression Name: %s\n  Offset: %d\n"
      "  Size: %d\n  Raw: %d",
      name, compressName, offset, size, raw);
}

std::string dataBlockLocationInfo::String() const {
  return util::Format(
      "\n    Data Block Location Info:\n      Offset: %d\n      Size: %d\n"
      "      Raw: %d",
      offset, size, raw);
}

std::string bcFileMetaBlock::String() const {
  return util::Format(
      "BC File Meta Block:\n  Compression Name: %s\n  Data Block Count: %d\n"
      "  Data Location: %v",
      compressName, dataBlockCount, ListText(dataBlockInfo));
}

std::string tFileMetaBlock::String() const {
  return util::Format(
      "TFile Meta Block:\n  Major Version: %d\n  Minor Version: %d\n"
      "  Record Count: %d\n  Comparator: %s",
      majorVersion, minorVersion, recordCount, comparator);
}

std::string tFileIndexEntry::String() const {
  // The key is shown twice: in hex with its first two bytes, and as text without them.
  return util::Format(
      "\n    TFile Index Entry:\n      Entry Length: %d\n"
      "      Block Key Length: %d\n      Block Key Data: % X\n"
      "      Block Key Data As String: %s\n      Record Count: %d",
      entryLength, blockKeyLength, util::Arg::Bytes(blockKey),
      KeyTextAfterLength(blockKey, blockKey.size()), recordCount);
}

std::string tFileIndexMetaBlock::String() const {
  return util::Format(
      "TFile Index Meta Block:\n  Header Length: %d\n"
      "  First Key Header Length: %d\n  First Key Data: % X\n"
      "  First Key Data As String: %s\n  Entries: %v",
      headerLength, firstKeyLengthHeader, util::Arg::Bytes(firstKeyHeader),
      KeyTextAfterLength(firstKeyHeader, firstKeyHeader.size()),
      ListText(entries));
}

TFileReader::TFileReader(ReadSeeker& source, bool trace)
    : source_(source), trace_(trace) {}

// The lists grow by push_back, so without this a second ReadStructure would add its entries to
// those of the first.
void TFileReader::Reset() {
  tail_ = tailSection{};
  metaIndexes_.clear();
  bcFileMB_ = bcFileMetaBlock{};
  tFileMB_ = tFileMetaBlock{};
  tFileIndexMB_ = tFileIndexMetaBlock{};
}

Error TFileReader::ReadStructure() {
  Reset();
  // An error means that the bytes could not be read; false means that they were read and do not
  // match.
  auto valid = isValidMagic();
  if (!valid) return valid.error();
  if (!*valid) return Error::Failed("The file provided is not a valid TFile");
  if (Error e = getBCFVersion()) return e;
  // Each part is traced as soon as its step succeeds, so a failure further on still leaves the
  // earlier parts in the trace.
  if (trace_) frame::Logger().Write(tail_.String());
  if (Error e = getMetaIndexes()) return e;
  if (trace_) {
    for (const metaIndex& m : metaIndexes_) frame::Logger().Write(m.String());
  }
  if (Error e = getMetaBlocks()) return e;
  if (trace_) {
    frame::Logger().Write(bcFileMB_.String());
    frame::Logger().Write(tFileMB_.String());
    frame::Logger().Write(tFileIndexMB_.String());
  }
  return Error();
}

Result<bool> TFileReader::isValidMagic() {
  if (auto p = source_.Seek(0, Whence::kStart); !p) {
    return Error::Failed(
        util::Format("Unable to seek to start of log file: %v", p.error()));
  }
  auto head = ReadExactly(source_, kMagicSize);
  if (!head) {
    return Error::Failed(util::Format(
        "Unable to read first 16 bytes of log file: %v", head.error()));
  }
  // kMagicSize is unsigned, so it is cast before the minus sign; that gives -16 whatever the width
  // of size_t.
  if (auto p = source_.Seek(-static_cast<int64_t>(kMagicSize), Whence::kEnd);
      !p) {
    return Error::Failed(util::Format(
        "Unable to seek to last 16 bytes of log file: %v", p.error()));
  }
  auto last = ReadExactly(source_, kMagicSize);
  if (!last) {
    // The same words as for the head: the trace readers know them.
    return Error::Failed(util::Format(
        "Unable to read first 16 bytes of log file: %v", last.error()));
  }
  // Once both ends are known to be equal, comparing one of them with the constant settles both.
  if (*head != *last) return false;
  return std::memcmp(last->data(), tFileMagic, kMagicSize) == 0;
}

Error TFileReader::getBCFVersion() {
  // A file of 16 to 27 bytes can pass the magic check, but this position would lie before its
  // start, and a FileReadSeeker reports that as an error.
  auto start = source_.Seek(-kTailSize, Whence::kEnd);
  if (!start) {
    return Error::Failed(
        util::Format("Unable to seek to start of log file: %v", start.error()));
  }
  // Seek returns the position from the start of the file, so a file of 1000 bytes gives 972.
  // getMetaIndexes uses it as the end of the meta index.
  tail_.offsetToStartOfTailSection = *start;
  auto offset = ReadExactly(source_, 8);
  if (!offset) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta index offset: %v", offset.error()));
  }
  // An offset with its top bit set becomes negative here; the seek in getMetaIndexes is the first
  // to use it.
  tail_.offsetMetaIndex = static_cast<int64_t>(bigEndian(offset->data(), 8));
  // The version follows the 8-byte offset, which puts it 28 - 8 = 20 bytes before the end.
  if (auto p = source_.Seek(-(kTailSize - 8), Whence::kEnd); !p) {
    return Error::Failed(
        util::Format("Unable to seek to start of log file: %v", p.error()));
  }
  auto version = ReadExactly(source_, 4);
  if (!version) {
    return Error::Failed(
        util::Format("Unable to read TFile version: %v", version.error()));
  }
  tail_.majorVersion = static_cast<uint16_t>(bigEndian(version->data(), 2));
  tail_.minorVersion = static_cast<uint16_t>(bigEndian(version->data() + 2, 2));
  return Error();
}

Error TFileReader::getMetaIndexes() {
  if (auto p = source_.Seek(tail_.offsetMetaIndex, Whence::kStart); !p) {
    return Error::Failed(
        util::Format("Unable to seek to start of meta index: %v", p.error()));
  }
  // The meta index fills the space from its offset to the tail: offset 900 with the tail at 972
  // makes 72 bytes. An offset behind the tail's start makes the size negative, which gets its own
  // message below.
  const int64_t size = tail_.offsetToStartOfTailSection - tail_.offsetMetaIndex;
  Result<std::string> bytes =
      size < 0 ? Error::Failed(util::Format(
                     "meta index offset %d lies beyond the tail section at %d",
                     tail_.offsetMetaIndex, tail_.offsetToStartOfTailSection))
      : size > kMaxMetaSize ? badSize(size)
                            : ReadExactly(source_, size);
  if (!bytes) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta index total size: %v", bytes.error()));
  }
  ByteBuffer in(std::move(*bytes));
  // The count and the entries come from the same buffer, and each read moves its position on, so
  // appendMetaIndex continues where the previous call stopped.
  auto count = readVaribleIntegers(in);
  if (!count) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta block count: %v", count.error()));
  }
  // A count of zero or less leaves the list empty, and getMetaBlocks then reports the first block
  // it misses. A count larger than the data ends in an error from appendMetaIndex once the buffer
  // runs out.
  for (int64_t i = 0; i < *count; ++i) {
    if (Error e = appendMetaIndex(in)) return e;
  }
  return Error();
}

Error TFileReader::appendMetaIndex(ByteBuffer& in) {
  metaIndex m;
  auto name = getString(in);
  if (!name) {
    return Error::Failed(util::Format("Unable to read TFile meta index name: %v",
                                      name.error()));
  }
  m.name = std::move(*name);
  auto compress = getString(in);
  if (!compress) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta index compression type: %v",
        compress.error()));
  }
  m.compressName = std::move(*compress);
  // The loop reads the numbers in the order of these rows, which is their order in the file, so
  // the rows cannot be rearranged. The pointers lead into m, so m may be moved away only after the
  // loop.
  struct Field {
    int64_t* dest;
    const char* format;
  } fields[] = {
      {&m.offset, "Unable to read TFile meta index offset: %v"},
      {&m.size, "Unable to read TFile meta index block size: %v"},
      {&m.raw, "Unable to read TFile meta index raw block size: %v"},
  };
  for (const Field& f : fields) {
    auto v = readVaribleIntegers(in);
    if (!v) return Error::Failed(util::Format(f.format, v.error()));
    *f.dest = *v;
  }
  // The entry is added only when all five fields were read, so the list never holds a partly
  // filled one.
  metaIndexes_.push_back(std::move(m));
  return Error();
}

// Returns the first entry with this name, so a later duplicate is ignored, or null when there is
// none. The pointer leads into metaIndexes_ and is valid only until that list is changed or
// cleared.
const metaIndex* TFileReader::findSpecificMetaIndex(
    const std::string& name) const {
  for (const metaIndex& m : metaIndexes_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

Error TFileReader::getMetaBlocks() {
  const metaIndex* meta = findSpecificMetaIndex("data:TFile.meta");
  const metaIndex* index = findSpecificMetaIndex("data:TFile.index");
  const metaIndex* bcf = findSpecificMetaIndex("data:BCFile.index");
  // When several blocks are missing, the error names the first in this order: without both the
  // TFile index and the BCFile index, it names data:TFile.index.
  const char* missing = !meta    ? "data:TFile.meta"
                        : !index ? "data:TFile.index"
                        : !bcf   ? "data:BCFile.index"
                                 : nullptr;
  if (missing != nullptr) {
    return Error::Failed(util::Format(
        "Could not find expected TFile Meta Block %s", missing));
  }
  // The data index first: the TFile index has one entry per data block.
  auto bcf_bytes = getByteBufferFromMetaIndex(*bcf);
  if (!bcf_bytes) return bcf_bytes.error();
  if (Error e = populateBCFileMetaBlock(*bcf_bytes)) return e;
  auto meta_bytes = getByteBufferFromMetaIndex(*meta);
  if (!meta_bytes) return meta_bytes.error();
  if (Error e = populateTFileMetaBlock(*meta_bytes)) return e;
  auto index_bytes = getByteBufferFromMetaIndex(*index);
  if (!index_bytes) return index_bytes.error();
  return populateTFileIndexMetaBlock(*index_bytes);
}

Result<ByteBuffer> TFileReader::getByteBufferFromMetaIndex(
    const metaIndex& index) {
  if (auto p = source_.Seek(index.offset, Whence::kStart); !p) {
    return Error::Failed(util::Format(
        "Unable to seek to start of meta index %s: %v", index.name, p.error()));
  }
  // size is the length as stored in the file, before any inflating. Checking it first keeps a
  // damaged index from causing a huge allocation.
  Result<std::string> stored = index.size < 0 || index.size > kMaxMetaSize
                                   ? badSize(index.size)
                                   : ReadExactly(source_, index.size);
  if (!stored) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta block total size: %v", stored.error()));
  }
  if (index.compressName == "none") return ByteBuffer(std::move(*stored));
  if (index.compressName != "gz") {
    return Error::Failed(
        util::Format("Unsupported compression type encountered %s",
                     util::VisibleValue(index.compressName)));
  }
  // InflateAll sets this once decompression is under way, which tells a stream that could not be
  // opened from one that broke off later; the two get different messages.
  bool started = false;
  // The stored size says little about the inflated size, so the output has the same limit of its
  // own; a small block could otherwise expand far beyond it.
  auto raw = InflateAll(*stored, kMaxMetaSize, &started);
  if (!raw) {
    return Error::Failed(util::Format(
        started ? "Unable to read compressed data for meta block: %v"
                : "Unable to create a zlib reader for meta block: %v",
        raw.error()));
  }
  return ByteBuffer(std::move(*raw));
}

Error TFileReader::populateBCFileMetaBlock(ByteBuffer& in) {
  auto compress = getString(in);
  if (!compress) {
    return Error::Failed(util::Format(
        "Unable to read TFile BCF compression type: %v", compress.error()));
  }
  bcFileMB_.compressName = std::move(*compress);
  auto count = readVaribleIntegers(in);
  if (!count) {
    return Error::Failed(
        util::Format("Unable to read TFile BCF block count: %v", count.error()));
  }
  // populateTFileIndexMetaBlock takes its number of entries from this field, so it must be set
  // before that runs.
  bcFileMB_.dataBlockCount = *count;
  // Blocks are numbered from 0 in the order of their entries, and the messages use the same
  // number. With a count of zero or less the loop does not run and the list stays empty.
  for (int64_t k = 0; k < *count; ++k) {
    dataBlockLocationInfo info;
    struct Field {
      int64_t* dest;
      const char* format;
    } fields[] = {
        {&info.offset, "Unable to read TFile data block offset for block %d: %v"},
        {&info.size, "Unable to read TFile data block size for block %d: %v"},
        {&info.raw, "Unable to read TFile data block raw size for block %d: %v"},
    };
    for (const Field& f : fields) {
      auto v = readVaribleIntegers(in);
      if (!v) return Error::Failed(util::Format(f.format, k, v.error()));
      *f.dest = *v;
    }
    bcFileMB_.dataBlockInfo.push_back(info);
  }
  return Error();
}

Error TFileReader::populateTFileMetaBlock(ByteBuffer& in) {
  // Unlike the numbers after it, the version has a fixed width of two 2-byte values: 00 01 00 00
  // gives major 1 and minor 0.
  char version[4];
  if (Error e = in.ReadFull(version, sizeof version)) {
    return Error::Failed(util::Format("Unable to read TFile version: %v", e));
  }
  tFileMB_.majorVersion = static_cast<uint16_t>(bigEndian(version, 2));
  tFileMB_.minorVersion = static_cast<uint16_t>(bigEndian(version + 2, 2));
  auto count = readVaribleIntegers(in);
  if (!count) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta block record count %v", count.error()));
  }
  tFileMB_.recordCount = *count;
  auto comparator = getString(in);
  if (!comparator) {
    return Error::Failed(util::Format(
        "Unable to read TFile meta block comparator %v", comparator.error()));
  }
  tFileMB_.comparator = std::move(*comparator);
  return Error();
}

namespace {

// A key of n bytes from the index: the length must be one that the buffer
// can hold, so a hostile length allocates nothing.
Result<std::string> readIndexKey(ByteBuffer& in, int64_t n) {
  // This test must come before the cast below, which would turn -1 into a huge unsigned length.
  if (n < 0) return Error::Failed(util::Format("invalid key length %d", n));
  if (static_cast<uint64_t>(n) > in.Remaining()) {
    // Fails as a short read does.
    return in.ReadFull(nullptr, static_cast<size_t>(n));
  }
  std::string key(static_cast<size_t>(n), '\0');
  if (Error e = in.ReadFull(key.data(), key.size())) return e;
  return key;
}

}  // namespace

Error TFileReader::populateTFileIndexMetaBlock(ByteBuffer& in) {
  tFileIndexMetaBlock& ix = tFileIndexMB_;
  auto header = readVaribleIntegers(in);
  if (!header) {
    return Error::Failed(util::Format(
        "Unable to read TFile index meta block header length %v",
        header.error()));
  }
  ix.headerLength = *header;
  // A header length of 0 ends the index here, with no first key and no entries, even when
  // dataBlockCount is above 0. Code that uses the entries must therefore not assume one for each
  // data block.
  if (ix.headerLength == 0) return Error();
  auto first_length = readVaribleIntegers(in);
  if (!first_length) {
    return Error::Failed(util::Format(
        "Unable to read TFile index first key length %v",
        first_length.error()));
  }
  ix.firstKeyLengthHeader = *first_length;
  auto first = readIndexKey(in, *first_length);
  if (!first) {
    return Error::Failed(util::Format(
        "Unable to read TFile index first key: %v", first.error()));
  }
  ix.firstKeyHeader = std::move(*first);
  // No entry count is read from the index itself; the number of data blocks stands in for it, and
  // entry k belongs to block k. If the bytes run out before the last block, the whole parse fails.
  for (int64_t k = 0; k < bcFileMB_.dataBlockCount; ++k) {
    tFileIndexEntry entry;
    auto length = readVaribleIntegers(in);
    if (!length) {
      return Error::Failed(util::Format(
          "Unable to read TFile index entry length for data block %d: %v", k,
          length.error()));
    }
    // This length is stored but does not move the position: the next entry is read from where this
    // one's record count ends.
    entry.entryLength = *length;
    auto key_length = readVaribleIntegers(in);
    if (!key_length) {
      return Error::Failed(util::Format(
          "Unable to read TFile index last key length for data block %d: %v",
          k, key_length.error()));
    }
    entry.blockKeyLength = *key_length;
    // The key takes exactly the number of bytes just read, so a wrong length would also shift the
    // record count and the entries after it.
    auto key = readIndexKey(in, *key_length);
    if (!key) {
      return Error::Failed(util::Format(
          "Unable to read TFile index last key for data block %d: %v", k,
          key.error()));
    }
    entry.blockKey = std::move(*key);
    auto records = readVaribleIntegers(in);
    if (!records) {
      return Error::Failed(util::Format(
          "Unable to read TFile index record count for data block %d: %v", k,
          records.error()));
    }
    entry.recordCount = *records;
    // As with the meta index, only a complete entry is added, though entries from before a failure
    // stay in the list until the next Reset.
    ix.entries.push_back(std::move(entry));
  }
  return Error();
}

}  // namespace mc::tfile
