/*
 * Answers WebHDFS requests from a folder on the local disk, split like Hadoop into a name node and
 * a data node. NameNode cleans the path, picks the operation and answers metadata requests itself;
 * for OPEN and CREATE it returns a 307 whose address carries a random ticket, and DataNode redeems
 * that ticket to move the bytes. Tickets, the base URL and the scratch counter are shared under
 * mu_, which the entry points lock and the lower-case helpers expect to be held. Init has to run
 * before requests are served, and SetBaseURL before the first redirect.
 */
#include "sandbox/webhdfs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "sandbox/wire.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/url.h"

namespace mc::sandbox {
namespace {

namespace fs = std::filesystem;

// Measured on the steady clock, so changing the system time neither ends nor extends a ticket.
constexpr auto kTicketLife = std::chrono::minutes(10);

HttpResponse notFound(const std::string& message) {
  return RemoteException(404, "FileNotFoundException", "java.io.FileNotFoundException",
                         message);
}

HttpResponse illegalArgument(const std::string& message) {
  return RemoteException(400, "IllegalArgumentException",
                         "java.lang.IllegalArgumentException", message);
}

// WebHDFS reports many plain failures, such as deleting a missing file, as false with status 200.
HttpResponse boolean(bool value) {
  return HttpResponse::With(200, value ? R"({"boolean":true})" : R"({"boolean":false})");
}

// "/a/b" gives "/a", and both "/a" and "/" give "/". Loops that climb with it must therefore stop
// at "/" themselves.
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Strictly below: the folder itself does not count, and the check for "/" keeps "/tmpfile" from
// passing as part of "/tmp". The folder must have no trailing slash; "/" as folder matches
// nothing.
bool below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string opClass(const std::string& method) {
  if (method == "PUT") return "PutOpParam";
  if (method == "POST") return "PostOpParam";
  if (method == "DELETE") return "DeleteOpParam";
  return "GetOpParam";
}

}  // namespace

// Gives the one canonical form of a path: "/user//a/" becomes "/user/a" and an empty path "/". Set
// encoded for a raw URL path only; decoding a path twice would turn a file named "%41" into "A".
Result<std::string> CleanHdfsPath(std::string_view raw, bool encoded) {
  std::string decoded(raw);
  if (encoded) {
    // Decoding comes before splitting, so that "..%2Fx" is seen as the segments ".." and "x" and
    // not as one odd name.
    Result<std::string> d = util::PathUnescape(raw);
    if (!d) return Error::Failed("Invalid path name " + std::string(raw));
    decoded = d.value();
  }
  std::string out;
  for (const std::string& seg : util::Split(decoded, '/')) {
    if (seg.empty()) continue;
    // Dot segments are refused, not resolved, so no result can climb above the root. A zero byte
    // would cut the name short in system calls that take C strings.
    if (seg == "." || seg == ".." || seg.find('\0') != std::string::npos) {
      return Error::Failed("Invalid path name Invalid file name: " + decoded);
    }
    out += "/" + seg;
  }
  return out.empty() ? std::string("/") : out;
}

Hdfs::Hdfs(fs::path root, fs::path scratch, std::string user)
    : root_(std::move(root)), scratch_(std::move(scratch)), user_(std::move(user)) {}

// Folders that exist already are no error, so Init can run again over a root that was kept.
Error Hdfs::Init() {
  std::error_code ec;
  for (const char* p : {"tmp", "app-logs/livy/logs"}) fs::create_directories(root_ / p, ec);
  fs::create_directories(root_ / "user" / user_, ec);
  fs::create_directories(scratch_, ec);
  if (ec) return Error::Failed("cannot make " + root_.string() + ": " + ec.message());
  return Error();
}

void Hdfs::SetBaseURL(std::string url) {
  std::lock_guard<std::mutex> lock(mu_);
  base_url_ = std::move(url);
}

// Accepts a path only in its canonical form. Callers dereference the result without a check, which
// holds because their paths come from CleanHdfsPath or are built from such paths. The leading "/"
// is dropped since joining an absolute path to root_ would replace root_.
std::optional<fs::path> Hdfs::local(const std::string& path) const {
  Result<std::string> clean = CleanHdfsPath(path, false);
  if (!clean || clean.value() != path) return std::nullopt;
  return path == "/" ? root_ : root_ / path.substr(1);
}

// The home folder and /tmp are not below themselves, so they can be filled but not deleted or
// renamed.
bool Hdfs::writable(const std::string& path) const {
  return below(path, Home()) || below(path, "/tmp");
}

// The log folders belong to the user although requests cannot write there; the logs come in
// through Adopt.
std::string Hdfs::owner(const std::string& path) const {
  if (path == Home() || writable(path) || below(path, "/app-logs/livy/logs")) {
    return user_;
  }
  return "hdfs";
}

// An empty result means the write is allowed; otherwise it holds the answer to send back.
std::optional<HttpResponse> Hdfs::refuseWrite(const std::string& path) const {
  if (writable(path)) return std::nullopt;
  // The inode named is the nearest folder that exists, as the name node
  // reports the one whose permission failed.
  std::string inode = parentOf(path);
  // For /etc/x/y the climb tries /etc/x and /etc and ends at "/", which always counts as existing.
  std::error_code ec;
  while (inode != "/" && !fs::is_directory(*local(inode), ec)) inode = parentOf(inode);
  return RemoteException(
      403, "AccessControlException", "org.apache.hadoop.security.AccessControlException",
      util::Format("Permission denied: user=%s, access=WRITE, inode=\"%s\":%s:hdfs:drwxr-xr-x",
                   user_, inode, owner(inode)));
}

// The path in rest is still percent-encoded. It is checked first, so a bad path is refused
// whatever the operation is.
HttpResponse Hdfs::NameNode(const HttpRequest& request, std::string_view rest) {
  std::optional<std::string> op = request.Query("op");
  Result<std::string> clean = CleanHdfsPath(rest, true);
  if (!clean) return illegalArgument(clean.error().Text());
  const std::string& path = clean.value();
  std::string name = op ? *op : "";
  // Operation names match in any case, while the error at the end quotes the name as sent. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Held until the answer is built. std::mutex is not recursive, so the helpers called below must
  // not lock it again.
  std::lock_guard<std::mutex> lock(mu_);
  if (request.method == "GET") {
    if (name == "LISTSTATUS") return listStatus(path);
    if (name == "GETFILESTATUS") return fileStatus(path);
    if (name == "GETHOMEDIRECTORY") {
      return HttpResponse::With(200, nlohmann::json{{"Path", Home()}}.dump());
    }
    if (name == "OPEN") {
      std::error_code ec;
      fs::file_status st = fs::status(*local(path), ec);
      if (!fs::exists(st)) return notFound("File does not exist: " + path);
      if (!fs::is_regular_file(st)) return notFound("Path is not a file: " + path);
      // The name node's range parameters: a byte offset and a count.
      int64_t range[2] = {0, -1};
      // An absent parameter keeps its default. A length of -1 stands for "to the end of the file";
      // a client cannot send it, as negative numbers are refused.
      const char* names[2] = {"offset", "length"};
      for (int i = 0; i < 2; ++i) {
        std::optional<std::string> v = request.Query(names[i]);
        if (!v) continue;
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(v->c_str(), &end, 10);
        // Covers the ways strtoll can fall short: no text, trailing characters as in "12x", and a
        // number too large for 64 bits, which sets errno.
        if (v->empty() || *end != '\0' || errno != 0 || n < 0) {
          return illegalArgument(util::Format(
              "Invalid value for webhdfs parameter \"%s\": Invalid value: \"%s\" "
              "does not satisfy the range [0, 9223372036854775807]",
              names[i], *v));
        }
        range[i] = n;
      }
      return redirect("OPEN", path, false, range[0], range[1]);
    }
  } else if (request.method == "PUT") {
    if (name == "MKDIRS") return mkdirs(path);
    if (name == "RENAME") return rename(path, request);
    if (name == "CREATE") {
      // Permission is decided here, before a ticket exists. Whether the file already exists is
      // decided by the data node when the content arrives.
      if (auto refusal = refuseWrite(path)) return *refusal;
      std::optional<std::string> overwrite = request.Query("overwrite");
      return redirect("CREATE", path, overwrite && *overwrite == "true");
    }
  } else if (request.method == "DELETE") {
    if (name == "DELETE") return remove(path, request);
  }
  // Reached for an unknown or absent operation and also for one sent with the wrong method: GET
  // with MKDIRS names GetOpParam.Op.MKDIRS.
  return illegalArgument(util::Format(
      "Invalid value for webhdfs parameter \"op\": No enum constant "
      "org.apache.hadoop.hdfs.web.resources.%s.Op.%s",
      opClass(request.method), op ? *op : "null"));
}

namespace {

// Builds one FileStatus entry. For /tmp the permission is always given as 777, whatever the mode
// on disk; elsewhere it is the low nine mode bits in octal, such as 755.
nlohmann::json statusOf(const fs::path& p, const std::string& suffix,
                        const std::string& owner, bool is_tmp) {
  // Zeroed first, so if the file vanishes before stat, the entry reads as an empty file and not as
  // random memory.
  struct stat st{};
  ::stat(p.c_str(), &st);
  bool dir = S_ISDIR(st.st_mode);
  // WebHDFS times are milliseconds since the epoch: seconds times 1000 plus nanoseconds divided by
  // a million.
  int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
                  st.st_mtim.tv_nsec / 1000000;
  int64_t children = 0;
  if (dir) {
    std::error_code ec;
    // Uses the error-code forms, so an unreadable folder ends the count instead of throwing.
    for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      ++children;
    }
  }
  // nlohmann's object keeps its members sorted, which is the order the
  // name node writes them in.
  return nlohmann::json{
      {"accessTime", dir ? 0 : mtime},
      {"blockSize", dir ? 0 : 134217728},
      {"childrenNum", children},
      {"fileId", static_cast<int64_t>(st.st_ino)},
      {"group", "hdfs"},
      {"length", dir ? 0 : static_cast<int64_t>(st.st_size)},
      {"modificationTime", mtime},
      {"owner", owner},
      {"pathSuffix", suffix},
      {"permission", is_tmp ? "777" : util::Format("%o", st.st_mode & 0777)},
      {"replication", dir ? 0 : 1},
      {"storagePolicy", 0},
      {"type", dir ? "DIRECTORY" : "FILE"},
  };
}

}  // namespace

HttpResponse Hdfs::listStatus(const std::string& path) {
  fs::path p = *local(path);
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st)) return notFound("File " + path + " does not exist.");
  nlohmann::json list = nlohmann::json::array();
  // Listing a file gives a single entry with an empty pathSuffix, as the path already names it.
  if (!fs::is_directory(st)) {
    list.push_back(statusOf(p, "", owner(path), false));
  } else {
    std::vector<std::string> names;
    for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // The file system returns names in no fixed order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      // The root is a special case, since appending "/" to it would give "//name" and spoil the
      // owner lookup.
      std::string child = path == "/" ? "/" + n : path + "/" + n;
      list.push_back(statusOf(p / n, n, owner(child), child == "/tmp"));
    }
  }
  return HttpResponse::With(
      200, nlohmann::json{{"FileStatuses", {{"FileStatus", list}}}}.dump());
}

HttpResponse Hdfs::fileStatus(const std::string& path) {
  fs::path p = *local(path);
  std::error_code ec;
  if (!fs::exists(p, ec)) return notFound("File does not exist: " + path);
  return HttpResponse::With(
      200, nlohmann::json{{"FileStatus", statusOf(p, "", owner(path), path == "/tmp")}}
               .dump());
}

HttpResponse Hdfs::mkdirs(const std::string& path) {
  std::error_code ec;
  // Any part of the path that is a file stops the name node.
  for (std::string at = path; at != "/"; at = parentOf(at)) {
    fs::file_status st = fs::status(*local(at), ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
      return RemoteException(403, "FileAlreadyExistsException",
                             "org.apache.hadoop.fs.FileAlreadyExistsException",
                             "Path is not a directory: " + at);
    }
  }
  // Tested before the permission: an existing folder such as /user gives true even where the user
  // may not write.
  if (fs::is_directory(*local(path), ec)) return boolean(true);
  if (auto refusal = refuseWrite(path)) return *refusal;
  fs::create_directories(*local(path), ec);
  return boolean(!ec);
}

// Query values need no further decoding, so the destination is cleaned with decoding off. Source
// and target must both be writable, because a move changes both folders.
HttpResponse Hdfs::rename(const std::string& path, const HttpRequest& request) {
  std::optional<std::string> destination = request.Query("destination");
  if (!destination || destination->empty() || (*destination)[0] != '/') {
    return illegalArgument(util::Format(
        "Invalid value for webhdfs parameter \"destination\": Invalid parameter value: "
        "destination = \"%s\" is not an absolute path.",
        destination ? *destination : ""));
  }
  Result<std::string> dst = CleanHdfsPath(*destination, false);
  if (!dst) return illegalArgument(dst.error().Text());
  if (auto refusal = refuseWrite(path)) return *refusal;
  std::string target = dst.value();
  std::error_code ec;
  // Into an existing folder the source moves under its own name.
  if (fs::is_directory(*local(target), ec)) {
    // Moving /user/alice/a.txt to /tmp makes the target /tmp/a.txt. The permission check has to
    // follow this step: /tmp itself is not writable, but names below it are.
    target = target == "/" ? "/" + nameOf(path) : target + "/" + nameOf(path);
  }
  if (auto refusal = refuseWrite(target)) return *refusal;
  fs::path from = *local(path), to = *local(target);
  // These cases give false: no source, a target that exists (the system call could replace it
  // silently), no parent folder for the target, or a folder moved into itself.
  if (!fs::exists(from, ec) || fs::exists(to, ec) || !fs::is_directory(to.parent_path(), ec) ||
      below(target, path)) {
    return boolean(false);
  }
  fs::rename(from, to, ec);
  return boolean(!ec);
}

HttpResponse Hdfs::remove(const std::string& path, const HttpRequest& request) {
  std::optional<std::string> recursive = request.Query("recursive");
  fs::path p = *local(path);
  std::error_code ec;
  // A missing path gives false before the permission is looked at, so deleting an absent /etc/x is
  // not a 403.
  if (path == "/" || !fs::exists(p, ec)) return boolean(false);
  if (auto refusal = refuseWrite(path)) return *refusal;
  // Files and empty folders need no recursive flag.
  if (fs::is_directory(p, ec) && !fs::is_empty(p, ec) &&
      !(recursive && *recursive == "true")) {
    return RemoteException(403, "PathIsNotEmptyDirectoryException",
                           "org.apache.hadoop.fs.PathIsNotEmptyDirectoryException",
                           "`" + path + " is non empty': Directory is not empty");
  }
  fs::remove_all(p, ec);
  return boolean(!ec);
}

// Needs mu_ held. The range and the overwrite flag stay in the ticket, so the address shows just
// the path and a random id.
HttpResponse Hdfs::redirect(const std::string& op, const std::string& path,
                            bool overwrite, int64_t offset, int64_t length) {
  auto now = std::chrono::steady_clock::now();
  // Expired tickets are dropped whenever a new one is made, which limits the map to those of the
  // last ten minutes.
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    it = it->second.expires < now ? tickets_.erase(it) : std::next(it);
  }
  // Knox hides the data node's address and query in an encrypted "_"
  // parameter; a random ticket that only this server can redeem does the same.
  std::string ticket = RandomHex(24);
  tickets_[ticket] = Ticket{op, path, overwrite, now + kTicketLife, offset, length};
  HttpResponse r = HttpResponse::With(307, "", "application/octet-stream");
  r.Header("Location", base_url_ + "/gateway/default/webhdfs/data/v1/webhdfs/v1" +
                           util::EscapePath(path) + "?_=" + ticket);
  return r;
}

HttpResponse Hdfs::DataNode(const HttpRequest& request, std::string_view rest) {
  constexpr std::string_view kPrefix = "/webhdfs/v1";
  if (rest.substr(0, kPrefix.size()) != kPrefix) return HttpResponse::Empty(404);
  Result<std::string> clean = CleanHdfsPath(rest.substr(kPrefix.size()), true);
  if (!clean) return illegalArgument(clean.error().Text());
  std::optional<std::string> ticket_id = request.Query("_");
  std::lock_guard<std::mutex> lock(mu_);
  auto it = ticket_id ? tickets_.find(*ticket_id) : tickets_.end();
  // A missing, unknown, expired or misplaced ticket gets the same answer. Comparing the path keeps
  // a ticket from being used for another file.
  if (it == tickets_.end() || it->second.path != clean.value() ||
      it->second.expires < std::chrono::steady_clock::now()) {
    return illegalArgument("Invalid value for webhdfs parameter \"_\"");
  }
  // A copy, because the entry is erased below while its fields are still needed.
  Ticket ticket = it->second;
  fs::path p = *local(ticket.path);
  std::error_code ec;
  if (ticket.op == "OPEN" && request.method == "GET") {
    std::ifstream in(p, std::ios::binary);
    if (!in) return notFound("File does not exist: " + ticket.path);
    // Only the range asked for is read: a client reading a large file in
    // ranges at once would otherwise have the whole of it read per range.
    in.seekg(0, std::ios::end);
    // tellg() returns -1 on failure, which is taken as size 0.
    const uint64_t size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    const uint64_t from = std::min<uint64_t>(static_cast<uint64_t>(ticket.offset), size);
    // With size 6, offset 4 and length 100 the count is min(100, 2) = 2. As from is at most size,
    // the subtraction cannot wrap.
    const uint64_t count = ticket.length < 0
                               ? size - from
                               : std::min<uint64_t>(static_cast<uint64_t>(ticket.length), size - from);
    std::string data(count, '\0');
    in.seekg(static_cast<std::streamoff>(from));
    in.read(data.data(), static_cast<std::streamsize>(count));
    // If the file shrank after it was measured, the data is cut to the bytes really read.
    data.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return HttpResponse::With(200, std::move(data), "application/octet-stream");
  }
  if (ticket.op != "CREATE" || request.method != "PUT") {
    return illegalArgument("Invalid value for webhdfs parameter \"_\"");
  }
  // A CREATE ticket works once. It is spent before the checks below, so an upload refused there
  // has to start again at the name node, while an OPEN ticket lasts until it expires.
  tickets_.erase(it);
  // The overwrite flag covers files; a folder is never replaced by an upload.
  if (fs::exists(p, ec) && (!ticket.overwrite || fs::is_directory(p, ec))) {
    HttpResponse r = RemoteException(
        403, "FileAlreadyExistsException", "org.apache.hadoop.fs.FileAlreadyExistsException",
        ticket.path + " for client 127.0.0.1 already exists");
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return r;
  }
  for (std::string at = parentOf(ticket.path); at != "/"; at = parentOf(at)) {
    fs::file_status st = fs::status(*local(at), ec);
    if (fs::exists(st) && !fs::is_directory(st)) {
      return RemoteException(403, "ParentNotDirectoryException",
                             "org.apache.hadoop.fs.ParentNotDirectoryException",
                             "Parent path is not a directory: " + at);
    }
  }
  // The content is written to scratch and then renamed into place, so a failed write leaves
  // nothing under the final name. The counter keeps names of uploads apart.
  fs::path part = scratch_ / ("upload-" + std::to_string(++scratch_count_));
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
    // Flushing here brings out errors such as a full disk before success is reported; the block
    // then closes the stream ahead of the rename.
    if (!out.flush()) {
      fs::remove(part, ec);
      return RemoteException(500, "IOException", "java.io.IOException", "write failed");
    }
  }
  fs::create_directories(p.parent_path(), ec);
  // Replaces an existing file in one step, but requires scratch and root on the same file system.
  // It also fails if the parent folder could not be made, so the check below covers both calls.
  fs::rename(part, p, ec);
  if (ec) {
    fs::remove(part, ec);
    return RemoteException(500, "IOException", "java.io.IOException", "write failed");
  }
  HttpResponse r = HttpResponse::Empty(201);
  r.Header("Location", base_url_ + "/gateway/default/webhdfs/v1" + util::EscapePath(ticket.path));
  return r;
}

// Takes a decoded path and locks mu_, so it must not be called with the lock held.
Result<std::string> Hdfs::Read(std::string_view hdfs_path) const {
  Result<std::string> clean = CleanHdfsPath(hdfs_path, false);
  if (!clean) return clean.error();
  std::lock_guard<std::mutex> lock(mu_);
  std::ifstream in(*local(clean.value()), std::ios::binary);
  if (!in) return Error::NotFound("File does not exist: " + clean.value());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Moves a finished local file into the tree, replacing a file of that name. It does not ask
// refuseWrite, which lets logs reach /app-logs. The source is gone after success or a failed move,
// but stays if the path itself is invalid.
Error Hdfs::Adopt(const fs::path& from, std::string_view hdfs_path) {
  Result<std::string> clean = CleanHdfsPath(hdfs_path, false);
  if (!clean) return clean.error();
  std::lock_guard<std::mutex> lock(mu_);
  fs::path to = *local(clean.value());
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (ec) {
    fs::remove(from, ec);
    return Error::Failed("cannot store " + clean.value());
  }
  return Error();
}

// Returns a name without creating the file. The number comes from the counter that uploads use, so
// no two names from one Hdfs share it.
fs::path Hdfs::ScratchFile(std::string_view hint) {
  std::lock_guard<std::mutex> lock(mu_);
  return scratch_ / (std::string(hint) + "-" + std::to_string(++scratch_count_));
}

}  // namespace mc::sandbox
