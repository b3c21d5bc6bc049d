#ifndef MC_CLIENTS_WEBHDFS_WEBHDFS_H_
#define MC_CLIENTS_WEBHDFS_WEBHDFS_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "frame/platform/io.h"
#include "frame/platform/temp_file.h"
#include "frame/rest/client.h"
#include "frame/platform/progress.h"
#include "models/webhdfs.h"

// The cluster file system through the gateway's WebHDFS interface.
namespace mc::clients {

// Settings of an HDFS client, copied into it.
struct HDFSConfig {
  std::string Host;  // gateway base URL: scheme, host and port
};

// A local file opened for reading, with the name it was opened by (which
// failure texts show). Owns its descriptor.
class LocalFile : public frame::Reader {
 public:
  // Fails with the platform's text, e.g. "open a.csv: No such file or
  // directory".
  static Result<std::unique_ptr<LocalFile>> Open(const std::string& name);
  // Any reader under a name; for tests.
  LocalFile(std::string name, std::unique_ptr<frame::Reader> reader)
      : name_(std::move(name)), reader_(std::move(reader)) {}

  const std::string& Name() const { return name_; }
  Result<size_t> Read(char* buf, size_t n) override {
    return reader_->Read(buf, n);
  }
  int Fd() const override { return reader_->Fd(); }

 private:
  std::string name_;
  std::unique_ptr<frame::Reader> reader_;
};

// The size from which ReadFile reads a file as several ranges at once, when
// its options allow more than one stream: below it, the requests of the
// ranges cost more than the streams gain.
inline constexpr int64_t kRangedReadFrom = int64_t{32} << 20;
// The most ranges ReadFile has in flight at once.
inline constexpr int kMaxTransferStreams = 16;

// Where and how ReadFile makes the download.
struct ReadFileOptions {
  ReadFileOptions() = default;
  // The folder alone stands for the options.
  ReadFileOptions(std::string dir) : temp_dir(std::move(dir)) {}  // NOLINT

  // The folder of the temporary file; empty: the system's temporary folder.
  // A caller that renames the download into place names the target's
  // folder, so the rename never crosses file systems.
  std::string temp_dir;
  // Makes the progress of the download; none is counted when unset.
  frame::ProgressFactory progress;
  // Asked between pieces of the body: true abandons the download, which
  // then fails as a broken copy does.
  std::function<bool()> cancelled;
  // Told once the download's answer has come, before its body is read.
  std::function<void()> answered;
  // A body that breaks is asked again for its remaining bytes (OPEN with
  // "offset" and "length"), as often as the client's RetryPolicy repeats a
  // request and after its pauses; the file's status is then checked again
  // at the end. Off: a broken body fails the download.
  bool resume = false;
  // How many ranges of a file of at least ranged_from bytes are read at
  // once (1 to kMaxTransferStreams); 1 reads every file as one stream.
  // Ranges are resumed as `resume` says whatever its value.
  int streams = 1;
  int64_t ranged_from = kRangedReadFrom;
};

// The WebHDFS client of one run. It holds a reference to the run's REST
// client, which must outlive it and attaches the run's credentials; paths
// are absolute HDFS paths, escaped segment by segment on the way out
// so that the server sees exactly the path given. Calls never print (but
// for ReadFile's progress indicator on a console). Holds no mutable state:
// several threads may call it at once.
class HDFS {
 public:
  HDFS(HDFSConfig config, const frame::Client& client);

  // PUT op=MKDIRS: the server's flag (true: created or already there).
  Result<bool> Mkdir(const std::string& dirname) const;
  // GET op=LISTSTATUS: the entries in the server's order.
  Result<std::vector<models::HDFSFileStatus>> ReadDir(
      const std::string& dirname) const;
  // GET op=GETHOMEDIRECTORY: the user's home directory ("" when the answer
  // has no "Path").
  Result<std::string> HomeDir() const;
  // GET op=GETFILESTATUS.
  Result<models::HDFSFileStatus> Status(const std::string& name) const;
  // Whether the path is a directory; the failure of Status otherwise.
  Result<bool> IsDir(const std::string& path) const;
  // Downloads the file (one GET op=GETFILESTATUS, which refuses a directory
  // and sizes the progress indicator, then GET op=OPEN, redirects followed,
  // credentials only to the request's host and its subdomains) into a new
  // temporary file named "tempfile...", owner-only, opened for reading and
  // writing, its position at the end. The caller owns the file: it moves it
  // into place or lets it be removed. No temporary file is left behind on
  // failure, nor by an interrupt (frame/platform/interrupts.h).
  // Draws the progress indicator while it runs.
  //
  // A large file may be read as ranges at once (options.streams), each
  // written at its place and resumed where it broke. A server that answers
  // a range with more or fewer bytes than asked does not serve ranges: the
  // file is then read again as one stream. Whenever a download was made
  // of more than one answer, the file's length and modification time are
  // asked again at the end, and a file that changed meanwhile fails the
  // download ("... the file changed during the download"); memory stays
  // bounded by the number of streams, not the file's size.
  Result<frame::TempFile> ReadFile(const std::string& filename,
                                   const ReadFileOptions& options = {}) const;
  // Opens count bytes of the file from offset on (GET op=OPEN with "offset"
  // and "length", redirects and credentials as for ReadFile) and returns
  // the answer with its body unread. A server may send fewer bytes (at the
  // file's end) or, not knowing ranges, the whole file. Failures read as
  // ReadFile's: "Cannot read HDFS file '<path>': <cause>".
  Result<frame::HttpResponse> OpenRange(const std::string& filename,
                                        int64_t offset, int64_t count) const;
  // Uploads the rest of file to dstpath in two steps (PUT op=CREATE without
  // following the 307, then the data streamed to its https "Location").
  // An existing file is not replaced. Returns the "Location" of the created
  // file. Failures name the local file as it was opened. Once an interrupt
  // has come the data stops: the upload fails.
  Result<std::string> WriteFile(const std::string& dstpath,
                                LocalFile& file) const;
  // DELETE op=DELETE: the server's flag (false: nothing was deleted).
  Result<bool> Delete(const std::string& name, bool recursive) const;
  // PUT op=RENAME: the server's flag (false: not renamed).
  Result<bool> Rename(const std::string& src, const std::string& dst) const;

  const HDFSConfig& Config() const { return config_; }
  // The URL of an HDFS path: Host, the WebHDFS prefix and the escaped path.
  std::string URLOf(std::string_view path) const;

 private:
  class Download;

  frame::Request newRequest(std::string method, std::string_view path) const;

  HDFSConfig config_;
  const frame::Client& client_;
};

HDFS HDFSApi(HDFSConfig config, const frame::Client& client);

// The gateway's prefix of every WebHDFS path.
inline constexpr char kWebHDFSPrefix[] = "/gateway/default/webhdfs/v1";

// The short message for a WebHDFS exception's short class name ("Unknown"
// for any other, or none).
std::string parseException(std::string_view exception);

}  // namespace mc::clients

#endif  // MC_CLIENTS_WEBHDFS_WEBHDFS_H_
