/*
 * Turns the data blocks of a TFile into TFileContents, without holding a whole log in memory.
 * processDataBlocks goes down through processDataBlock and processRecord to processValue, which
 * fills the block's fields or passes container records on to processLogs. The readers are stacked
 * the same way: the source, an inflater for gz, a buffer for the block, a ValueStream that joins
 * one value's chunks, and a buffer for that value. Records share the block's buffer, so a value
 * must be consumed to its end before the next key is read. With a sink, logs stream to it and no
 * log files are made.
 */
#include "tfile/log_extractor.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "frame/platform/notes.h"
#include "frame/platform/progress.h"
#include "frame/trace/logger.h"
#include "frame/platform/inflate.h"
#include "frame/platform/temp_file.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::tfile {
namespace {

// Large enough that a data block's stream costs few system calls.
constexpr size_t kBlockBufferSize = 256 * 1024;
constexpr size_t kValueBufferSize = 64 * 1024;
constexpr size_t kPreviewSize = 50;

// Parses a signed 64-bit decimal number as the log writer's readers do: an
// optional sign, then digits only.
Result<int64_t> parseLength(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  // from_chars takes no sign for an unsigned type, so "+-5" fails here as a syntax error. On
  // overflow it still moves past the digits, which lets a number that is too large be told from
  // bad text.
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  bool syntax_ok = !digits.empty() && end == digits.data() + digits.size() &&
                   ec != std::errc::invalid_argument;
  if (!syntax_ok) {
    return Error::Failed(util::Format(
        "strconv.ParseInt: parsing %s: invalid syntax", util::Quote(text)));
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, while the same number
  // without its sign is out of range.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec == std::errc::result_out_of_range || magnitude > limit) {
    return Error::Failed(util::Format(
        "strconv.ParseInt: parsing %s: value out of range", util::Quote(text)));
  }
  // Subtracting in unsigned arithmetic avoids overflow at 2^63; 5 becomes 2^64 - 5, which converts
  // to -5.
  return negative ? static_cast<int64_t>(0 - magnitude)
                  : static_cast<int64_t>(magnitude);
}

// A chunk length as a byte count; the most negative length has no positive
// counterpart in 64 bits.
uint64_t magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

std::string ApplicationACL::String() const {
  std::string map = "map[";
  bool first = true;
  for (const auto& [k, v] : keyValues) {
    if (!first) map += ' ';
    first = false;
    map += k + ":" + v;
  }
  map += "]";
  return util::Format("\n      Key/Values: %v", map);
}

// The preview is read back from the log's file at each call. A file that cannot be opened or read
// is reported in the trace log and gives a shorter or empty preview, not a failure.
std::string LogValue::String() const {
  std::string preview;
  auto file = FileReadSeeker::Open(LogContentPath);
  if (!file) {
    frame::Logger().Printf("Unable to open file: %v\n", file.error());
  } else {
    char buf[kPreviewSize];
    size_t got = 0;
    while (got < kPreviewSize) {
      auto n = (*file)->Read(buf + got, kPreviewSize - got);
      if (!n) {
        frame::Logger().Printf("Unable to read: %v\n", n.error());
        break;
      }
      if (*n == 0) break;
      got += *n;
    }
    preview.assign(buf, got);
    if (got == kPreviewSize) preview = util::Format("%s ...", preview);
  }
  return util::Format(
      "\n      Key: %s\n      Log File Name: %s\n      LogFileLength: %s\n"
      "      Log Content: %s",
      Key, LogFileName, LogFileLength, preview);
}

std::string TFileBlock::String() const {
  return util::Format(
      "\n  TFileBlock:\n    Version: %d\n    Application Owner: %v\n"
      "    ACL: %v\n    Logs: %v",
      Version, ApplicationOwner, AppACL.String(), ListText(Logs));
}

TFileContents::TFileContents(TFileContents&& other) noexcept
    : Blocks(std::move(other.Blocks)), owns_files_(other.owns_files_) {
  // other still has its owns_files_ flag, so its list must be empty or its destructor would delete
  // the files that now belong here.
  other.Blocks.clear();
}

TFileContents& TFileContents::operator=(TFileContents&& other) noexcept {
  if (this != &other) {
    // The files owned so far must go before the list is overwritten, since the list is what holds
    // their paths.
    if (owns_files_) RemoveLogFiles();
    Blocks = std::move(other.Blocks);
    other.Blocks.clear();
    owns_files_ = other.owns_files_;
  }
  return *this;
}

TFileContents::~TFileContents() {
  if (owns_files_) RemoveLogFiles();
}

void TFileContents::RemoveLogFiles() {
  for (const TFileBlock& block : Blocks) {
    for (const LogValue& log : block.Logs) {
      if (!log.LogContentPath.empty()) frame::RemoveFile(log.LogContentPath);
    }
  }
}

std::string TFileContents::String() const {
  return util::Format("TFile: %v", ListText(Blocks));
}

Result<std::optional<frame::TempFile>> TempFolderDestination::Open(
    const std::string&, const std::string& name) {
  // The log's name comes from the input, so separators and control characters are replaced to keep
  // the result one plain file name.
  auto file = frame::TempFile::Create(
      "logfile_" +
      util::ReplaceControls(frame::ReplacePathSeparators(name), '_'));
  if (!file) return file.error();
  return std::optional<frame::TempFile>(std::move(*file));
}

LogExtractor::LogExtractor(frame::Notes& ui, ReadSeeker& source,
                           const TFileReader& structure, bool trace,
                           ExtractOptions options)
    : ui_(ui),
      source_(source),
      structure_(structure),
      trace_(trace),
      options_(std::move(options)) {}

std::unique_ptr<frame::Progress> LogExtractor::newProgress(
    int64_t total) const {
  return options_.progress ? options_.progress(total)
                           : std::make_unique<frame::SilentProgress>();
}

// Traces the first 50 bytes as hex and, if asked, as text without the first two: a key of 00 07
// and then VERSION shows nine bytes of hex and the text VERSION.
void LogExtractor::printTruncated(std::string_view bytes,
                                  std::string_view label, bool withString) {
  if (!trace_) return;
  std::string hex_label, string_label;
  if (!label.empty()) {
    hex_label = util::Format("%s As Hex: ", label);
    string_label = util::Format("%s As String: ", label);
  }
  const bool truncated = bytes.size() >= kPreviewSize;
  std::string_view shown = bytes.substr(0, kPreviewSize);
  // The first two bytes are the Java string length of a key.
  std::string_view text = shown.size() > 2 ? shown.substr(2) : "";
  frame::Printer& log = frame::Logger();
  log.Printf(truncated ? "    %s% X..." : "    %s% X", hex_label,
             util::Arg::Bytes(shown));
  if (withString) {
    log.Printf(truncated ? "    %s%s..." : "    %s%s", string_label, text);
  }
  log.Write("");
}

Result<std::unique_ptr<TFileContents>> LogExtractor::processDataBlocks() {
  // The contents own every log file from its creation on, so a failure
  // part-way removes them all when the contents are dropped.
  auto contents = std::make_unique<TFileContents>();
  if (trace_) frame::Logger().Write("Data Blocks");
  const bcFileMetaBlock& bcf = structure_.bcFileMB();
  for (int64_t d = 0; d < static_cast<int64_t>(bcf.dataBlockInfo.size()); ++d) {
    // The block is added before it is parsed, so that log files written before a failure are
    // already listed in the contents and get removed with them.
    contents->Blocks.emplace_back();
    if (Error e = processDataBlock(d, contents->Blocks.back())) return e;
  }
  return contents;
}

// Needs a sink. A key without "container" counts as unwanted too, and the sink is not asked about
// it, so a block whose last key is VERSION also has that last record left unread.
bool LogExtractor::sinkWants(const std::string& key) const {
  return key.find("container") != std::string::npos &&
         options_.sink->WantsContainer(key);
}

Error LogExtractor::processDataBlock(int64_t d, TFileBlock& block) {
  if (trace_) frame::Logger().Printf("  Data Block %d", d);
  const auto& entries = structure_.tFileIndexMB().entries;
  if (d >= static_cast<int64_t>(entries.size())) {
    return Error::Failed(util::Format(
        "The TFile index has no entry for data block %d: it lists %d of %d "
        "data blocks",
        d, entries.size(), structure_.bcFileMB().dataBlockCount));
  }
  const int64_t records = entries[d].recordCount;
  // The index holds each block's last key: a block whose last record is
  // not wanted is read only up to it, and one of a single such record not
  // at all. A key the index cannot give leaves the block to be read.
  std::optional<std::string> last_key;
  bool last_unwanted = false;
  if (options_.sink != nullptr) {
    ByteBuffer key_reader(entries[d].blockKey);
    if (auto key = readJavaString(key_reader); key && key_reader.AtEnd()) {
      last_key = std::move(*key);
      last_unwanted = !sinkWants(*last_key);
    }
  }
  // Called only when last_unwanted is set, which implies that last_key holds a value. The
  // container is still listed though its logs are not read.
  auto passLast = [&] {
    if (last_key->find("container") != std::string::npos) {
      block.Containers.push_back(*last_key);
    }
  };
  if (records == 1 && last_unwanted) {
    passLast();
    return Error();
  }
  const dataBlockLocationInfo& info = structure_.bcFileMB().dataBlockInfo[d];
  // Seeking for each block makes it independent of where the one before stopped, since buffers
  // read ahead and the early returns leave records unread.
  if (auto p = source_.Seek(info.offset, Whence::kStart); !p) {
    return Error::Failed(util::Format(
        "Unable to seek to start of data block index %d: %v", d, p.error()));
  }
  const std::string& compression = structure_.bcFileMB().compressName;
  std::unique_ptr<frame::InflateReader> zlib;
  frame::Reader* stream = &source_;
  if (compression == "gz") {
    auto z = frame::InflateReader::New(source_, frame::Framing::kZlib);
    if (!z) {
      return Error::Failed(util::Format(
          "Unable to create a zlib reader for data block %d: %v", d, z.error()));
    }
    zlib = std::move(*z);
    stream = zlib.get();
  } else if (compression != "none") {
    return Error::Failed(
        util::Format("Unsupported compression type encountered %s",
                     util::VisibleValue(compression)));
  }
  BufferedReader in(*stream, kBlockBufferSize);
  for (int64_t r = 0; r < records; ++r) {
    if (last_unwanted && r == records - 1) {
      passLast();
      return Error();
    }
    // stop tells processRecord that only the unwanted last record follows. With 3 records, r = 1
    // passes true: if that record is unwanted too, stop stays true and the block ends there;
    // otherwise processRecord clears it, and the check above ends the loop at r = 2.
    bool stop = last_unwanted && r == records - 2;
    if (Error e = processRecord(r, in, block, &stop)) return e;
    if (stop) {
      passLast();
      return Error();
    }
  }
  // A zlib stream's checksum comes at its end: reading on to it is what
  // tells a corrupt block from a good one once all its records decoded.
  if (zlib) {
    if (Error e = in.SkipToEnd()) {
      return Error::Failed(util::Format(
          "Unable to read the end of data block %d: %v", d, e));
    }
  }
  return Error();
}

namespace {

// The value of one record, read straight from its data block: the chunks
// one after the other, up to the end of the last. A failure of the block
// stream is kept with its final text, since it decides the parse's failure
// whatever the value's reader made of the bytes before it.
class ValueStream : public frame::Reader {
 public:
  ValueStream(BufferedReader& in, int64_t first_length, int64_t r)
      : in_(in), r_(r) {
    next(first_length);
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (failure_) return failure_;
    if (n == 0) return size_t{0};
    // Runs on to the next chunk when one is used up. A chunk of length 0 is a last one, so it ends
    // the value without giving any bytes.
    while (left_ == 0) {
      if (last_) return size_t{0};
      if (!readLength()) return failure_;
    }
    // Capped at left_, since what comes after the chunk is the next length or the next record.
    auto got =
        in_.ReadSome(buf, static_cast<size_t>(std::min<uint64_t>(n, left_)));
    if (!got) {
      failure_ = chunkFailure(got.error());
      return failure_;
    }
    left_ -= *got;
    return *got;
  }

  // Reads past whatever the value's reader left, so that the next record
  // starts where it should; the stream's failure, if any.
  Error Drain() {
    frame::SilentProgress none;
    while (!failure_) {
      if (left_ == 0) {
        if (last_ || !readLength()) break;
        continue;
      }
      auto skipped = in_.SkipN(left_, none);
      left_ -= static_cast<uint64_t>(skipped.count);
      if (skipped.error) failure_ = chunkFailure(skipped.error);
    }
    return failure_;
  }

 private:
  struct Discard : frame::Writer {
    Error Write(std::string_view) override { return Error(); }
  };

  bool readLength() {
    auto length = readVaribleIntegers(in_);
    if (!length) {
      failure_ = Error::Failed(util::Format(
          "Unable to read TFile value for data block %d: %v", r_,
          length.error()));
      return false;
    }
    next(*length);
    return true;
  }
  // A negative length means that more chunks follow, and its absolute value is the size. Lengths
  // -5 and 3 make a value of 8 bytes: left_ is 5 with last_ false, then 3 with last_ true.
  void next(int64_t length) {
    left_ = magnitude(length);
    last_ = length >= 0;
  }
  Error chunkFailure(const Error& cause) const {
    return Error::Failed(util::Format(
        "Unable to read TFile chunk encoded value for data block %d: %v", r_,
        cause));
  }

  BufferedReader& in_;
  int64_t r_;
  uint64_t left_ = 0;
  bool last_ = false;
  Error failure_;
  Discard discard_;
};

}  // namespace

// Reads one record: key length, key, then the chunked value. r is the record's index within its
// block, and it is the number the messages print. On entry *stop says that only the unwanted last
// record follows; after a success it is still true only if this record's value was left unread.
Error LogExtractor::processRecord(int64_t r, BufferedReader& in,
                                  TFileBlock& block, bool* stop) {
  auto key_length = readVaribleIntegers(in);
  if (!key_length) {
    return Error::Failed(util::Format(
        "Unable to read TFile key length for data block %d: %v", r,
        key_length.error()));
  }
  // Checked before the allocation below, so a corrupt length cannot ask for a huge or negative
  // size.
  if (*key_length < 0 || *key_length > kMaxKeyLength) {
    return Error::Failed(util::Format(
        "Unable to read TFile key for data block %d: %v", r,
        *key_length < 0
            ? util::Format("invalid key length %d", *key_length)
            : util::Format("key length %d exceeds the limit of %d bytes",
                           *key_length, kMaxKeyLength)));
  }
  std::string key_bytes(static_cast<size_t>(*key_length), '\0');
  if (Error e = in.ReadFull(key_bytes.data(), key_bytes.size())) {
    return Error::Failed(util::Format(
        "Unable to read TFile key for data block %d: %v", r, e));
  }
  printTruncated(key_bytes, "Key", true);
  ByteBuffer key_reader(key_bytes);
  auto key = readJavaString(key_reader);
  if (!key) {
    return Error::Failed(util::Format(
        "Unable to interpret key as a Java serialized string: %v", key.error()));
  }
  ui_.SayText(util::Format("Processing log data block %d. Please wait...", r));
  // Records without "container" in the key are still interpreted here when a sink is set;
  // sinkWants alone would not tell them apart from containers the sink declined.
  const bool passed = options_.sink != nullptr &&
                      key->find("container") != std::string::npos &&
                      !sinkWants(*key);
  if (passed) {
    block.Containers.push_back(*key);
    // When only the block's last record, which the index names and which
    // is not wanted either, is left, the value need not be read past.
    if (*stop) return Error();
  }
  *stop = false;

  auto length = readVaribleIntegers(in);
  if (!length) {
    return Error::Failed(util::Format(
        "Unable to read TFile value length for data block %d: %v", r,
        length.error()));
  }
  // The value is interpreted as it streams out of the block, so each log
  // is written once, straight into its own file.
  ValueStream stream(in, *length, r);
  // The value's bytes still have to be consumed, or the next key would be read from the middle of
  // this value.
  if (passed) return stream.Drain();
  BufferedReader value(stream, kValueBufferSize);
  Error interpreted = processValue(*key, value, block);
  // Drained even when the value was not understood. A broken block stream may be the cause behind
  // such a failure, so its error goes first.
  if (Error broken = stream.Drain()) return broken;
  return interpreted;
}

Error LogExtractor::processValue(const std::string& key, BufferedReader& value,
                                 TFileBlock& block) {
  if (util::EqualFold(key, "APPLICATION_OWNER")) {
    auto owner = readJavaString(value);
    if (!owner) {
      return Error::Failed(util::Format("Unable to read application owner: %v",
                                        owner.error()));
    }
    block.ApplicationOwner = std::move(*owner);
    return Error();
  }
  if (util::EqualFold(key, "APPLICATION_ACL")) {
    ApplicationACL acl;
    // Pairs of strings up to the end of the value; a type that comes twice keeps its later list.
    // The block gets the ACL only once the whole value has decoded.
    while (!value.AtEnd()) {
      auto type = readJavaString(value);
      if (!type) {
        return Error::Failed(
            util::Format("Unable to read ACL key: %v", type.error()));
      }
      auto list = readJavaString(value);
      if (!list) {
        return Error::Failed(
            util::Format("Unable to read ACL value: %v", list.error()));
      }
      acl.keyValues[std::move(*type)] = std::move(*list);
    }
    block.AppACL = std::move(acl);
    return Error();
  }
  if (util::EqualFold(key, "VERSION")) {
    auto version = readJavaInt(value);
    if (!version) {
      return Error::Failed(
          util::Format("Unable to read version: %v", version.error()));
    }
    block.Version = *version;
    return Error();
  }
  // Tried after the fixed names and, unlike them, case-sensitive. The container is listed before
  // its logs are parsed, so it is there even when it has none.
  if (key.find("container") != std::string::npos) {
    block.Containers.push_back(key);
    return processLogs(key, value, block);
  }
  if (trace_) frame::Logger().Write("Unsupported Key Encountered: " + key);
  return Error();
}

// The value is a run of logs, each a name, its length as decimal text, and that many bytes. A log
// "stderr" of length "5" takes five bytes, and the next name starts right after them, which is why
// content nobody wants is skipped and not left in place.
Error LogExtractor::processLogs(const std::string& key, BufferedReader& value,
                                TFileBlock& block) {
  while (!value.AtEnd()) {
    auto name = readJavaString(value);
    if (!name) {
      return Error::Failed(
          util::Format("Unable to read log file name: %v", name.error()));
    }
    auto length_text = readJavaString(value);
    if (!length_text) {
      return Error::Failed(util::Format("Unable to read log file length: %v",
                                        length_text.error()));
    }
    auto length = parseLength(*length_text);
    if (!length) {
      return Error::Failed(util::Format(
          "Log file length was not in the expected format: %v",
          length.error()));
    }
    if (options_.sink != nullptr) {
      if (Error e = streamLog(key, *name, *length, value)) return e;
      block.Logs.push_back(
          LogValue{key, std::move(*name), std::move(*length_text), ""});
      continue;
    }
    LogDestination& destination =
        options_.destination != nullptr ? *options_.destination : temp_folder_;
    // A destination may succeed without giving a file; the log is then skipped over and recorded
    // with an empty path.
    auto file = destination.Open(key, *name);
    if (!file) {
      return Error::Failed(util::Format(
          "Unable to create temporary file for holding a value: %v",
          file.error()));
    }
    ui_.SayText(
        util::Format("Creating log %s whose expected size is %d. Please wait...",
                     util::VisibleValue(*name), *length));
    auto progress = newProgress(*length);
    // A negative length copies nothing, as a copy of no bytes would.
    const uint64_t want = *length < 0 ? 0 : static_cast<uint64_t>(*length);
    auto copied = *file ? value.CopyN(want, (*file)->fd(), *progress)
                        : value.SkipN(want, *progress);
    progress->Flush();
    // Each log file is closed as soon as it is written, so a value with
    // many logs never holds many descriptors.
    if (*file && (*file)->Close()) {
      ui_.SayText(util::Format("Unable to close log %s", util::VisibleValue(*name)));
    }
    // Both sides are signed, so a length of -1, for which nothing is copied, passes: 0 is not less
    // than -1. A short copy returns here, before the log is listed in the block.
    if (copied.count < *length) {
      return Error::Failed(util::Format(
          "Unable to read all log file data. Expected %d but wrote %d: %v\n",
          *length, copied.count, copied.error));
    }
    std::string path;
    if (*file) {
      // From here on the contents own the file.
      (*file)->Keep();
      path = (*file)->path();
    }
    block.Logs.push_back(LogValue{key, std::move(*name), std::move(*length_text),
                                  std::move(path)});
  }
  return Error();
}

Error LogExtractor::streamLog(const std::string& key, const std::string& name,
                              int64_t length, BufferedReader& value) {
  LogSink& sink = *options_.sink;
  const uint64_t want = length < 0 ? 0 : static_cast<uint64_t>(length);
  // When the sink declines, the bytes are still consumed so that the next log's name is found, and
  // End is not called.
  if (!sink.Begin(key, name, length)) {
    frame::SilentProgress none;
    auto skipped = value.SkipN(want, none);
    if (skipped.count < length) {
      return Error::Failed(util::Format(
          "Unable to read all log file data. Expected %d but wrote %d: %v\n",
          length, skipped.count, skipped.error));
    }
    return Error();
  }
  auto progress = newProgress(length);
  std::unique_ptr<char[]> buf(new char[kValueBufferSize]);
  uint64_t done = 0;
  while (done < want) {
    // ReadSome returns 0 only when asked for none, so each pass moves done forward. The cap at
    // want - done keeps it out of the next log: for 100000 bytes it first asks for 65536, and if
    // it gets them, then for 34464.
    auto got = value.ReadSome(
        buf.get(), static_cast<size_t>(std::min<uint64_t>(want - done,
                                                          kValueBufferSize)));
    if (!got) {
      progress->Flush();
      return Error::Failed(util::Format(
          "Unable to read all log file data. Expected %d but wrote %d: %v\n",
          length, done, got.error()));
    }
    // The sink's own failure (a reader gone away) is the parse's.
    if (Error e = sink.Write(std::string_view(buf.get(), *got))) return e;
    done += *got;
    (void)progress->Write(std::string_view(buf.get(), *got));
  }
  // Reached only after the whole log was written; a failed read or write returns without calling
  // End.
  progress->Flush();
  return sink.End();
}

}  // namespace mc::tfile
