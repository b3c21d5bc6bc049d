#include "clients/webhdfs/webhdfs.h"

#include <optional>
#include <utility>

#include "frame/platform/file.h"
#include "frame/platform/interrupts.h"
#include "frame/platform/progress.h"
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

Result<frame::TempFile> HDFS::ReadFile(const std::string& filename,
                                       const ReadFileOptions& options) const {
  auto readError = [&](std::string_view cause) {
    return Error::Failed(
        util::Format("Cannot read HDFS file '%s': %v", shown(filename), cause));
  };

  // One look at the path tells both whether it is a directory and how long
  // it is (asking twice only doubled the round trips). A look that fails
  // decides nothing: the download itself then says what is wrong.
  int64_t total = -1;
  if (auto status = Status(filename)) {
    if (status->Type == "DIRECTORY") return readError("path is a directory");
    total = status->Length;
  }

  // An interrupt removes the file from its creation on, until the caller
  // has moved it into place.
  auto created = options.temp_dir.empty()
                     ? frame::TempFile::Create("tempfile")
                     : frame::TempFile::CreateIn(options.temp_dir, "tempfile");
  if (!created) {
    return Error::Failed(
        util::Format("Unable to create temporary file for holding a value: %v",
                     created.error().Text()));
  }
  std::optional<frame::TempFile> temp(std::move(*created));
  // Every failure below removes the temporary file.
  auto fail = [&](Error e) {
    temp.reset();
    return e;
  };

  frame::Request r = newRequest("GET", filename);
  r.Query("op", "OPEN");
  auto built = r.Build();
  if (!built) {
    return fail(Error::Failed(
        util::Format("Unable to create http request: %v", built.error().Text())));
  }
  auto sent = client_.Send(std::move(*built));
  if (!sent) return fail(readError(sent.error().Text()));
  frame::HttpResponse& resp = *sent;
  if (resp.status_code != 200) {
    return fail(readError(exceptionOfBody(*resp.body)));
  }

  if (options.answered) options.answered();

  if (resp.content_length >= 0) total = resp.content_length;
  std::unique_ptr<frame::Progress> progress =
      options.progress ? options.progress(total)
                       : std::make_unique<frame::SilentProgress>();
  std::unique_ptr<char[]> buf(new char[kCopyBuffer]);
  for (;;) {
    if (options.cancelled && options.cancelled()) {
      return fail(Error::Failed("Unable to copy file: cancelled"));
    }
    auto n = resp.body->Read(buf.get(), kCopyBuffer);
    if (!n) {
      return fail(Error::Failed(
          util::Format("Unable to copy file: %v", n.error().Text())));
    }
    if (*n == 0) break;
    std::string_view chunk(buf.get(), *n);
    (void)progress->Write(chunk);
    if (Error e = temp->WriteAll(chunk)) {
      return fail(
          Error::Failed(util::Format("Unable to copy file: %v", e.Text())));
    }
  }
  progress->Flush();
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
