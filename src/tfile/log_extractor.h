#ifndef MC_TFILE_LOG_EXTRACTOR_H_
#define MC_TFILE_LOG_EXTRACTOR_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frame/platform/temp_file.h"
#include "frame/platform/progress.h"
#include "tfile/byte_reader.h"
#include "tfile/tfile_reader.h"

namespace mc::frame {
class Notes;
}

namespace mc::tfile {

// The application's access-control list: access type -> access list.
struct ApplicationACL {
  std::map<std::string, std::string> keyValues;
  std::string String() const;
};

// One log file of one container, extracted into a temporary file of its own.
struct LogValue {
  std::string Key;            // the container ID, exactly as stored
  std::string LogFileName;    // as stored
  std::string LogFileLength;  // as stored, in decimal text
  std::string LogContentPath; // a closed temporary file with the log's bytes
  // The textual form reads up to 50 bytes of the file as a preview.
  std::string String() const;
};

// The records of one data block.
struct TFileBlock {
  int32_t Version = 0;
  std::string ApplicationOwner;
  ApplicationACL AppACL;
  std::vector<LogValue> Logs;  // record order, then value order
  // The key of every container record, in record order, including one whose
  // value holds no log file: such a container ran but wrote nothing, which
  // Logs alone cannot tell from a container that is not in the file.
  std::vector<std::string> Containers;
  std::string String() const;
};

// The result of a parse: one TFileBlock per data block, in order.
//
// The object owns the temporary files named by the LogContentPath of its
// logs. The holder moves the ones it wants elsewhere (a rename); whatever is
// still at a LogContentPath when the object is destroyed is removed then,
// unless Release() handed every name over to the caller. Move-only.
class TFileContents {
 public:
  TFileContents() = default;
  TFileContents(TFileContents&& other) noexcept;
  TFileContents& operator=(TFileContents&& other) noexcept;
  TFileContents(const TFileContents&) = delete;
  TFileContents& operator=(const TFileContents&) = delete;
  ~TFileContents();

  // Removes every file still at a LogContentPath; failures (a file already
  // moved away) are ignored.
  void RemoveLogFiles();
  // The caller takes over the files: the destructor leaves them alone.
  void Release() { owns_files_ = false; }

  std::string String() const;

  std::vector<TFileBlock> Blocks;

 private:
  bool owns_files_ = true;
};

// Where the extraction writes each log it meets. Called on the parsing
// thread, one log at a time.
class LogDestination {
 public:
  virtual ~LogDestination() = default;
  // A new, empty temporary file for the log called name of the container
  // key, or none when the log is not wanted: its bytes are then read past
  // and its LogValue names no file. A failure ends the parse.
  virtual Result<std::optional<frame::TempFile>> Open(
      const std::string& key, const std::string& name) = 0;
};

// Every log into a file of its own in the system's temporary folder, named
// "logfile_" and the log's name.
class TempFolderDestination : public LogDestination {
 public:
  Result<std::optional<frame::TempFile>> Open(const std::string& key,
                                              const std::string& name) override;
};

// Where a selective walk hands the logs it wants, as they stream out of
// their block, instead of into files. Called on the parsing thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Whether the record of container key may hold a wanted log. The records
  // of the others are not interpreted, and not read at all where the
  // file's index names them (the last record of a block).
  virtual bool WantsContainer(const std::string& key) = 0;
  // A log of a wanted container begins: true to be handed its bytes, false
  // to have them read past.
  virtual bool Begin(const std::string& key, const std::string& name,
                     int64_t length) = 0;
  // The log's bytes, in pieces. A failure ends the parse with that very
  // error.
  virtual Error Write(std::string_view bytes) = 0;
  // All of the log's bytes were handed over.
  virtual Error End() = 0;
};

// How a parse writes what it extracts.
struct ExtractOptions {
  // Null: a TempFolderDestination.
  LogDestination* destination = nullptr;
  // Set: the logs go here instead, no file is made and LogValue names none.
  LogSink* sink = nullptr;
  // Makes the progress of each log; none is counted when unset.
  frame::ProgressFactory progress;
};

// Walks the records of every data block of a file whose structure reader
// has read, and extracts the container logs. One object per parse; ui,
// source and structure must outlive it. Not safe for concurrent use.
class LogExtractor {
 public:
  // Keys longer than this are not held in memory: the format's writer
  // refuses them, so only a hostile file has them.
  static constexpr int64_t kMaxKeyLength = 64 * 1024;

  LogExtractor(frame::Notes& ui, ReadSeeker& source,
               const TFileReader& structure, bool trace,
               ExtractOptions options = {});

  // The whole walk. On failure nothing of it is left behind on disk.
  Result<std::unique_ptr<TFileContents>> processDataBlocks();

  // Data block d alone, into block. The logs it extracted are named in
  // block even when it fails: their holder removes them. Blocks are
  // compressed independently, so extractors of their own over one
  // structure may walk different blocks at once.
  Error processDataBlock(int64_t d, TFileBlock& block);

  // Interprets one record's complete value, read from value, into block.
  Error processValue(const std::string& key, BufferedReader& value,
                     TFileBlock& block);

  // Writes bytes to the trace as hex (and as text, skipping the two-byte
  // Java string length, when withString), the first 50 bytes at most.
  void printTruncated(std::string_view bytes, std::string_view label,
                      bool withString);

 private:
  // *stop: given, whether the block's one record after this one is known
  // not to be wanted; answered, whether the block's walk ends here.
  Error processRecord(int64_t r, BufferedReader& in, TFileBlock& block,
                      bool* stop);
  bool sinkWants(const std::string& key) const;
  Error streamLog(const std::string& key, const std::string& name,
                  int64_t length, BufferedReader& value);
  Error processLogs(const std::string& key, BufferedReader& value,
                    TFileBlock& block);

  std::unique_ptr<frame::Progress> newProgress(int64_t total) const;

  frame::Notes& ui_;
  ReadSeeker& source_;
  const TFileReader& structure_;
  bool trace_;
  ExtractOptions options_;
  TempFolderDestination temp_folder_;
};

}  // namespace mc::tfile

#endif  // MC_TFILE_LOG_EXTRACTOR_H_
