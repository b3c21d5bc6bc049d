#ifndef MC_TFILE_TFILE_READER_H_
#define MC_TFILE_TFILE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "tfile/byte_reader.h"
#include "frame/platform/file.h"

namespace mc::tfile {

// The sources the reader reads: a local file or bytes in memory.
using frame::FileReadSeeker;
using frame::MemoryReadSeeker;
using frame::ReadSeeker;
using frame::Whence;


// The records of a TFile's structure. Each String() is the record's textual
// form for the trace.

struct tailSection {
  int64_t offsetMetaIndex = 0;
  int64_t offsetToStartOfTailSection = 0;  // file size - 28
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  std::string String() const;
};

struct metaIndex {
  std::string name;  // e.g. "data:TFile.meta"
  std::string compressName;
  int64_t offset = 0;
  int64_t size = 0;  // stored size
  int64_t raw = 0;   // uncompressed size, not used
  std::string String() const;
};

struct dataBlockLocationInfo {
  int64_t offset = 0;
  int64_t size = 0;  // a hint only: a block is read as a stream
  int64_t raw = 0;   // not used
  std::string String() const;
};

struct bcFileMetaBlock {
  std::string compressName;  // of every data block
  int64_t dataBlockCount = 0;
  std::vector<dataBlockLocationInfo> dataBlockInfo;
  std::string String() const;
};

struct tFileMetaBlock {
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  int64_t recordCount = 0;
  std::string comparator;
  std::string String() const;
};

struct tFileIndexEntry {
  int64_t entryLength = 0;  // not used
  int64_t blockKeyLength = 0;
  std::string blockKey;  // the block's last key
  int64_t recordCount = 0;
  std::string String() const;
};

struct tFileIndexMetaBlock {
  int64_t headerLength = 0;  // 0: the index is empty
  int64_t firstKeyLengthHeader = 0;
  std::string firstKeyHeader;
  std::vector<tFileIndexEntry> entries;  // one per data block
  std::string String() const;
};

// The 16 bytes at both ends of every TFile.
extern const char tFileMagic[16];

// Meta blocks and the meta index are read into memory whole; beyond this
// size a file is taken as hostile rather than allocated for. Real ones are a
// few hundred bytes.
constexpr int64_t kMaxMetaSize = 16 * 1024 * 1024;

// Reads the structure of one TFile: the magic numbers, the tail section, the
// meta index and the three meta blocks that locate the data blocks. One
// object per parse; the source must outlive it and its read position is
// moved freely. Not safe for concurrent use.
class TFileReader {
 public:
  // trace: whether the trace texts are built and written at all.
  TFileReader(ReadSeeker& source, bool trace);

  // Clears the state: numbers 0, texts empty, lists empty.
  void Reset();
  // Resets, then reads and traces the whole structure (every step below).
  Error ReadStructure();

  // The steps, in the order ReadStructure runs them.
  Result<bool> isValidMagic();
  Error getBCFVersion();
  Error getMetaIndexes();
  Error getMetaBlocks();

  const tailSection& tail() const { return tail_; }
  const std::vector<metaIndex>& metaIndexes() const { return metaIndexes_; }
  const bcFileMetaBlock& bcFileMB() const { return bcFileMB_; }
  const tFileMetaBlock& tFileMB() const { return tFileMB_; }
  const tFileIndexMetaBlock& tFileIndexMB() const { return tFileIndexMB_; }

 private:
  Error appendMetaIndex(ByteBuffer& in);
  const metaIndex* findSpecificMetaIndex(const std::string& name) const;
  Result<ByteBuffer> getByteBufferFromMetaIndex(const metaIndex& index);
  Error populateBCFileMetaBlock(ByteBuffer& in);
  Error populateTFileMetaBlock(ByteBuffer& in);
  Error populateTFileIndexMetaBlock(ByteBuffer& in);

  ReadSeeker& source_;
  bool trace_;
  tailSection tail_;
  std::vector<metaIndex> metaIndexes_;
  bcFileMetaBlock bcFileMB_;
  tFileMetaBlock tFileMB_;
  tFileIndexMetaBlock tFileIndexMB_;
};

// Renders a list as the trace shows it: "[", the elements' texts separated
// by one blank, "]".
template <class T>
std::string ListText(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i].String();
  }
  return out + "]";
}

// The bytes of a key after its two-byte Java string length, as the trace
// shows them; empty for a key shorter than that.
std::string KeyTextAfterLength(const std::string& key, size_t limit);

}  // namespace mc::tfile

#endif  // MC_TFILE_TFILE_READER_H_
