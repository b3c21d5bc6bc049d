#include "jobs/remote_log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/format.h"

namespace mc::jobs {
namespace {

// A gap in the stream up to this size is read past; a larger one opens a
// new stream at its end.
constexpr int64_t kMaxSkip = 1024 * 1024;
// The most read from the stream at once.
constexpr int64_t kWindowSize = 256 * 1024;

Error copyFailure(const Error& cause) {
  return Error::Failed(util::Format("Unable to copy file: %v", cause.Text()));
}

}  // namespace

ReadAhead::ReadAhead(frame::HttpResponse answer)
    : answer_(std::move(answer)), thread_([this] { receive(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ReadAhead::receive() {
  constexpr size_t kPiece = 256 * 1024;
  std::unique_ptr<char[]> buf(new char[kPiece]);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || queued_ < kLimit; });
      if (stop_) return;
    }
    auto n = answer_.body->Read(buf.get(), kPiece);
    std::lock_guard<std::mutex> lock(mu_);
    if (!n) {
      failure_ = n.error();
      ended_ = true;
    } else if (*n == 0) {
      ended_ = true;
    } else {
      // Kept at its own size: a transfer may hand over small pieces.
      pieces_.emplace_back(buf.get(), *n);
      queued_ += *n;
    }
    cv_.notify_all();
    if (ended_) return;
  }
}

Result<size_t> ReadAhead::Read(char* buf, size_t n) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return !pieces_.empty() || ended_; });
  if (pieces_.empty()) {
    if (failure_) return failure_;
    return size_t{0};
  }
  const std::string& front = pieces_.front();
  const size_t k = std::min(n, front.size() - front_pos_);
  std::memcpy(buf, front.data() + front_pos_, k);
  front_pos_ += k;
  queued_ -= k;
  if (front_pos_ == front.size()) {
    pieces_.pop_front();
    front_pos_ = 0;
  }
  cv_.notify_all();
  return k;
}

Result<std::unique_ptr<RemoteLogFile>> RemoteLogFile::Open(
    const clients::HDFS& hdfs, const std::string& path, int64_t size,
    Options options) {
  std::unique_ptr<RemoteLogFile> f(
      new RemoteLogFile(hdfs, path, std::max<int64_t>(size, 0), std::move(options)));
  f->tail_start_ = std::max<int64_t>(0, f->size_ - kTailSize);
  const int64_t want = f->size_ - f->tail_start_;
  auto answer = hdfs.OpenRange(path, f->tail_start_, want);
  if (f->options_.answered) f->options_.answered();
  f->options_.answered = nullptr;
  if (!answer) return answer.error();
  // One byte more than asked tells a server that sends the whole file.
  std::string tail(static_cast<size_t>(want) + 1, '\0');
  size_t got = 0;
  while (got < tail.size()) {
    auto n = answer->body->Read(tail.data() + got, tail.size() - got);
    if (!n) return copyFailure(n.error());
    if (*n == 0) break;
    got += *n;
  }
  if (got != static_cast<size_t>(want)) return std::unique_ptr<RemoteLogFile>();
  tail.resize(got);
  f->tail_ = std::make_shared<const std::string>(std::move(tail));
  return f;
}

std::unique_ptr<RemoteLogFile> RemoteLogFile::Sibling(Options options) const {
  std::unique_ptr<RemoteLogFile> s(
      new RemoteLogFile(hdfs_, path_, size_, std::move(options)));
  s->tail_start_ = tail_start_;
  s->tail_ = tail_;
  return s;
}

Error RemoteLogFile::fail(Error e) {
  if (!failure_) failure_ = e;
  stream_.reset();
  return e;
}

Error RemoteLogFile::openStream(int64_t at) {
  stream_.reset();
  window_.clear();
  window_start_ = at;
  stream_end_ = expected_end_ > at && expected_end_ < tail_start_
                    ? expected_end_
                    : tail_start_;
  auto answer = hdfs_.OpenRange(path_, at, stream_end_ - at);
  if (options_.answered) options_.answered();
  options_.answered = nullptr;
  if (!answer) return fail(answer.error());
  stream_ = std::make_unique<ReadAhead>(std::move(*answer));
  return Error();
}

Result<size_t> RemoteLogFile::Read(char* buf, size_t n) {
  if (options_.cancelled && options_.cancelled()) {
    return Error::Failed("cancelled");
  }
  if (failure_) return failure_;
  if (n == 0 || pos_ >= size_) return size_t{0};
  auto serve = [&](const std::string& from, int64_t from_start) {
    const size_t k = std::min<size_t>(
        n, from.size() - static_cast<size_t>(pos_ - from_start));
    std::memcpy(buf, from.data() + (pos_ - from_start), k);
    pos_ += static_cast<int64_t>(k);
    return k;
  };
  if (pos_ >= tail_start_) {
    // Nothing to ask the server for: as good as answered.
    if (options_.answered) options_.answered();
    options_.answered = nullptr;
    return serve(*tail_, tail_start_);
  }
  const int64_t window_end = window_start_ + static_cast<int64_t>(window_.size());
  if (pos_ >= window_start_ && pos_ < window_end) return serve(window_, window_start_);
  if (!stream_ || pos_ < window_end || pos_ - window_end > kMaxSkip ||
      pos_ >= stream_end_) {
    if (Error e = openStream(pos_)) return e;
  }
  // The last piece read stays at hand: a data block's inflater reads past
  // the block's end, and the next block starts there.
  while (pos_ >= window_start_ + static_cast<int64_t>(window_.size())) {
    const int64_t at = window_start_ + static_cast<int64_t>(window_.size());
    window_.resize(static_cast<size_t>(
        std::min<int64_t>(kWindowSize, stream_end_ - at)));
    auto got = stream_->Read(window_.data(), window_.size());
    if (!got) return fail(copyFailure(got.error()));
    // The server promised the bytes up to the tail.
    if (*got == 0) return fail(copyFailure(Error::EndOfInput("unexpected EOF")));
    window_.resize(*got);
    window_start_ = at;
  }
  return serve(window_, window_start_);
}

Result<int64_t> RemoteLogFile::Seek(int64_t offset, frame::Whence whence) {
  const int64_t base = whence == frame::Whence::kStart     ? 0
                       : whence == frame::Whence::kCurrent ? pos_
                                                           : size_;
  // Beyond the file is allowed, as for a local file; before its start not.
  if ((offset < 0 && base + offset < 0) ||
      (offset > 0 && base > INT64_MAX - offset)) {
    return Error::Failed(util::Format("seek: %s", std::strerror(EINVAL)));
  }
  pos_ = base + offset;
  return pos_;
}

}  // namespace mc::jobs
