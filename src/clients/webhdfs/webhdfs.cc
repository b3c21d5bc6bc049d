#include "clients/webhdfs/webhdfs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "frame/platform/clock.h"
#include "frame/platform/file.h"
#include "frame/platform/random.h"
#include "frame/platform/interrupts.h"
#include "util/format.h"
#include "util/url.h"
#include "util/visible.h"

namespace mc::clients {
namespace {

using models::HDFSBoolResponse;
using models::HDFSRemoteException;

// Large enough that a 1 GiB transfer takes few system calls, small enough
// to keep the program's memory flat at any file size.
constexpr size_t kCopyBuffer = 256 * 1024;
// The largest range of a download read as several: a stream asks again
// at least this often, so that streams that finish early take over work.
constexpr int64_t kMaxRange = int64_t{128} << 20;
// The buffer of each stream of a download read as ranges: up to 16 of them
// at once, each beside the transport's own buffer of the answer, must keep
// the program well within its memory budget.
constexpr size_t kRangeCopyBuffer = 64 * 1024;

frame::ErrorTarget remoteException(HDFSRemoteException* record) {
  return frame::ErrorInto(record, [](const HDFSRemoteException& r) {
    return !r.RemoteException.Exception.empty();
  });
}

// The outcome of a REST call with its operation's wrapper message: the
// client's error, else the server's exception, else none.
Error settle(const frame::DoResult& done, const HDFSRemoteException& ex,
             const std::function<std::string(std::string_view)>& wrap) {
  if (done.error) return Error::Failed(wrap(done.error.Text()));
  if (!ex.RemoteException.Exception.empty()) {
    return Error::Failed(wrap(parseException(ex.RemoteException.Exception)));
  }
  return Error();
}

// The exception of a failing download or data-node answer: the body read
// as an error body is kept and decoded; anything that is not such JSON
// counts as none.
std::string exceptionOfBody(frame::Reader& body) {
  auto text = frame::ReadErrorBody(body);
  if (!text) return parseException("");
  auto value = frame::ParseJSONText(*text);
  if (!value) return parseException("");
  HDFSRemoteException ex;
  try {
    (void)models::DecodeJSON(*value, &ex);
  } catch (const std::exception&) {
    return parseException("");
  }
  return parseException(ex.RemoteException.Exception);
}

// The "Location" of an answer, resolved against the URL that gave it, as
// Go's Response.Location reads it.
Result<util::URL> locationOf(const frame::HttpResponse& resp) {
  std::string location = resp.header.Get("Location");
  if (location.empty()) {
    return Error::Failed("http: no Location header in response");
  }
  auto ref = util::Parse(location);
  if (!ref) return ref.error();
  return resp.url.ResolveReference(*ref);
}

// An HDFS path as a message shows it: a relative path was joined to the
// home directory that the server named.
std::string shown(std::string_view path) { return util::VisibleValue(path); }

}  // namespace

std::string parseException(std::string_view exception) {
  static constexpr std::pair<std::string_view, std::string_view> kMessages[] = {
      {"SecurityException", "Unauthorized"},
      {"FileNotFoundException", "File not found"},
      {"AccessControlException", "Permission denied"},
      {"IllegalArgumentException", "Invalid arguments"},
      {"FileAlreadyExistsException", "File already exists"},
      {"PathIsNotEmptyDirectoryException", "Directory is not empty"},
  };
  for (const auto& [name, message] : kMessages) {
    if (exception == name) return std::string(message);
  }
  return "Unknown";
}

Result<std::unique_ptr<LocalFile>> LocalFile::Open(const std::string& name) {
  auto file = frame::FileReadSeeker::Open(name);
  if (!file) return file.error();
  return std::make_unique<LocalFile>(name, std::move(*file));
}

HDFS::HDFS(HDFSConfig config, const frame::Client& client)
    : config_(std::move(config)), client_(client) {}

HDFS HDFSApi(HDFSConfig config, const frame::Client& client) {
  return HDFS(std::move(config), client);
}

std::string HDFS::URLOf(std::string_view path) const {
  return config_.Host + kWebHDFSPrefix + util::EscapePath(path);
}

frame::Request HDFS::newRequest(std::string method,
                                std::string_view path) const {
  return frame::Request(std::move(method), URLOf(path));
}

Result<bool> HDFS::Mkdir(const std::string& dirname) const {
  frame::Request r = newRequest("PUT", dirname);
  r.Query("op", "MKDIRS");
  HDFSBoolResponse ok;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&ok), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot create HDFS directory '%s': %v",
                            shown(dirname), cause);
      })) {
    return e;
  }
  return ok.Boolean;
}

Result<std::vector<models::HDFSFileStatus>> HDFS::ReadDir(
    const std::string& dirname) const {
  frame::Request r = newRequest("GET", dirname);
  r.Query("op", "LISTSTATUS");
  models::HDFSListStatus list;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&list), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot read HDFS directory '%s': %v",
                            shown(dirname), cause);
      })) {
    return e;
  }
  return std::move(list.FileStatuses.FileStatus);
}

Result<std::string> HDFS::HomeDir() const {
  frame::Request r = newRequest("GET", "");
  r.Query("op", "GETHOMEDIRECTORY");
  models::HDFSGetHomeDir home;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&home), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot get HDFS home directory: %v", cause);
      })) {
    return e;
  }
  return std::move(home.Path);
}

Result<models::HDFSFileStatus> HDFS::Status(const std::string& name) const {
  frame::Request r = newRequest("GET", name);
  r.Query("op", "GETFILESTATUS");
  models::HDFSGetFileStatus status;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&status), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot get HDFS status '%s': %v", shown(name),
                            cause);
      })) {
    return e;
  }
  return std::move(status.FileStatus);
}

Result<bool> HDFS::IsDir(const std::string& path) const {
  auto status = Status(path);
  if (!status) return status.error();
  return status->Type == "DIRECTORY";
}

Result<bool> HDFS::Delete(const std::string& name, bool recursive) const {
  frame::Request r = newRequest("DELETE", name);
  r.Query("op", "DELETE").Query("recursive", recursive ? "true" : "false");
  HDFSBoolResponse ok;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&ok), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot delete HDFS file/directory '%s': %v",
                            shown(name), cause);
      })) {
    return e;
  }
  return ok.Boolean;
}

Result<bool> HDFS::Rename(const std::string& src,
                          const std::string& dst) const {
  frame::Request r = newRequest("PUT", src);
  r.Query("op", "RENAME").Query("destination", dst);
  HDFSBoolResponse ok;
  HDFSRemoteException ex;
  auto done = client_.Do(r, frame::JSONInto(&ok), remoteException(&ex));
  if (Error e = settle(done, ex, [&](std::string_view cause) {
        return util::Format("Cannot rename '%s' to '%s' : %v", shown(src),
                            shown(dst), cause);
      })) {
    return e;
  }
  return ok.Boolean;
}

namespace {

// The bytes of a download go to the temporary file and the progress
// indicator; several streams share both.
class Landing {
 public:
  Landing(frame::TempFile& file, frame::Progress& progress)
      : file_(file), progress_(progress) {}

  Error Write(int64_t at, std::string_view chunk) {
    if (Error e = file_.WriteAt(at, chunk)) return e;
    std::lock_guard<std::mutex> lock(mu_);
    (void)progress_.Write(chunk);
    return Error();
  }

 private:
  frame::TempFile& file_;
  frame::Progress& progress_;
  std::mutex mu_;
};

// How one stream of a download ended.
struct StreamEnd {
  Error error;
  // The server answered with other bytes than those asked for: it does not
  // serve ranges, and what it sent was not written.
  bool ignored_range = false;
};

}  // namespace

// A download in progress: what ReadFile's paths share.
class HDFS::Download {
 public:
  Download(const HDFS& hdfs, const std::string& filename,
           const ReadFileOptions& options)
      : hdfs_(hdfs),
        filename_(filename),
        options_(options),
        retry_(hdfs.client_.HTTPClient().retry()),
        retries_(std::clamp(retry_.retries, 0, frame::kMaxRetries)) {}

  Error ReadError(std::string_view cause) const {
    return Error::Failed(util::Format("Cannot read HDFS file '%s': %v",
                                      shown(filename_), cause));
  }
  bool Cancelled() const {
    return (options_.cancelled && options_.cancelled()) || stop_.load();
  }
  // Tells the caller once that the first answer has come.
  void Answered() {
    std::call_once(answered_, [&] {
      if (options_.answered) options_.answered();
    });
  }
  std::unique_ptr<frame::Progress> Progress(int64_t total) const {
    if (options_.progress) return options_.progress(total);
    return std::make_unique<frame::SilentProgress>();
  }
  // The pause before asking again for the rest of a broken body.
  void PauseBefore(int retry) const {
    auto pause = frame::RetryPause(
        retry, nullptr, retry_.random ? *retry_.random : frame::SystemRandom());
    (retry_.clock ? *retry_.clock : frame::SystemClock()).Sleep(pause);
  }

  // One stream of the whole file (GET op=OPEN), its body resumed where it
  // broke when the options allow it and the file's end is known. Counts
  // the bytes written in *received.
  Error Whole(frame::TempFile& temp, int64_t status_length, bool* resumed,
              int64_t* received);
  // The bytes [from, to) of the file, resumed where they broke as often as
  // the retry policy allows.
  StreamEnd Range(Landing& landing, int64_t from, int64_t to, char* buf);
  // Ranges of [0, total) on `streams` threads, each taking the next range
  // as it finishes one. Stops every stream at the first failure.
  StreamEnd Ranges(frame::TempFile& temp, int64_t total, int streams);

  void Stop() { stop_.store(true); }

 private:
  const HDFS& hdfs_;
  const std::string& filename_;
  const ReadFileOptions& options_;
  const frame::RetryPolicy& retry_;
  const int retries_;
  std::once_flag answered_;
  std::atomic<bool> stop_{false};
};

Error HDFS::Download::Whole(frame::TempFile& temp, int64_t status_length,
                            bool* resumed, int64_t* received) {
  frame::Request r = hdfs_.newRequest("GET", filename_);
  r.Query("op", "OPEN");
  auto built = r.Build();
  if (!built) {
    return Error::Failed(
        util::Format("Unable to create http request: %v", built.error().Text()));
  }
  auto sent = hdfs_.client_.Send(std::move(*built));
  if (!sent) return ReadError(sent.error().Text());
  frame::HttpResponse& resp = *sent;
  if (resp.status_code != 200) return ReadError(exceptionOfBody(*resp.body));

  Answered();

  int64_t total = status_length;
  if (resp.content_length >= 0) total = resp.content_length;
  auto progress = Progress(total);
  std::unique_ptr<frame::Reader> body = std::move(resp.body);
  std::unique_ptr<char[]> buf(new char[kCopyBuffer]);
  // Past a resumption every byte must be one that was asked for.
  int64_t got = 0, limit = -1;
  int breaks = 0;
  // A resumption that the server does not honour leaves the failure that
  // asked for it.
  Error broke;
  *received = 0;
  for (;;) {
    if (Cancelled()) return Error::Failed("Unable to copy file: cancelled");
    auto n = body->Read(buf.get(), kCopyBuffer);
    if (!n) {
      broke = Error::Failed(
          util::Format("Unable to copy file: %v", n.error().Text()));
      // Without a known end the rest cannot be told from a wrong answer.
      if (!options_.resume || total < 0 || got >= total || breaks >= retries_) {
        return broke;
      }
      body.reset();
      PauseBefore(++breaks);
      auto rest = hdfs_.OpenRange(filename_, got, total - got);
      if (!rest) return rest.error();
      if (rest->content_length >= 0 && rest->content_length != total - got) {
        return broke;
      }
      *resumed = true;
      limit = total;
      body = std::move(rest->body);
      continue;
    }
    if (*n == 0) {
      if (limit >= 0 && got != limit) return broke;
      break;
    }
    if (limit >= 0 && static_cast<int64_t>(*n) > limit - got) return broke;
    std::string_view chunk(buf.get(), *n);
    (void)progress->Write(chunk);
    if (Error e = temp.WriteAll(chunk)) {
      return Error::Failed(util::Format("Unable to copy file: %v", e.Text()));
    }
    got += static_cast<int64_t>(*n);
    *received = got;
  }
  progress->Flush();
  return Error();
}

StreamEnd HDFS::Download::Range(Landing& landing, int64_t from, int64_t to,
                                char* buf) {
  const StreamEnd ignored{Error(), true};
  int breaks = 0;
  for (int64_t at = from; at < to;) {
    if (Cancelled()) return {Error::Failed("Unable to copy file: cancelled")};
    auto open = hdfs_.OpenRange(filename_, at, to - at);
    if (!open) return {open.error()};
    Answered();
    if (open->content_length >= 0 && open->content_length != to - at) {
      return ignored;
    }
    // Read until the end of the answer: a byte past `to` is a wrong one.
    for (;;) {
      if (Cancelled()) return {Error::Failed("Unable to copy file: cancelled")};
      auto n = open->body->Read(buf, kRangeCopyBuffer);
      if (!n) {
        if (breaks >= retries_) {
          return {Error::Failed(
              util::Format("Unable to copy file: %v", n.error().Text()))};
        }
        open->body.reset();
        PauseBefore(++breaks);
        break;
      }
      if (*n == 0) {
        if (at != to) return ignored;
        return {};
      }
      if (static_cast<int64_t>(*n) > to - at) return ignored;
      if (Error e = landing.Write(at, std::string_view(buf, *n))) {
        return {Error::Failed(util::Format("Unable to copy file: %v", e.Text()))};
      }
      at += static_cast<int64_t>(*n);
    }
  }
  return {};
}

StreamEnd HDFS::Download::Ranges(frame::TempFile& temp, int64_t total,
                                 int streams) {
  // A few ranges per stream, so that a stream that finishes early takes
  // over work rather than waiting for a slow one; each at least a quarter
  // of the smallest file read this way, so that the round trips of a
  // request stay small beside its bytes.
  const int64_t smallest = std::max<int64_t>(options_.ranged_from / 4, 1);
  const int64_t per_stream = total / (int64_t{streams} * 4) + 1;
  const int64_t range =
      std::clamp(per_stream, smallest, std::max(smallest, kMaxRange));
  auto progress = Progress(total);
  Landing landing(temp, *progress);

  std::mutex mu;
  int64_t next = 0;
  StreamEnd first;
  bool failed = false;
  auto stream = [&] {
    std::unique_ptr<char[]> buf(new char[kRangeCopyBuffer]);
    for (;;) {
      int64_t from = 0, to = 0;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (failed || next >= total) return;
        from = next;
        to = std::min(total, from + range);
        next = to;
      }
      StreamEnd end = Range(landing, from, to, buf.get());
      if (end.error || end.ignored_range) {
        std::lock_guard<std::mutex> lock(mu);
        // The first failure is the one to tell; the others follow from the
        // stop it causes.
        if (!failed) first = std::move(end);
        failed = true;
        Stop();
        return;
      }
    }
  };
  const int count = static_cast<int>(
      std::min<int64_t>(streams, (total + range - 1) / range));
  std::vector<std::thread> threads;
  for (int i = 1; i < count; ++i) {
    // Without another thread the streams there are take the work.
    try {
      threads.emplace_back(stream);
    } catch (const std::system_error&) {
      break;
    }
  }
  stream();
  for (auto& t : threads) t.join();
  stop_.store(false);
  if (!failed) progress->Flush();
  return first;
}

Result<frame::TempFile> HDFS::ReadFile(const std::string& filename,
                                       const ReadFileOptions& options) const {
  Download download(*this, filename, options);

  // One look at the path tells both whether it is a directory and how long
  // it is (asking twice only doubled the round trips). A look that fails
  // decides nothing: the download itself then says what is wrong.
  std::optional<models::HDFSFileStatus> before;
  if (auto status = Status(filename)) {
    if (status->Type == "DIRECTORY") {
      return download.ReadError("path is a directory");
    }
    before = std::move(*status);
  }

  // An interrupt removes the file from its creation on, until the caller
  // has moved it into place.
  auto newTemp = [&]() -> Result<frame::TempFile> {
    auto created =
        options.temp_dir.empty()
            ? frame::TempFile::Create("tempfile")
            : frame::TempFile::CreateIn(options.temp_dir, "tempfile");
    if (!created) {
      return Error::Failed(util::Format(
          "Unable to create temporary file for holding a value: %v",
          created.error().Text()));
    }
    return created;
  };
  auto temp = newTemp();
  if (!temp) return temp.error();

  // A download made of several answers may mix two versions of a file that
  // changed in between: the file must still be the one first seen.
  bool pieced = false;
  int64_t received = before ? before->Length : -1;
  const int streams = std::clamp(options.streams, 1, kMaxTransferStreams);
  if (streams > 1 && before && before->Length >= options.ranged_from &&
      before->Length > 0) {
    pieced = true;
    StreamEnd end = download.Ranges(*temp, before->Length, streams);
    if (end.error) return end.error;  // `temp` removes the file
    if (end.ignored_range) {
      // Nothing it sent was kept, but the ranges before it were: the file
      // starts afresh as one stream.
      auto fresh = newTemp();
      if (!fresh) return fresh.error();
      *temp = std::move(*fresh);  // removes the first one
      if (Error e = download.Whole(*temp, before->Length, &pieced, &received)) {
        return e;
      }
    } else if (Error e = temp->SeekToEnd()) {
      return Error::Failed(util::Format("Unable to copy file: %v", e.Text()));
    }
  } else {
    if (Error e = download.Whole(*temp, before ? before->Length : -1, &pieced,
                                 &received)) {
      return e;
    }
  }
  if (pieced && before) {
    auto after = Status(filename);
    if (!after) return after.error();
    if (after->Length != before->Length || received != before->Length ||
        after->ModificationTime != before->ModificationTime) {
      return download.ReadError("the file changed during the download");
    }
  }
  return std::move(*temp);
}

Result<frame::HttpResponse> HDFS::OpenRange(const std::string& filename,
                                           int64_t offset,
                                           int64_t count) const {
  auto readError = [&](std::string_view cause) {
    return Error::Failed(
        util::Format("Cannot read HDFS file '%s': %v", shown(filename), cause));
  };
  frame::Request r = newRequest("GET", filename);
  r.Query("op", "OPEN")
      .Query("offset", std::to_string(offset))
      .Query("length", std::to_string(count));
  auto built = r.Build();
  if (!built) {
    return Error::Failed(
        util::Format("Unable to create http request: %v", built.error().Text()));
  }
  auto sent = client_.Send(std::move(*built));
  if (!sent) return readError(sent.error().Text());
  if (sent->status_code != 200) return readError(exceptionOfBody(*sent->body));
  return std::move(*sent);
}

Result<std::string> HDFS::WriteFile(const std::string& dstpath,
                                    LocalFile& file) const {
  auto writeError = [&](std::string_view cause) {
    return Error::Failed(
        util::Format("Cannot write HDFS file '%s': %v", file.Name(), cause));
  };

  // The redirect is read here rather than followed: a stream body cannot
  // be sent twice, and the data must only go where it is safe to send.
  // The first answer (and its connection) is let go before the data moves.
  auto target = [&]() -> Result<util::URL> {
    frame::Request create = newRequest("PUT", dstpath);
    create.Query("op", "CREATE").FollowRedirects(false).Body(std::string());
    auto built = create.Build();
    if (!built) return built.error();
    auto sent = client_.Send(std::move(*built));
    if (!sent) return sent.error();
    if (sent->status_code != 307) return Error::Failed("Create failed");
    auto location = locationOf(*sent);
    if (!location) return location.error();
    // The file's bytes never leave TLS, whatever the answer says.
    if (location->Scheme != "https") {
      return Error::Failed(util::Format(
          "Put %s: unsupported protocol scheme %s",
          util::Quote(location->Redacted()), util::Quote(location->Scheme)));
    }
    return location;
  }();
  if (!target) return writeError(target.error().Text());

  // The stream is borrowed: `file` outlives the request. An interrupt stops
  // it, so that a rollback of what was sent need not wait for the rest.
  struct Borrowed : frame::Reader {
    explicit Borrowed(LocalFile& f) : f(f) {}
    Result<size_t> Read(char* buf, size_t n) override {
      if (frame::Interrupted()) return Error::Failed("interrupted");
      return f.Read(buf, n);
    }
    LocalFile& f;
  };
  frame::Request put("PUT", target->String());
  put.Set("Content-Type", "application/octet-stream")
      .FollowRedirects(false)
      .Body(std::shared_ptr<frame::Reader>(std::make_shared<Borrowed>(file)));
  auto data = put.Build();
  if (!data) return writeError(data.error().Text());
  auto answer = client_.Send(std::move(*data));
  if (!answer) return writeError(answer.error().Text());
  if (answer->status_code != 201) {
    return writeError(exceptionOfBody(*answer->body));
  }
  auto created = locationOf(*answer);
  if (!created) return writeError(created.error().Text());
  return created->String();
}

}  // namespace mc::clients
