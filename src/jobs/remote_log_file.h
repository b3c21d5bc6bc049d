#ifndef MC_JOBS_REMOTE_LOG_FILE_H_
#define MC_JOBS_REMOTE_LOG_FILE_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "clients/webhdfs/webhdfs.h"
#include "frame/http/message.h"
#include "frame/platform/file.h"

namespace mc::jobs {

// A stream received ahead of its reader on a thread of its own, into a
// bounded buffer, so that receiving (TLS decryption included) runs beside
// the parse on another core. Owns the answer whose body it reads. Read is
// for one thread.
class ReadAhead : public frame::Reader {
 public:
  // At most this much is received and not yet read.
  static constexpr size_t kLimit = 1024 * 1024;

  explicit ReadAhead(frame::HttpResponse answer);
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  Result<size_t> Read(char* buf, size_t n) override;

 private:
  void receive();

  frame::HttpResponse answer_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> pieces_;
  size_t front_pos_ = 0;  // read from pieces_.front()
  size_t queued_ = 0;
  bool ended_ = false;
  bool stop_ = false;
  Error failure_;
  std::thread thread_;
};

// An aggregated-log file read where it lies in HDFS, so that its blocks are
// parsed while they arrive rather than after a whole download. The format
// keeps its index at the end: the file's tail is fetched first and held in
// memory (a small file is held whole); the rest streams in file order,
// which is the order in which the parse reads the data blocks. A read
// before the stream's position, or far beyond it, opens a new stream there.
// Memory stays at the tail plus the transfer's buffers, at any file size.
// Used by one thread.
class RemoteLogFile : public frame::ReadSeeker {
 public:
  // The most of the file's end that is held.
  static constexpr int64_t kTailSize = 256 * 1024;

  struct Options {
    // Asked before every read: true makes reads fail, to end a parse soon.
    std::function<bool()> cancelled;
    // Told once the server has answered the first request (or the first
    // read was served from the tail a sibling shares).
    std::function<void()> answered;
  };

  // Opens the file of `size` bytes and fetches its tail. Null (and no
  // error) when the server answered the range with other than the bytes
  // asked for, as one that ignores ranges does: the caller then downloads
  // the file whole. A failure has the download's final text.
  static Result<std::unique_ptr<RemoteLogFile>> Open(
      const clients::HDFS& hdfs, const std::string& path, int64_t size,
      Options options);

  // Another reader of the same file, which shares the tail already held
  // and opens streams of its own, so that another thread can read a
  // different part of the file at once. The HDFS client must outlive it.
  std::unique_ptr<RemoteLogFile> Sibling(Options options) const;

  // Tells that reads are expected to end at end: the next stream asks for
  // the bytes up to there only, not for the rest of the file. A read beyond
  // it opens another stream there, so what is read is never changed.
  void ExpectEnd(int64_t end) { expected_end_ = end; }

  Result<size_t> Read(char* buf, size_t n) override;
  Result<int64_t> Seek(int64_t offset, frame::Whence whence) override;

  // The failure of a transfer met while reading ("Cannot read HDFS file
  // ...", "Unable to copy file: ..."): it, not what the parse made of the
  // missing bytes, is the reason a parse failed.
  const Error& DownloadFailure() const { return failure_; }

 private:
  RemoteLogFile(const clients::HDFS& hdfs, std::string path, int64_t size,
                Options options)
      : hdfs_(hdfs), path_(std::move(path)), size_(size),
        options_(std::move(options)) {}
  Error openStream(int64_t at);
  Error fail(Error e);

  const clients::HDFS& hdfs_;
  std::string path_;
  int64_t size_;
  Options options_;
  int64_t pos_ = 0;
  int64_t tail_start_ = 0;
  std::shared_ptr<const std::string> tail_;
  int64_t expected_end_ = 0;
  std::unique_ptr<ReadAhead> stream_;
  // Where the open stream's bytes end.
  int64_t stream_end_ = 0;
  // The piece last read from the stream, and where it lies in the file;
  // the stream goes on at its end.
  std::string window_;
  int64_t window_start_ = 0;
  Error failure_;
};

}  // namespace mc::jobs

#endif  // MC_JOBS_REMOTE_LOG_FILE_H_
