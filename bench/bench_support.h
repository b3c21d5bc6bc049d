// What the benchmarks share: a launcher that runs every measured run as a
// child of a small process, and the zlib-only baseline that the aggregated-
// log reader is measured against.
#ifndef MC_BENCH_BENCH_SUPPORT_H_
#define MC_BENCH_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Measured {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the run alone
  long peak_kib = 0;       // the run's own peak resident set
};

// A job of the launcher: runs in a fresh child with the request's
// arguments; its return value is the child's exit status (0 for success).
using Job = int (*)(const std::vector<std::string>& args);

// The peak resident set that wait4 reports for a child counts every page
// the child had when it was forked (and, across an exec, the old image's
// peak). A child forked from a benchmark that holds hundreds of MiB of test
// data would report those. The launcher is forked first thing in main,
// while the process is still small, and forks every measured run itself,
// so each figure is the run's own. Requests and results go through pipes.
class Launcher {
 public:
  // Call before anything large is allocated. Job names are the requests'
  // first element; "exec" is built in (see Exec).
  explicit Launcher(std::map<std::string, Job> jobs) {
    int req[2], res[2];
    if (pipe(req) != 0 || pipe(res) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(req[1]);
      close(res[0]);
      serve(jobs, req[0], res[1]);
      _exit(0);
    }
    close(req[0]);
    close(res[1]);
    to_ = req[1];
    from_ = res[0];
  }
  ~Launcher() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // A request that runs a program with exactly the given environment, its
  // standard output going to /dev/null.
  static std::vector<std::string> Exec(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& env) {
    std::vector<std::string> r = {"exec", std::to_string(argv.size())};
    r.insert(r.end(), argv.begin(), argv.end());
    r.insert(r.end(), env.begin(), env.end());
    return r;
  }

  // Runs the job (or "exec") and ends the benchmark when it fails.
  Measured Run(const std::vector<std::string>& request) {
    writeStrings(to_, request);
    Result r{};
    if (!readAll(from_, &r, sizeof r)) std::abort();
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
      std::fprintf(stderr, "%s failed (status %d)\n", request[0].c_str(),
                   r.status);
      std::exit(1);
    }
    return Measured{r.seconds, r.cpu_seconds, r.peak_kib};
  }

 private:
  struct Result {
    double seconds;
    double cpu_seconds;
    long peak_kib;
    int status;
  };

  static bool readAll(int fd, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t k = read(fd, p, n);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  static void writeAll(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t k = write(fd, p, n);
      if (k <= 0) std::abort();
      p += k;
      n -= static_cast<size_t>(k);
    }
  }
  static void writeStrings(int fd, const std::vector<std::string>& v) {
    uint32_t count = static_cast<uint32_t>(v.size());
    writeAll(fd, &count, sizeof count);
    for (const std::string& s : v) {
      uint32_t n = static_cast<uint32_t>(s.size());
      writeAll(fd, &n, sizeof n);
      writeAll(fd, s.data(), s.size());
    }
  }
  static bool readStrings(int fd, std::vector<std::string>* v) {
    uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count)) return false;
    v->assign(count, std::string());
    for (std::string& s : *v) {
      uint32_t n = 0;
      if (!readAll(fd, &n, sizeof n)) return false;
      s.resize(n);
      if (n > 0 && !readAll(fd, s.data(), n)) return false;
    }
    return true;
  }

  static void exec(const std::vector<std::string>& request) {
    std::vector<char*> argv, envp;
    const size_t argc = std::stoul(request[1]);
    for (size_t i = 2; i < request.size(); ++i) {
      (i < 2 + argc ? argv : envp).push_back(const_cast<char*>(request[i].c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  static void serve(const std::map<std::string, Job>& jobs, int in, int out) {
    std::vector<std::string> request;
    while (readStrings(in, &request)) {
      if (request.empty()) _exit(2);
      auto start = std::chrono::steady_clock::now();
      pid_t pid = fork();
      if (pid == 0) {
        if (request[0] == "exec") exec(request);
        auto job = jobs.find(request[0]);
        if (job == jobs.end()) _exit(126);
        _exit(job->second(
            std::vector<std::string>(request.begin() + 1, request.end())));
      }
      Result r{};
      rusage usage{};
      wait4(pid, &r.status, 0, &usage);
      r.seconds = std::chrono::duration<double>(
                      std::chrono::steady_clock::now() - start)
                      .count();
      r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      r.peak_kib = usage.ru_maxrss;
      writeAll(out, &r, sizeof r);
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The data blocks of one aggregated-log file: offset and stored size.
struct StoredFile {
  std::string path;
  std::vector<std::pair<int64_t, int64_t>> blocks;
};

// Stored files as launcher arguments (a path, then "offset:size" per block,
// then "" to end the file), and back.
inline std::vector<std::string> EncodeFiles(const std::vector<StoredFile>& files) {
  std::vector<std::string> out;
  for (const StoredFile& f : files) {
    out.push_back(f.path);
    for (const auto& [offset, size] : f.blocks) {
      out.push_back(std::to_string(offset) + ":" + std::to_string(size));
    }
    out.push_back("");
  }
  return out;
}
inline std::vector<StoredFile> DecodeFiles(const std::vector<std::string>& args,
                                           size_t from = 0) {
  std::vector<StoredFile> files;
  for (size_t i = from; i < args.size(); ++i) {
    StoredFile f;
    f.path = args[i];
    for (++i; i < args.size() && !args[i].empty(); ++i) {
      size_t colon = args[i].find(':');
      f.blocks.emplace_back(std::stoll(args[i].substr(0, colon)),
                            std::stoll(args[i].substr(colon + 1)));
    }
    files.push_back(std::move(f));
  }
  return files;
}

// The least any reader of these files must do: inflate every compressed data
// block with zlib straight into a file of its own in out_dir. Returns 0, or
// the step that failed.
inline int ZlibBaseline(const std::vector<StoredFile>& files,
                        const std::string& out_dir) {
  std::vector<unsigned char> src(256 * 1024), dst(256 * 1024);
  int n_out = 0;
  for (const StoredFile& file : files) {
    int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 4;
    for (const auto& [block_offset, block_size] : file.blocks) {
      std::string out_path = out_dir + "/block" + std::to_string(n_out++);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (out < 0) return 4;
      z_stream z{};
      if (inflateInit(&z) != Z_OK) return 5;
      int64_t offset = block_offset, left = block_size;
      int rc = Z_OK;
      while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
          ssize_t n = pread(in, src.data(),
                            static_cast<size_t>(std::min<int64_t>(left, src.size())),
                            offset);
          if (n <= 0) return 5;
          offset += n;
          left -= n;
          z.next_in = src.data();
          z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = dst.data();
        z.avail_out = static_cast<uInt>(dst.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return 6;
        size_t have = dst.size() - z.avail_out;
        if (have > 0 && write(out, dst.data(), have) != static_cast<ssize_t>(have)) {
          return 7;
        }
      }
      inflateEnd(&z);
      close(out);
    }
    close(in);
  }
  return 0;
}

}  // namespace bench

#endif  // MC_BENCH_BENCH_SUPPORT_H_
