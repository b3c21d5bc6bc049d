#ifndef MC_SANDBOX_WEBHDFS_H_
#define MC_SANDBOX_WEBHDFS_H_

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sandbox/https_server.h"

namespace mc::sandbox {

// HDFS kept in a real folder (the "hdfs" folder of the state folder),
// served as WebHDFS through the gateway: the name node's operations under
// webhdfs/v1 and the data node's under webhdfs/data/v1, reached by the 307
// redirects of OPEN and CREATE. The user may write below its home folder
// and /tmp; everything may be read. Every path is checked before it touches
// the disk: "." and ".." segments are refused (also when percent-encoded)
// and an encoded "/" only separates segments, so nothing outside the folder
// is ever reached. Safe for concurrent use.
class Hdfs {
 public:
  Hdfs(std::filesystem::path root, std::filesystem::path scratch,
       std::string user);

  // Makes the folders every cluster has (home, /tmp, the log folder).
  Error Init();
  const std::string& user() const { return user_; }
  std::string Home() const { return "/user/" + user_; }

  // The gateway's base URL, for the Location headers.
  void SetBaseURL(std::string url);

  // rest: the raw path after "/gateway/default/webhdfs/v1".
  HttpResponse NameNode(const HttpRequest& request, std::string_view rest);
  // rest: the raw path after "/gateway/default/webhdfs/data/v1".
  HttpResponse DataNode(const HttpRequest& request, std::string_view rest);

  // Direct access for the cluster's own writers and readers (logs, jobs).
  // Paths are HDFS paths; the same checks apply.
  Result<std::string> Read(std::string_view hdfs_path) const;
  // Moves a finished local file into place, making the parent folders.
  Error Adopt(const std::filesystem::path& local, std::string_view hdfs_path);
  // A fresh file name in the scratch folder (outside HDFS) for writers.
  std::filesystem::path ScratchFile(std::string_view hint);

 private:
  struct Ticket {
    std::string op;
    std::string path;
    bool overwrite = false;
    std::chrono::steady_clock::time_point expires;
    // The range of an OPEN: the first byte and how many (-1: to the end).
    int64_t offset = 0;
    int64_t length = -1;
  };

  std::optional<std::filesystem::path> local(const std::string& path) const;
  HttpResponse listStatus(const std::string& path);
  HttpResponse fileStatus(const std::string& path);
  HttpResponse mkdirs(const std::string& path);
  HttpResponse rename(const std::string& path, const HttpRequest& request);
  HttpResponse remove(const std::string& path, const HttpRequest& request);
  HttpResponse redirect(const std::string& op, const std::string& path,
                        bool overwrite, int64_t offset = 0,
                        int64_t length = -1);
  std::optional<HttpResponse> refuseWrite(const std::string& path) const;
  bool writable(const std::string& path) const;
  std::string owner(const std::string& path) const;

  std::filesystem::path root_, scratch_;
  std::string user_;
  mutable std::mutex mu_;
  std::string base_url_;
  std::map<std::string, Ticket> tickets_;
  uint64_t scratch_count_ = 0;
};

// Normalises an HDFS path given raw (percent-encoded) or decoded: segments
// joined by single "/", no trailing "/". Fails on "." or ".." segments, NUL
// bytes and malformed escapes.
Result<std::string> CleanHdfsPath(std::string_view raw, bool encoded);

}  // namespace mc::sandbox

#endif  // MC_SANDBOX_WEBHDFS_H_
