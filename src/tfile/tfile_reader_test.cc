/*
 * Checks the structure reader mostly on TFiles put together byte by byte in memory, so that a test
 * can damage a single field and compare the full error text. Small helpers encode the contents of
 * the meta blocks, assemble() lays them out behind the leading magic and adds the index and the
 * tail, and parse() runs a fresh reader over the result. The failure tables depend on the order in
 * which the reader takes its steps: what comes ahead of the damaged field has to be valid, or
 * another error would be reported first. A file from the test data is also read with tracing on
 * and its whole trace compared.
 */
#include "tfile/tfile_reader.h"

#include <gtest/gtest.h>

#include "frame/trace/logger.h"
#include "testing/tfile_writer.h"
#include "tfile/log_extractor.h"

namespace mc::tfile {
namespace {

using testing::EncodeMetaIndex;
using testing::EncodeTail;
using testing::Magic;
using testing::MetaEntry;
using testing::TFileString;
using testing::VLong;

// One meta block as a test describes it. assemble() derives the stored bytes, the offset and both
// sizes from it, so a test cannot get them wrong by accident.
struct Meta {
  std::string name;         // without "data:"
  // Another value goes into the meta index as it stands while the content is stored unchanged.
  // That is how a block can claim "lzo" without any LZO data.
  std::string compression;  // "gz" compresses content
  std::string content;      // as decompressed
};

// A TFile assembled by hand: magic, data, the meta blocks, the meta index
// and the tail. fix may change the meta index entries before they are
// written (to point them elsewhere).
std::string assemble(const std::string& data, const std::vector<Meta>& metas,
                     void (*fix)(std::vector<MetaEntry>&) = nullptr) {
  // The magic takes 16 bytes, so what follows it starts at offset 16. This is the 16 that the data
  // indexes and tails below refer to.
  std::string file(Magic());
  file += data;
  std::vector<MetaEntry> entries;
  for (const Meta& m : metas) {
    std::string stored = m.compression == "gz" ? testing::Zlib(m.content) : m.content;
    // The offset is the file's length before the block is added, so the entry has to be made ahead
    // of the append below. With empty data the first block gets offset 16.
    entries.push_back({"data:" + m.name, m.compression,
                       static_cast<int64_t>(file.size()),
                       static_cast<int64_t>(stored.size()),
                       static_cast<int64_t>(m.content.size())});
    file += stored;
  }
  // By now the blocks have their places and the index is not yet encoded. A fix therefore changes
  // what the index claims and leaves the stored bytes alone.
  if (fix) fix(entries);
  // The meta index begins where the last block ends. The tail carries this position, and the
  // reader finds the tail by its fixed distance from the end of the file.
  int64_t at = static_cast<int64_t>(file.size());
  return file + EncodeMetaIndex(entries) + EncodeTail(at);
}

// Version 1.0 as two 16-bit numbers with the high byte first, then the record count and an empty
// comparator. The explicit length 4 is needed because the literal starts with a zero byte, where
// construction from a plain C string would stop.
std::string tfileMeta(int64_t records = 0) {
  return std::string("\x00\x01\x00\x00", 4) + VLong(records) + TFileString("");
}
// Writes the compression name, the number of blocks and three numbers per block: offset, stored
// size and raw size. Both sizes are a dummy 1, since the reader takes the size as a hint and does
// not use the raw size.
std::string dataIndex(const std::string& compression,
                      std::vector<int64_t> offsets) {
  std::string s = TFileString(compression) + VLong(offsets.size());
  for (int64_t o : offsets) s += VLong(o) + VLong(1) + VLong(1);
  return s;
}
// The entry's own length goes in front of it. For the key "k1" and 0 records the body is 1 + 2 + 1
// = 4 bytes, as small numbers take one byte each.
std::string indexEntry(const std::string& key, int64_t records) {
  std::string e = VLong(key.size()) + key + VLong(records);
  return VLong(e.size()) + e;
}
// The header holds the first key with its length in front, and is itself preceded by the header
// length. The key here is two zero bytes, a Java string of length 0, which makes a header of 1 + 2
// = 3 bytes. Entries are appended unchecked, so a test can pass broken ones.
std::string tfileIndex(const std::vector<std::string>& entries) {
  std::string first = VLong(2) + std::string("\x00\x00", 2);
  std::string s = VLong(first.size()) + first;
  for (const auto& e : entries) s += e;
  return s;
}

// A set the reader accepts. Tests pick these blocks by position, and the fix callbacks below alter
// entry 2, so the order must stay. The one offset in BCFile.index matches the one entry in
// TFile.index: the reader expects an index entry for each data block.
std::vector<Meta> goodMetas() {
  return {{"TFile.meta", "none", tfileMeta()},
          {"TFile.index", "gz", tfileIndex({indexEntry("k1", 0)})},
          {"BCFile.index", "gz", dataIndex("gz", {16})}};
}

// Source and reader live for this one call, so cases share no state. The source is declared first
// because the reader keeps a reference to it.
Error parse(const std::string& file) {
  MemoryReadSeeker source(file);
  TFileReader reader(source, false);
  return reader.ReadStructure();
}

TEST(TFileReaderTest, AcceptsAHandMadeFile) {
  std::string file = assemble("", goodMetas());
  MemoryReadSeeker source(file);
  TFileReader reader(source, false);
  // An Error is true when it holds a failure, so ASSERT_FALSE here means that the parse succeeded.
  ASSERT_FALSE(reader.ReadStructure());
  EXPECT_EQ(reader.tail().majorVersion, 1);
  // The tail takes 28 bytes: 8 for the meta index offset, 2 + 2 for the version and 16 for the
  // closing magic.
  EXPECT_EQ(reader.tail().offsetToStartOfTailSection,
            static_cast<int64_t>(file.size()) - 28);
  EXPECT_EQ(reader.metaIndexes().size(), 3u);
  EXPECT_EQ(reader.bcFileMB().dataBlockInfo.size(), 1u);
  EXPECT_EQ(reader.tFileIndexMB().entries[0].blockKey, "k1");
}

TEST(TFileReaderTest, MetaIndexInAnyOrderFirstOfTwoNamesWins) {
  std::vector<Meta> metas = goodMetas();
  // Moves BCFile.index to the front, to show that blocks are found by name and not by position.
  std::swap(metas[0], metas[2]);
  // A second TFile.meta after the first, claiming 99 records.
  metas.push_back({"TFile.meta", "none", tfileMeta(99)});
  // Nothing asks for this block. Its compression is one the reader refuses when it opens a block,
  // so success shows that it was left unread.
  metas.push_back({"Other.block", "lzo", "ignored"});
  std::string file = assemble("", metas);
  MemoryReadSeeker source(file);
  TFileReader reader(source, false);
  ASSERT_FALSE(reader.ReadStructure());
  // The 0 comes from the first TFile.meta; 99 would mean that the later duplicate had replaced it.
  EXPECT_EQ(reader.tFileMB().recordCount, 0);
}

TEST(TFileReaderTest, EmptyIndexHasNoFirstKeyAndNoEntries) {
  // With a header length of 0 the index ends right there, without a first key. The data index
  // lists no blocks either, so no entries are expected.
  std::string file = assemble("", {{"TFile.meta", "none", tfileMeta()},
                                   {"TFile.index", "none", VLong(0)},
                                   {"BCFile.index", "none", dataIndex("gz", {})}});
  MemoryReadSeeker source(file);
  TFileReader reader(source, false);
  ASSERT_FALSE(reader.ReadStructure());
  EXPECT_EQ(reader.tFileIndexMB().headerLength, 0);
  EXPECT_TRUE(reader.tFileIndexMB().entries.empty());
}

TEST(TFileReaderTest, FailuresOfTheContainer) {
  const std::string magic(Magic());
  const std::string other(16, 'x');
  // Swaps one named block in an otherwise good file. The file is laid out anew, so the offsets and
  // sizes in the meta index fit the replacement and the parse fails on the block itself.
  auto withMeta = [](std::string name, Meta replacement) {
    std::vector<Meta> metas = goodMetas();
    for (Meta& m : metas) {
      if (m.name == name) m = replacement;
    }
    return assemble("", metas);
  };
  // In "magic and nothing else" the same 16 bytes serve as both ends, so the magic check passes; a
  // 28-byte tail would then have to start at 16 - 28 = -12, and the seek fails. In "empty meta
  // index" the index and the tail both start at 16, which leaves the index no bytes at all.
  struct {
    const char* what;
    std::string file;
    // The exact text. A closing "EOF" means that nothing was left where a value should start,
    // "unexpected EOF" that a value began and was cut short: compare the empty file with the one
    // of 3 bytes.
    std::string want;
  } cases[] = {
      {"empty file", "", "Unable to read first 16 bytes of log file: EOF"},
      {"short file", "abc",
       "Unable to read first 16 bytes of log file: unexpected EOF"},
      {"magic only at the start", magic + "0123",
       "The file provided is not a valid TFile"},
      {"same ends, not the magic", other + other,
       "The file provided is not a valid TFile"},
      {"magic and nothing else", magic,
       "Unable to seek to start of log file: seek: Invalid argument"},
      {"meta index beyond the tail", magic + EncodeTail(999),
       "Unable to read TFile meta index total size: meta index offset 999 "
       "lies beyond the tail section at 16"},
      {"negative meta index offset", magic + EncodeTail(-5),
       "Unable to seek to start of meta index: seek: Invalid argument"},
      {"empty meta index", magic + EncodeTail(16),
       "Unable to read TFile meta block count: EOF"},
      {"meta index entry cut short",
       magic + VLong(1) + TFileString("data:TFile.meta") + EncodeTail(16),
       "Unable to read TFile meta index compression type: EOF"},
      {"meta index name longer than the index",
       magic + VLong(1) + VLong(100) + "data" + EncodeTail(16),
       "Unable to read TFile meta index name: unexpected EOF"},
      {"meta index raw size missing",
       magic + VLong(1) + TFileString("a") + TFileString("gz") + VLong(1) +
           VLong(1) + EncodeTail(16),
       "Unable to read TFile meta index raw block size: EOF"},
      {"no TFile.meta", assemble("", {goodMetas()[1], goodMetas()[2]}),
       "Could not find expected TFile Meta Block data:TFile.meta"},
      {"no TFile.index", assemble("", {goodMetas()[0], goodMetas()[2]}),
       "Could not find expected TFile Meta Block data:TFile.index"},
      {"no BCFile.index", assemble("", {goodMetas()[0], goodMetas()[1]}),
       "Could not find expected TFile Meta Block data:BCFile.index"},
      {"LZO meta block", withMeta("TFile.index", {"TFile.index", "lzo", "x"}),
       "Unsupported compression type encountered lzo"},
      {"empty data index", withMeta("BCFile.index", {"BCFile.index", "none", ""}),
       "Unable to read TFile BCF compression type: EOF"},
      {"data block offset missing",
       withMeta("BCFile.index",
                {"BCFile.index", "none", TFileString("gz") + VLong(2) + VLong(16) +
                                             VLong(1) + VLong(1)}),
       "Unable to read TFile data block offset for block 1: EOF"},
      {"raw size missing",
       withMeta("BCFile.index", {"BCFile.index", "gz",
                                 TFileString("gz") + VLong(1) + VLong(16) + VLong(1)}),
       "Unable to read TFile data block raw size for block 0: EOF"},
      {"TFile.meta cut in its version",
       withMeta("TFile.meta", {"TFile.meta", "none", std::string("\x00\x01", 2)}),
       "Unable to read TFile version: unexpected EOF"},
      {"TFile.meta without comparator",
       withMeta("TFile.meta",
                {"TFile.meta", "none", std::string("\x00\x01\x00\x00", 4) + VLong(3)}),
       "Unable to read TFile meta block comparator EOF"},
      {"TFile.meta without record count",
       withMeta("TFile.meta",
                {"TFile.meta", "none", std::string("\x00\x01\x00\x00", 4)}),
       "Unable to read TFile meta block record count EOF"},
      {"index without header length", withMeta("TFile.index", {"TFile.index", "none", ""}),
       "Unable to read TFile index meta block header length EOF"},
      {"index without first key length",
       withMeta("TFile.index", {"TFile.index", "none", VLong(4)}),
       "Unable to read TFile index first key length EOF"},
      {"negative first key length",
       withMeta("TFile.index", {"TFile.index", "none", VLong(4) + VLong(-2)}),
       "Unable to read TFile index first key: invalid key length -2"},
      {"index entry missing for the second block",
       assemble("", {goodMetas()[0], goodMetas()[1],
                     {"BCFile.index", "gz", dataIndex("gz", {16, 16})}}),
       "Unable to read TFile index entry length for data block 1: EOF"},
      {"index last key cut short",
       withMeta("TFile.index",
                {"TFile.index", "none",
                 tfileIndex({VLong(9) + VLong(8) + "abc"})}),
       "Unable to read TFile index last key for data block 0: unexpected EOF"},
      {"index record count missing",
       withMeta("TFile.index",
                {"TFile.index", "none", tfileIndex({VLong(9) + VLong(1) + "a"})}),
       "Unable to read TFile index record count for data block 0: EOF"},
  };
  for (const auto& c : cases) {
    Error e = parse(c.file);
    // EXPECT rather than ASSERT, so that the remaining rows still run after a mismatch; what tells
    // which row failed.
    EXPECT_EQ(e.Text(), c.want) << c.what;
  }
}

TEST(TFileReaderTest, FailuresOfMetaBlockReads) {
  // Gives stored bytes to BCFile.index alone. The other two entries exist by name with size 0, so
  // the expected errors appear only because BCFile.index is read before the empty blocks are
  // parsed.
  auto gzBroken = [](std::string stored) {
    std::string file(Magic());
    std::vector<MetaEntry> entries = {
        {"data:TFile.meta", "none", 16, 0, 0},
        {"data:TFile.index", "none", 16, 0, 0},
        {"data:BCFile.index", "gz", 16, static_cast<int64_t>(stored.size()), 0}};
    file += stored;
    int64_t at = static_cast<int64_t>(file.size());
    return file + EncodeMetaIndex(entries) + EncodeTail(at);
  };
  // A zlib stream ends in a 4-byte checksum. Cutting 3 bytes or flipping the lowest bit of the
  // last one therefore leaves the compressed data whole and spoils just the checksum.
  std::string zlib = testing::Zlib(dataIndex("gz", {16}));
  struct {
    const char* what;
    std::string file;
    std::string want;
  } cases[] = {
      {"not a zlib stream", gzBroken("hello"),
       "Unable to create a zlib reader for meta block: zlib: invalid header"},
      {"zlib stream cut short", gzBroken(zlib.substr(0, zlib.size() - 3)),
       "Unable to read compressed data for meta block: unexpected EOF"},
      {"zlib checksum wrong",
       gzBroken(zlib.substr(0, zlib.size() - 1) +
                static_cast<char>(zlib.back() ^ 1)),
       "Unable to read compressed data for meta block: zlib: incorrect data "
       "check"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.file).Text(), c.want) << c.what;
  }

  // Entries that point outside the file.
  std::string beyond = assemble("", goodMetas(), [](std::vector<MetaEntry>& e) {
    // 1 MiB is under kMaxMetaSize, so the size is accepted and the read then runs past the end of
    // the file.
    e[2].size = 1 << 20;
  });
  EXPECT_EQ(parse(beyond).Text(),
            "Unable to read TFile meta block total size: unexpected EOF");
  std::string negative = assemble("", goodMetas(), [](std::vector<MetaEntry>& e) {
    // Here the seek fails before anything is read, which is why the message names the block.
    e[2].offset = -1;
  });
  EXPECT_EQ(parse(negative).Text(),
            "Unable to seek to start of meta index data:BCFile.index: seek: "
            "Invalid argument");
  std::string huge = assemble("", goodMetas(), [](std::vector<MetaEntry>& e) {
    // Above kMaxMetaSize, so the size is refused outright instead of being allocated for.
    e[2].size = INT64_MAX;
  });
  EXPECT_EQ(parse(huge).Text(),
            "Unable to read TFile meta block total size: length "
            "9223372036854775807 exceeds the limit of 16777216 bytes");
}

TEST(TFileReaderTest, TracesTheStructureOfARealFile) {
  auto file = FileReadSeeker::Open(
      MC_SOURCE_DIR
      "/testdata/aggregated-logs/small-gz/worker1.example.com_45454");
  ASSERT_TRUE(file);
  auto printer = std::make_shared<testing::TracePrinter>();
  // Has to be in place before the reader runs, since the trace is collected by this printer.
  frame::SetLogger(printer);
  TFileReader reader(**file, true);
  Error e = reader.ReadStructure();
  // Replaces the printer before the result is asserted: a failing ASSERT leaves the test at once,
  // and the old printer would stay installed.
  frame::SetLogger(std::make_shared<testing::TracePrinter>());
  ASSERT_FALSE(e);
  // The numbers fit together: the data block ends at 16 + 3093 = 3109, and the meta blocks follow
  // at 3109 + 6 = 3115, 3115 + 48 = 3163 and 3163 + 18 = 3181, the offset in the tail. The last
  // key starts with 00 26, a length of 38, so it takes 2 + 38 = 40 bytes, and its entry 1 + 40 + 1
  // = 42.
  EXPECT_EQ(printer->text(),
            "Tail Section:\n  Offset: 3181\n  Major Version: 1\n"
            "  Minor Version: 0\n"
            "Meta Index:\n  Name: data:BCFile.index\n  Compression Name: gz\n"
            "  Offset: 3163\n  Size: 18\n  Raw: 10\n"
            "Meta Index:\n  Name: data:TFile.index\n  Compression Name: gz\n"
            "  Offset: 3115\n  Size: 48\n  Raw: 54\n"
            "Meta Index:\n  Name: data:TFile.meta\n  Compression Name: none\n"
            "  Offset: 3109\n  Size: 6\n  Raw: 6\n"
            "BC File Meta Block:\n  Compression Name: gz\n"
            "  Data Block Count: 1\n  Data Location: [\n"
            "    Data Block Location Info:\n      Offset: 16\n"
            "      Size: 3093\n      Raw: 9101]\n"
            "TFile Meta Block:\n  Major Version: 1\n  Minor Version: 0\n"
            "  Record Count: 5\n  Comparator: \n"
            "TFile Index Meta Block:\n  Header Length: 10\n"
            "  First Key Header Length: 9\n"
            "  First Key Data: 00 07 56 45 52 53 49 4F 4E\n"
            "  First Key Data As String: VERSION\n  Entries: [\n"
            "    TFile Index Entry:\n      Entry Length: 42\n"
            "      Block Key Length: 40\n      Block Key Data: 00 26 63 6F 6E "
            "74 61 69 6E 65 72 5F 31 37 30 30 30 30 30 30 30 30 30 30 30 5F 30 "
            "30 30 37 5F 30 31 5F 30 30 30 30 30 32\n"
            "      Block Key Data As String: "
            "container_1700000000000_0007_01_000002\n"
            "      Record Count: 5]\n");
}

TEST(TFileReaderTest, KeysShorterThanTheirLengthShowNoText) {
  // The record is filled by hand, without a file. Key and key length are separate fields, so both
  // must be set. One byte cannot hold the two-byte length, so the hex line shows it and the text
  // line stays empty.
  tFileIndexEntry e;
  e.blockKey = "\x01";
  e.blockKeyLength = 1;
  EXPECT_NE(e.String().find("Block Key Data: 01\n      Block Key Data As String: \n"),
            std::string::npos);
}

}  // namespace
}  // namespace mc::tfile
