/*
 * Builds small log files in the stored format, either through the project's writer or byte by
 * byte, parses them, and checks the records, the extracted temporary files, the trace, the spoken
 * progress lines and the exact error texts. The helpers at the top encode single records and log
 * entries, and the fixture wraps them into a file and runs the parse. Temporary files are counted
 * in a folder private to the test, so a file left behind by a failed parse shows up. The last part
 * parses through a sink instead of files and notes which data blocks were sought, to show that
 * unwanted blocks can be passed over.
 */
#include "tfile/log_extractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "frame/trace/logger.h"
#include "testing/tfile_writer.h"
#include "tfile/tfile.h"

namespace mc::tfile {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using mc::testing::AggregatedLogWriter;
using mc::testing::JavaInt;
using mc::testing::JavaString;
using mc::testing::LogFile;
using mc::testing::TFileWriter;
using mc::testing::VLong;

const std::string kC1 = "container_1700000000000_0007_01_000001";
const std::string kC2 = "container_1700000000000_0007_01_000002";

std::string readFile(const std::string& p) { return testing::ReadWholeFile(p); }

// A record as stored: key length, Java string key, then the value's chunks
// as given (each a signed length and its bytes).
std::string record(const std::string& key,
                   const std::vector<std::pair<int64_t, std::string>>& chunks) {
  // The stored key length counts the Java string's own two length bytes too: "VERSION" has 7
  // characters, so 9 is written before it.
  std::string k = JavaString(key);
  std::string out = VLong(k.size()) + k;
  // A negative length says that another chunk follows, a non-negative one ends the value. The
  // length is written as given and is not checked against the bytes, so a test can announce more
  // than it supplies.
  for (const auto& [length, bytes] : chunks) out += VLong(length) + bytes;
  return out;
}
// The whole value as one final chunk. An empty value becomes a single chunk of length 0, which is
// how a container without logs is made.
std::string record(const std::string& key, const std::string& value) {
  return record(key, {{static_cast<int64_t>(value.size()), value}});
}
// The length is stored as decimal text in a Java string, not as a binary number. For "stdout" and
// "12345" that makes 8 bytes of name, 3 of length and 5 of content, 16 in all; nothing separates
// one entry from the next.
std::string logEntry(const std::string& name, const std::string& content) {
  return JavaString(name) + JavaString(std::to_string(content.size())) + content;
}

// Each test has a private temporary folder (what a parse leaves behind can
// be seen there) and a folder for the files it writes.
class LogExtractorTest : public ::testing::Test {
 protected:
  // traceOn() installs a logger that outlives the test's own pointer to it. A fresh one is put in
  // its place here, so that later trace lines do not land in the old printer.
  void TearDown() override {
    frame::SetLogger(std::make_shared<testing::TracePrinter>());
  }

  // A file written through the writers, as bytes.
  std::string write(const std::function<void(TFileWriter&)>& fill,
                    const std::string& compression = "gz",
                    int64_t min_block_size = 256 * 1024) {
    TFileWriter::Options options;
    options.compression = compression;
    options.min_block_size = min_block_size;
    // The path is the same for each call within a test, so callers get the bytes back and must not
    // rely on the file itself after a second write.
    std::string path = root_ + "/written";
    auto w = TFileWriter::Create(path, options);
    EXPECT_TRUE(w);
    fill(**w);
    // An Error is true when it holds a failure, hence EXPECT_FALSE for success. The file is read
    // back only after it is closed.
    EXPECT_FALSE((*w)->Close());
    return readFile(path);
  }
  // A file of one data block stored as is that holds the given records.
  // (Compressed, so that its stream ends with the block: a block stored as
  // is reads on into whatever follows it.)
  std::string rawBlock(const std::string& bytes, int64_t records) {
    // The record count is given apart from the bytes. A test can thus count a record that is not
    // there, or one that is broken.
    return write([&](TFileWriter& w) { w.AppendRaw(bytes, records); }, "gz");
  }

  Result<std::unique_ptr<TFileContents>> parse(const std::string& file) {
    // The source ends with this call. That is enough, since the result holds values and the paths
    // of temporary files but no reference to the source.
    MemoryReadSeeker source(file);
    return ParseTFileForLogs(ui_, source, env_);
  }
  // The parse result is destroyed before this returns, so a caller that looks at the temporary
  // folder afterwards sees just what the parse failed to remove.
  std::string failure(const std::string& file) {
    auto r = parse(file);
    if (r) return "(no failure)";
    return r.error().Text();
  }
  std::vector<std::string> tempFiles() const { return dir_.Files(); }
  // Must be called before parse(), which hands env_ over; a trace switched on later would miss the
  // parse.
  std::shared_ptr<testing::TracePrinter> traceOn() {
    env_.Set("QUELLON_TRACE", "true");
    auto printer = std::make_shared<testing::TracePrinter>();
    frame::SetLogger(printer);
    return printer;
  }

  // Must stay the first member: root_ and tmp_ are initialised from it, in declaration order.
  testing::TempDirScope dir_;
  const std::string root_ = dir_.root();
  const std::string tmp_ = dir_.tmp();
  frame::MapEnvironment env_;
  testing::RecordingUI ui_;
};

// The Java string's two length bytes sit in the first chunk and its 7 characters are spread over
// the three: "a", "li", "ce12". The VERSION record behind it is read correctly only if the walk
// stops exactly at the end of the last chunk.
TEST_F(LogExtractorTest, ChunkedValuesAreJoined) {
  // Chunks of -3, -2 and 4 bytes: a 9-byte owner value.
  std::string file = rawBlock(
      record("APPLICATION_OWNER", {{-3, std::string("\x00\x07" "a", 3)},
                                   {-2, "li"},
                                   {4, "ce12"}}) +
          record("VERSION", JavaInt(1)),
      2);
  auto r = parse(file);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->Blocks[0].ApplicationOwner, "alice12");
  EXPECT_EQ((*r)->Blocks[0].Version, 1);
}

TEST_F(LogExtractorTest, LargeLogsSpanManyChunksAndBlocks) {
  // 5242897 bytes, an uneven size, so the log's end does not fall on a round buffer boundary.
  const int64_t big = 5 * 1024 * 1024 + 17;
  std::string file = write(
      [&](TFileWriter& w) {
        AggregatedLogWriter a(w);
        a.WriteVersion();
        a.WriteContainer(kC1, {LogFile::Generated("stderr", big, 1),
                               LogFile::Text("stdout", "hello\n")});
        a.WriteOwner("bob");
        a.WriteContainer(kC2, {LogFile::Generated("stderr", 300000, 2)});
      },
      "gz", 64 * 1024);
  auto r = parse(file);
  ASSERT_TRUE(r) << r.error().Text();
  // The first container alone is far over the 64 KiB block minimum, so the later records land in
  // another block. The exact number of blocks is left open.
  ASSERT_GE((*r)->Blocks.size(), 2u);
  std::vector<LogValue> logs;
  for (const auto& b : (*r)->Blocks) logs.insert(logs.end(), b.Logs.begin(), b.Logs.end());
  ASSERT_EQ(logs.size(), 3u);
  // The generator gives the same text for the same seed, so the expected content is made again
  // here rather than kept from the writing.
  auto expect = [](const LogValue& v, int64_t length, uint64_t seed) {
    std::string want(length, '\0');
    testing::LogTextGenerator(seed).Fill(want.data(), want.size());
    // Compared outside the matcher, so a mismatch prints the log's name and not megabytes of text.
    EXPECT_TRUE(readFile(v.LogContentPath) == want) << v.LogFileName;
  };
  expect(logs[0], big, 1);
  EXPECT_EQ(readFile(logs[1].LogContentPath), "hello\n");
  expect(logs[2], 300000, 2);
  EXPECT_EQ(logs[2].Key, kC2);
}

TEST_F(LogExtractorTest, RecordKinds) {
  std::string file = rawBlock(
      record("application_owner", JavaString("carol")) +
          // Only the lower-case word makes a container.
          record("Container_1", "not read at all") +
          record("APPLICATION_ACL",
                 JavaString("VIEW_APP") + JavaString("a") +
                     JavaString("MODIFY_APP") + JavaString("b") +
                     JavaString("VIEW_APP") + JavaString("c")) +
          record(kC1, logEntry("stdout", "12345") + logEntry("dir/x.log", "") +
                          logEntry("stderr", "err")) +
          record(kC2, ""),
      5);
  auto trace = traceOn();
  auto r = parse(file);
  ASSERT_TRUE(r) << r.error().Text();
  const TFileBlock& b = (*r)->Blocks[0];
  EXPECT_EQ(b.ApplicationOwner, "carol");
  // VIEW_APP occurs twice in the value, first with "a" and then with "c": the later one wins.
  EXPECT_EQ(b.AppACL.keyValues,
            (std::map<std::string, std::string>{{"MODIFY_APP", "b"},
                                                {"VIEW_APP", "c"}}));
  ASSERT_EQ(b.Logs.size(), 3u);
  EXPECT_EQ(b.Logs[0].LogFileName, "stdout");
  EXPECT_EQ(b.Logs[0].LogFileLength, "5");
  EXPECT_EQ(readFile(b.Logs[0].LogContentPath), "12345");
  EXPECT_EQ(b.Logs[1].LogFileName, "dir/x.log");
  // The slash in the stored name must not lead into a subfolder. It becomes an underscore in the
  // file name, while LogFileName keeps the name as stored.
  EXPECT_EQ(fs::path(b.Logs[1].LogContentPath).parent_path(), fs::path(tmp_));
  EXPECT_THAT(fs::path(b.Logs[1].LogContentPath).filename().string(),
              ::testing::StartsWith("logfile_dir_x.log"));
  EXPECT_EQ(readFile(b.Logs[2].LogContentPath), "err");
  EXPECT_NE(b.Logs[0].LogContentPath, b.Logs[2].LogContentPath);
  // The empty container is there although it has no log; the key with a
  // capital C is not a container.
  EXPECT_THAT(b.Containers, ElementsAre(kC1, kC2));
  EXPECT_THAT(trace->lines(), ::testing::Contains("Unsupported Key Encountered: Container_1"));
  // The number in these lines is the record's position within its block, from 0 to 4, although the
  // text says "data block". A record counts even when its key is unsupported, as record 1 is.
  EXPECT_THAT(ui_.said(),
              ElementsAre("Processing log data block 0. Please wait...",
                          "Processing log data block 1. Please wait...",
                          "Processing log data block 2. Please wait...",
                          "Processing log data block 3. Please wait...",
                          "Creating log stdout whose expected size is 5. Please wait...",
                          "Creating log dir/x.log whose expected size is 0. Please wait...",
                          "Creating log stderr whose expected size is 3. Please wait...",
                          "Processing log data block 4. Please wait..."));
  // Nothing but the three logs is left.
  EXPECT_EQ(tempFiles().size(), 3u);
}

TEST_F(LogExtractorTest, LogNamesTooLongForAFileNameStillExtract) {
  const std::string name(300, 'n');
  auto r = parse(rawBlock(record(kC1, logEntry(name, "x")), 1));
  ASSERT_TRUE(r) << r.error().Text();
  const LogValue& v = (*r)->Blocks[0].Logs[0];
  EXPECT_EQ(v.LogFileName, name);
  EXPECT_EQ(readFile(v.LogContentPath), "x");
  // The stored name is cut so that the whole file name, with the "logfile_" prefix, comes to 255
  // bytes, the usual limit of a file system. LogFileName keeps its 300 characters.
  EXPECT_EQ(fs::path(v.LogContentPath).filename().string().size(), 255u);
}

TEST_F(LogExtractorTest, EveryDataBlockHasItsOwnRecords) {
  // A block is closed after every record; the second block has no record.
  std::string file = write(
      [&](TFileWriter& w) {
        AggregatedLogWriter a(w);
        a.WriteOwner("ann");
        a.WriteContainer(kC1, {LogFile::Text("stdout", "one")});
        // With a minimum of 1 the container record has already closed its block, so this call adds
        // an empty one. The blocks are then: owner "ann", the container, nothing, owner "ben".
        w.EndBlock();
        a.WriteOwner("ben");
      },
      "gz", 1);
  auto r = parse(file);
  ASSERT_TRUE(r) << r.error().Text();
  const auto& blocks = (*r)->Blocks;
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].ApplicationOwner, "ann");
  EXPECT_EQ(blocks[1].Logs.size(), 1u);
  EXPECT_THAT(blocks[1].Containers, ElementsAre(kC1));
  // An empty block yields default values; nothing carries over from the blocks before it.
  EXPECT_EQ(blocks[2].ApplicationOwner, "");
  EXPECT_TRUE(blocks[2].Logs.empty());
  EXPECT_THAT(blocks[2].Containers, IsEmpty());
  EXPECT_THAT(blocks[0].Containers, IsEmpty());
  EXPECT_EQ(blocks[3].ApplicationOwner, "ben");
  // The record count restarts in every block.
  EXPECT_THAT(ui_.said(),
              ElementsAre("Processing log data block 0. Please wait...",
                          "Processing log data block 0. Please wait...",
                          "Creating log stdout whose expected size is 3. Please wait...",
                          "Processing log data block 0. Please wait..."));
}

TEST_F(LogExtractorTest, FailuresOfRecords) {
  // The 9 bytes of a valid key, for the cases that break off after it.
  const std::string key = JavaString("VERSION");
  // The text of a short read depends on the place. A key or a Java string cut within its body
  // gives "unexpected EOF"; a cut length, chunk, version or log body gives plain "EOF". The
  // oversized key is refused by its length alone, 1048576 against 65536, before its bytes are
  // read: only one byte follows it, yet the error is about the limit.
  struct {
    const char* what;
    std::string block;
    // What the index says the block holds. The walk goes by this count, so a missing record is an
    // error and not the end of the block.
    int64_t records;
    // Compared in full, including the line break that ends the messages about short logs. The
    // number after "data block" is the record's position here as well: the broken second record is
    // reported as 1.
    std::string want;
  } cases[] = {
      {"no record where one is counted", "", 1,
       "Unable to read TFile key length for data block 0: EOF"},
      {"key cut short", VLong(9) + std::string("\x00\x07VER", 5), 1,
       "Unable to read TFile key for data block 0: unexpected EOF"},
      {"negative key length", VLong(-4), 1,
       "Unable to read TFile key for data block 0: invalid key length -4"},
      {"key beyond the format's limit", VLong(1 << 20) + "x", 1,
       "Unable to read TFile key for data block 0: key length 1048576 exceeds "
       "the limit of 65536 bytes"},
      {"key that is no Java string", VLong(3) + std::string("\x00\x05" "a", 3), 1,
       "Unable to interpret key as a Java serialized string: unexpected EOF"},
      {"empty key", VLong(0) + VLong(0), 1,
       "Unable to interpret key as a Java serialized string: EOF"},
      {"value length missing", VLong(key.size()) + key, 1,
       "Unable to read TFile value length for data block 0: EOF"},
      {"chunk cut short", VLong(key.size()) + key + VLong(-4) + "ab", 1,
       "Unable to read TFile chunk encoded value for data block 0: EOF"},
      {"final chunk cut short", VLong(key.size()) + key + VLong(4) + "ab", 1,
       "Unable to read TFile chunk encoded value for data block 0: EOF"},
      {"no chunk after a non-final one", VLong(key.size()) + key + VLong(-1) + "a",
       1, "Unable to read TFile value for data block 0: EOF"},
      {"the most negative chunk length",
       VLong(key.size()) + key + VLong(INT64_MIN) + "abc", 1,
       "Unable to read TFile chunk encoded value for data block 0: EOF"},
      {"second record broken", record("VERSION", JavaInt(1)) + VLong(-1), 2,
       "Unable to read TFile key for data block 1: invalid key length -1"},
      {"version short", record("VERSION", "\x01"), 1,
       "Unable to read version: EOF"},
      {"owner short", record("APPLICATION_OWNER", std::string("\x00\x05" "al", 4)),
       1, "Unable to read application owner: unexpected EOF"},
      {"ACL with an odd number of strings",
       record("APPLICATION_ACL", JavaString("VIEW_APP") + JavaString("a") +
                                     JavaString("MODIFY_APP")),
       1, "Unable to read ACL value: EOF"},
      {"ACL key cut in its length", record("APPLICATION_ACL", std::string(1, '\0')), 1,
       "Unable to read ACL key: EOF"},
      {"log name cut in its length", record(kC1, std::string(1, '\0')), 1,
       "Unable to read log file name: EOF"},
      {"log name cut short", record(kC1, std::string("\x00\x06std", 5)), 1,
       "Unable to read log file name: unexpected EOF"},
      {"log length missing", record(kC1, JavaString("stdout")), 1,
       "Unable to read log file length: EOF"},
      {"log length not a number",
       record(kC1, JavaString("stdout") + JavaString("12a") + "x"), 1,
       "Log file length was not in the expected format: strconv.ParseInt: "
       "parsing \"12a\": invalid syntax"},
      {"log length out of range",
       record(kC1, JavaString("stdout") + JavaString("99999999999999999999")), 1,
       "Log file length was not in the expected format: strconv.ParseInt: "
       "parsing \"99999999999999999999\": value out of range"},
      {"log shorter than announced",
       record(kC1, JavaString("stderr") + JavaString("100") + std::string(60, 'x')),
       1, "Unable to read all log file data. Expected 100 but wrote 60: EOF\n"},
      {"second log of a value broken",
       record(kC1, logEntry("stdout", "ok") + JavaString("stderr") +
                       JavaString("9") + "short"),
       1, "Unable to read all log file data. Expected 9 but wrote 5: EOF\n"},
  };
  for (const auto& c : cases) {
    // In the last case the "stdout" log was already complete on disk when "stderr" failed, so the
    // check below also covers files finished before the error.
    EXPECT_EQ(failure(rawBlock(c.block, c.records)), c.want) << c.what;
    // A failed parse leaves nothing behind, not even the logs it had made.
    EXPECT_THAT(tempFiles(), IsEmpty()) << c.what;
  }
}

TEST_F(LogExtractorTest, FailureInALaterBlockRemovesEarlierLogs) {
  std::string file = write(
      [&](TFileWriter& w) {
        AggregatedLogWriter a(w);
        a.WriteContainer(kC1, {LogFile::Text("stdout", "one")});
        // Needed to split the records: both are far below the default minimum and would otherwise
        // share a block.
        w.EndBlock();
        w.AppendRaw(record(kC2, JavaString("stdout") + JavaString("5") + "ab"), 1);
      },
      "gz");
  EXPECT_EQ(failure(file),
            "Unable to read all log file data. Expected 5 but wrote 2: EOF\n");
  EXPECT_THAT(tempFiles(), IsEmpty());
}

TEST_F(LogExtractorTest, FailuresOfDataBlocks) {
  // Puts a whole file together by hand: magic, eight bytes in place of a data block, three meta
  // blocks, the index of those, and the tail. The structure reads without error, so the failures
  // come from the data blocks.
  auto withBlocks = [&](const std::string& compression,
                        std::vector<int64_t> offsets, bool with_index) {
    std::string file(testing::Magic());
    file += "garbage!";
    std::string data_index =
        testing::TFileString(compression) + VLong(offsets.size());
    // An offset, then two sizes, both 8, the length of "garbage!".
    for (int64_t o : offsets) data_index += VLong(o) + VLong(8) + VLong(8);
    // The leading lengths must match what follows: 3 is one byte for the number 2 plus two key
    // bytes. In the entries below, 4 is the same three bytes plus one for the record count.
    std::string index = with_index ? VLong(3) + VLong(2) + std::string("\x00\x00", 2)
                                   : VLong(0);
    for (size_t i = 0; with_index && i < offsets.size(); ++i) {
      index += VLong(4) + VLong(2) + std::string("\x00\x00", 2) + VLong(1);
    }
    std::string meta = std::string("\x00\x01\x00\x00", 4) + VLong(1) + VLong(0);
    std::vector<testing::MetaEntry> entries;
    for (auto [name, content] : {std::pair{"TFile.meta", meta},
                                 {"TFile.index", index},
                                 {"BCFile.index", data_index}}) {
      // The offset is the file's size at this moment, so the entry has to be made before the
      // content is appended.
      entries.push_back({std::string("data:") + name, "none",
                         static_cast<int64_t>(file.size()),
                         static_cast<int64_t>(content.size()),
                         static_cast<int64_t>(content.size())});
      file += content;
    }
    // Taken after the last meta block and before the meta index is appended: the tail has to point
    // at the start of that index.
    int64_t at = static_cast<int64_t>(file.size());
    return file + testing::EncodeMetaIndex(entries) + testing::EncodeTail(at);
  };
  // Offset 16 is just past the magic, so the reader meets "garbage!" where a zlib header belongs.
  EXPECT_EQ(failure(withBlocks("gz", {16}, true)),
            "Unable to create a zlib reader for data block 0: zlib: invalid header");
  EXPECT_EQ(failure(withBlocks("lzo", {16}, true)),
            "Unsupported compression type encountered lzo");
  EXPECT_EQ(failure(withBlocks("gz", {-7}, true)),
            "Unable to seek to start of data block index 0: seek: Invalid argument");
  // Seeking to 1073741824, far past the end, succeeds. The failure only shows at the first read.
  EXPECT_EQ(failure(withBlocks("gz", {1 << 30}, true)),
            "Unable to create a zlib reader for data block 0: EOF");
  // The number of records comes from the TFile index, so a block listed in the data index alone
  // cannot be walked.
  EXPECT_EQ(failure(withBlocks("none", {16}, false)),
            "The TFile index has no entry for data block 0: it lists 0 of 1 "
            "data blocks");
  // A corrupt zlib stream fails while the value is copied.
  std::string good = write([&](TFileWriter& w) {
    AggregatedLogWriter(w).WriteContainer(kC1, {LogFile::Generated("stderr", 100000, 3)});
  });
  std::string bad = good;
  // 200 bytes into the block, well behind the zlib header, so the block opens and inflating fails
  // later. Which read meets the damage is not fixed, hence the loose match below.
  bad[16 + 200] ^= 0x55;
  EXPECT_THAT(failure(bad), ::testing::AllOf(
                                ::testing::StartsWith("Unable to read TFile "),
                                HasSubstr("for data block 0: zlib: ")));
  // A wrong checksum is found after the last record.
  std::string data = write([&](TFileWriter& w) {
    AggregatedLogWriter(w).WriteContainer(kC1, {LogFile::Text("stdout", "abc")});
  });
  // The structure is read from the intact bytes first, just to learn where block 0 ends.
  MemoryReadSeeker source(data);
  TFileReader structure(source, false);
  ASSERT_FALSE(structure.ReadStructure());
  const auto& info = structure.bcFileMB().dataBlockInfo[0];
  // A zlib stream ends with its checksum, so this changes the checksum and leaves the data intact.
  // The records all read correctly; the error appears only because the walk reads on to the end of
  // the stream.
  data[info.offset + info.size - 1] ^= 1;
  EXPECT_EQ(failure(data),
            "Unable to read the end of data block 0: zlib: incorrect data check");
  EXPECT_THAT(tempFiles(), IsEmpty());
}

TEST_F(LogExtractorTest, PrintTruncated) {
  auto trace = traceOn();
  // An empty source will do, as printTruncated works on the bytes it is given and reads nothing
  // from the file.
  MemoryReadSeeker source("");
  TFileReader structure(source, true);
  LogExtractor x(ui_, source, structure, true);
  x.printTruncated(std::string("\x00\x03" "abc", 5), "Key", true);
  // 0x3C is 60, so the key has 62 bytes. The limit of 50 counts the two length bytes, which leaves
  // 48 letters in the text and 50 bytes in the hex, each followed by dots.
  std::string long_key = std::string("\x00\x3C", 2) + std::string(60, 'z');
  x.printTruncated(long_key, "Key", true);
  // A single byte is shorter than the two skipped for the text, so the text line comes out empty
  // instead of failing.
  x.printTruncated("\x07", "", true);
  x.printTruncated("ab", "Key", false);
  std::string z48(48, 'z');
  std::string hex50 = "00 3C";
  for (int i = 0; i < 48; ++i) hex50 += " 7A";
  EXPECT_THAT(trace->lines(),
              ElementsAre("    Key As Hex: 00 03 61 62 63", "    Key As String: abc", "",
                          "    Key As Hex: " + hex50 + "...",
                          "    Key As String: " + z48 + "...", "",
                          "    07", "    ", "",
                          "    Key As Hex: 61 62", ""));

  // Tracing off: nothing at all.
  LogExtractor quiet(ui_, source, structure, false);
  quiet.printTruncated("abc", "Key", true);
  // Still the 11 lines of the four calls above: 3, 3, 3 and 2.
  EXPECT_EQ(trace->lines().size(), 11u);
}

TEST_F(LogExtractorTest, TextualFormsOfTheResult) {
  // Exactly the length of the preview. The second log has 54 bytes, so its last four are replaced
  // by dots, while "hi" is shown whole.
  std::string fifty(50, 'q');
  std::string file = rawBlock(
      record("VERSION", JavaInt(7)) + record("APPLICATION_OWNER", JavaString("dan")) +
          record("APPLICATION_ACL", JavaString("VIEW_APP") + JavaString("dan")) +
          record(kC1, logEntry("stdout", "hi") + logEntry("stderr", fifty + "tail")),
      4);
  auto trace = traceOn();
  auto r = parse(file);
  ASSERT_TRUE(r) << r.error().Text();
  const auto& logs = (*r)->Blocks[0].Logs;
  std::string want =
      "TFile: [\n  TFileBlock:\n    Version: 7\n    Application Owner: dan\n"
      "    ACL: \n      Key/Values: map[VIEW_APP:dan]\n    Logs: [\n"
      "      Key: " + kC1 + "\n      Log File Name: stdout\n"
      "      LogFileLength: 2\n      Log Content: hi \n"
      "      Key: " + kC1 + "\n      Log File Name: stderr\n"
      "      LogFileLength: 54\n      Log Content: " + fifty + " ...]]";
  EXPECT_EQ(trace->lines().back(), want);
  EXPECT_THAT(trace->lines(), ::testing::Contains("Data Blocks"));
  EXPECT_THAT(trace->lines(), ::testing::Contains("  Data Block 0"));

  // A log file that has gone shows an empty preview and says why.
  fs::remove(logs[0].LogContentPath);
  // String() opens the file when it is called and not during the parse, so the removal shows only
  // now. It has to run before the last trace line is checked.
  EXPECT_THAT(logs[0].String(), HasSubstr("Log Content: "));
  EXPECT_THAT(trace->lines().back(), ::testing::StartsWith("Unable to open file: "));
}

TEST_F(LogExtractorTest, TheResultOwnsItsLogFiles) {
  std::string file = rawBlock(record(kC1, logEntry("a", "1") + logEntry("b", "2")), 1);
  auto r = parse(file);
  ASSERT_TRUE(r);
  ASSERT_EQ(tempFiles().size(), 2u);
  // A moved file is the mover's; the rest go with the result.
  std::string kept = root_ + "/kept";
  // The path in the result is left as it was, so removing that file later fails and is ignored.
  fs::rename((*r)->Blocks[0].Logs[0].LogContentPath, kept);
  TFileContents moved = std::move(**r);
  // Destroys the object that was moved from. It must no longer own the files, or the remaining log
  // would vanish here and not with its new owner.
  r->reset();
  EXPECT_EQ(tempFiles().size(), 1u);
  { TFileContents gone = std::move(moved); }
  EXPECT_THAT(tempFiles(), IsEmpty());
  EXPECT_EQ(readFile(kept), "1");

  auto released = parse(file);
  ASSERT_TRUE(released);
  (*released)->Release();
  released->reset();
  // Both files are from the second parse; those of the first were moved away or removed.
  EXPECT_EQ(tempFiles().size(), 2u);
}

TEST_F(LogExtractorTest, UnwritableTemporaryFolderFailsCleanly) {
  // Changes the process environment and not env_. The test's own files go under root_, so writing
  // the input still works.
  mc::testing::SetEnv("TMPDIR", root_ + "/missing");
  // A value streams out of its block; only a log needs a file.
  std::string file = rawBlock(record(kC1, logEntry("stdout", "ok")), 1);
  // Only the beginning is fixed; the rest holds the path and the system's error text.
  EXPECT_THAT(failure(file),
              ::testing::StartsWith(
                  "Unable to create temporary file for holding a value: open "));
}

}  // namespace
}  // namespace mc::tfile

namespace mc::tfile {
namespace {

// Hands the logs of the wanted containers over.
class CollectingSink : public LogSink {
 public:
  explicit CollectingSink(std::set<std::string> wanted)
      : wanted_(std::move(wanted)) {}
  bool WantsContainer(const std::string& key) override {
    return wanted_.count(key) > 0;
  }
  bool Begin(const std::string& key, const std::string& name,
             int64_t) override {
    // An entry is made even for a log that is then refused, so a refused log shows as a name with
    // nothing behind the colon.
    got_.push_back(key + "/" + name + ":");
    return name != "skipped";
  }
  Error Write(std::string_view bytes) override {
    // Relies on the order of calls: Begin() has added the entry, and the pieces of two logs do not
    // mix.
    got_.back().append(bytes);
    return Error();
  }
  Error End() override { return Error(); }
  const std::vector<std::string>& got() const { return got_; }

 private:
  std::set<std::string> wanted_;
  std::vector<std::string> got_;
};

// Notes where reads were started: a block is read from its start, and an
// inflater reads on past a block's end, so a block never sought is one the
// walk passed over.
class SoughtPlaces : public frame::ReadSeeker {
 public:
  // Keeps a view of the data, which must outlive this object.
  explicit SoughtPlaces(std::string_view data) : in_(data) {}
  Result<size_t> Read(char* buf, size_t n) override { return in_.Read(buf, n); }
  Result<int64_t> Seek(int64_t offset, frame::Whence whence) override {
    auto at = in_.Seek(offset, whence);
    // Notes the resulting absolute position, so a relative seek is recorded correctly too. A
    // failed seek leaves no note.
    if (at) sought_.insert(*at);
    return at;
  }
  bool Sought(int64_t at) const { return sought_.count(at) > 0; }

 private:
  MemoryReadSeeker in_;
  std::set<int64_t> sought_;
};

TEST_F(LogExtractorTest, ASinkGetsTheWantedLogsAndTheIndexSparesTheOthers) {
  const std::string kC3 = "container_1700000000000_0007_01_000003";
  const std::string kC4 = "container_1700000000000_0007_01_000004";
  // Blocks: [version, owner, C1], [C2], [C3, C4].
  TFileWriter::Options options;
  // A minimum of 1 TiB is never reached, so blocks end only where EndBlock() or Close() ends them.
  options.min_block_size = int64_t{1} << 40;
  const std::string path = root_ + "/shaped";
  auto w = TFileWriter::Create(path, options);
  ASSERT_TRUE(w);
  AggregatedLogWriter a(**w);
  a.WriteVersion();
  a.WriteOwner("alice");
  a.WriteContainer(kC1, {LogFile::Text("stderr", "one")});
  (*w)->EndBlock();
  a.WriteContainer(kC2, {LogFile::Text("stderr", "two"),
                         LogFile::Text("skipped", "not this")});
  (*w)->EndBlock();
  a.WriteContainer(kC3, {LogFile::Text("stderr", "three")});
  a.WriteContainer(kC4, {LogFile::Text("stdout", "four")});
  ASSERT_FALSE((*w)->Close());
  const auto blocks = (*w)->blocks();
  ASSERT_EQ(blocks.size(), 3u);
  const std::string file = readFile(path);

  // The index names the last key of a block. C2 is alone in its block, so that block can be
  // skipped unread unless C2 is wanted. C3 comes before C4 and is not named there, so the third
  // block has to be opened to learn its key, even when neither is wanted.
  struct Case {
    std::set<std::string> wanted;
    std::vector<std::string> got;
    // Blocks that are not read at all.
    std::vector<size_t> passed;
  } cases[] = {
      {{}, {}, {1}},
      {{kC1}, {kC1 + "/stderr:one"}, {1}},
      {{kC2}, {kC2 + "/stderr:two", kC2 + "/skipped:"}, {}},
      {{kC3}, {kC3 + "/stderr:three"}, {1}},
      {{kC4}, {kC4 + "/stdout:four"}, {1}},
      {{kC1, kC4}, {kC1 + "/stderr:one", kC4 + "/stdout:four"}, {1}},
  };
  for (const Case& c : cases) {
    // A new source for each case, so that places sought in one do not count in the next.
    SoughtPlaces source(file);
    TFileReader structure(source, false);
    ASSERT_FALSE(structure.ReadStructure());
    CollectingSink sink(c.wanted);
    ExtractOptions extract;
    extract.sink = &sink;
    LogExtractor extractor(ui_, source, structure, false, extract);
    auto r = extractor.processDataBlocks();
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(sink.got(), c.got) << ::testing::PrintToString(c.wanted);
    // Every container is told, read or not, and no log goes to a file.
    std::vector<std::string> containers;
    for (const TFileBlock& b : (*r)->Blocks) {
      containers.insert(containers.end(), b.Containers.begin(),
                        b.Containers.end());
      for (const LogValue& log : b.Logs) EXPECT_EQ(log.LogContentPath, "");
    }
    // C2 is listed even where its block was passed over: its key then comes from the index.
    EXPECT_EQ(containers, (std::vector<std::string>{kC1, kC2, kC3, kC4}));
    for (size_t k : c.passed) {
      EXPECT_FALSE(source.Sought(blocks[k].offset))
          << k << ::testing::PrintToString(c.wanted);
    }
    // The first block is read whatever is wanted, since the version and owner records stand before
    // its container.
    EXPECT_TRUE(source.Sought(blocks[0].offset));
  }
  EXPECT_THAT(tempFiles(), IsEmpty());
}

}  // namespace
}  // namespace mc::tfile
