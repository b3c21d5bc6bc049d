// The whole spark-logs --executor command, run as the shipped program
// against a fake HTTPS gateway that serves large aggregated-log files,
// against a baseline that only inflates the same compressed data blocks
// with zlib into files. Each run happens in a child process, so that its
// peak memory is its own.
//
//   logs_bench [MiB of logs, default 384] [files, default 3] [rounds, default 3]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logwriter/tfile_writer.h"
#include "testing/fake_server.h"
#include "testing/test_ca.h"

namespace {

namespace fs = std::filesystem;
using mc::logwriter::AggregatedLogWriter;
using mc::logwriter::LogFile;
using mc::logwriter::TFileWriter;
using mc::testing::Answer;
using mc::testing::ReceivedRequest;
using nlohmann::json;

constexpr char kApp[] = "application_1700000000000_0007";
constexpr char kDriver[] = "container_1700000000000_0007_01_000001";

struct Run {
  double seconds = 0;
  long peak_kib = 0;
};

Run measured(pid_t pid, std::chrono::steady_clock::time_point start) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run failed (status %d)\n", status);
    std::exit(1);
  }
  return r;
}

Run inChild(const std::function<int()>& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return measured(pid, start);
}

Run program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return measured(pid, start);
}

void removeAll(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The compressed blocks of every file, inflated with zlib into one file each.
int baseline(const std::vector<std::pair<std::string, std::vector<TFileWriter::Block>>>& files,
             const std::string& out_dir) {
  std::vector<unsigned char> src(256 * 1024), dst(256 * 1024);
  int n_out = 0;
  for (const auto& [path, blocks] : files) {
    int in = open(path.c_str(), O_RDONLY);
    for (const auto& block : blocks) {
      std::string out_path = out_dir + "/block" + std::to_string(n_out++);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      z_stream z{};
      inflateInit(&z);
      int64_t offset = block.offset, left = block.size;
      int rc = Z_OK;
      while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
          ssize_t n = pread(in, src.data(), std::min<int64_t>(left, src.size()), offset);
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
        if (have > 0 && write(out, dst.data(), have) != static_cast<ssize_t>(have)) return 7;
      }
      inflateEnd(&z);
      close(out);
    }
    close(in);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 384;
  const int n_files = argc > 2 ? std::atoi(argv[2]) : 3;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  char tmpl[] = "/tmp/logs_benchXXXXXX";
  const std::string work = mkdtemp(tmpl);
  const std::string tmp = work + "/tmp", out = work + "/out", home = work + "/home";
  for (const auto& d : {tmp, out, home}) fs::create_directory(d);

  // One file per node; the driver on the first, executors with a large
  // stderr and a smaller stdout everywhere.
  const int64_t per_file = mib * 1024 * 1024 / n_files;
  std::vector<std::pair<std::string, std::vector<TFileWriter::Block>>> files;
  std::vector<std::pair<std::string, std::string>> served;  // name, bytes
  int64_t written = 0, executor_bytes = 0;
  int container = 1;
  for (int f = 0; f < n_files; ++f) {
    const std::string name = "worker" + std::to_string(f + 1) + ".example.com_45454";
    const std::string path = work + "/" + name;
    auto writer = TFileWriter::Create(path, TFileWriter::Options{});
    if (!writer) return 1;
    AggregatedLogWriter records(**writer);
    records.WriteVersion();
    records.WriteAcl({{"VIEW_APP", "alice"}, {"MODIFY_APP", "alice"}});
    records.WriteOwner("alice");
    const int containers = 4;
    for (int c = 0; c < containers; ++c, ++container) {
      int64_t share = per_file / containers;
      std::vector<LogFile> logs = {
          LogFile::Text("prelaunch.out", "Setting up env variables\n"),
          LogFile::Generated("stderr", share * 9 / 10, container),
          LogFile::Generated("stdout", share - share * 9 / 10, 1000 + container)};
      char id[64];
      std::snprintf(id, sizeof id, "container_1700000000000_0007_01_%06d", container);
      for (const auto& l : logs) {
        written += l.length();
        if (container != 1) executor_bytes += l.length();
      }
      records.WriteContainer(id, logs);
    }
    if ((*writer)->Close()) return 1;
    files.emplace_back(path, (*writer)->blocks());
    served.emplace_back(name, readFile(path));
  }
  int64_t stored = 0;
  for (const auto& s : served) stored += s.second.size();
  std::printf("%d files: %.1f MiB stored, %.1f MiB of logs (%.1f MiB of executors)\n",
              n_files, stored / 1048576.0, written / 1048576.0, executor_bytes / 1048576.0);

  // The gateway.
  mc::testing::FakeServer server;
  const std::string apps = std::string("/gateway/default/resourcemanager/v1/cluster/apps/") + kApp;
  const std::string folder = std::string("/gateway/default/webhdfs/v1/app-logs/livy/logs/") + kApp;
  server.On("GET", apps + "/state", Answer::JSON(200, R"({"state":"FINISHED"})"));
  server.On("GET", apps + "/appattempts",
            Answer::JSON(200, json{{"appAttempts",
                                    {{"appAttempt",
                                      {{{"id", 1},
                                        {"containerId", kDriver},
                                        {"logsLink", "http://worker1.example.com:8042/x"}}}}}}}
                                  .dump()));
  json list = json::array();
  for (const auto& [name, bytes] : served) {
    list.push_back({{"pathSuffix", name}, {"type", "FILE"}, {"length", bytes.size()}});
  }
  server.On("GET", folder,
            Answer::JSON(200, json{{"FileStatuses", {{"FileStatus", list}}}}.dump()));
  for (const auto& entry : served) {
    const std::string* bytes = &entry.second;
    server.On("GET", folder + "/" + entry.first, [bytes](const ReceivedRequest& r) {
      if (r.raw_query.find("op=OPEN") != std::string::npos) {
        Answer a = Answer::JSON(200, *bytes);
        a.content_type = "application/octet-stream";
        return a;
      }
      return Answer::JSON(200, json{{"FileStatus", {{"type", "FILE"}, {"length", bytes->size()}}}}.dump());
    });
  }
  fs::create_directories(home + "/.quellon/plugins/marlow-compute");
  std::ofstream(home + "/.quellon/plugins/marlow-compute/config.json")
      << json{{"endpoint", "https://127.0.0.1"}, {"knoxPort", server.port()}}.dump();

  const std::vector<std::string> args = {MC_BINARY_PATH, "spark-logs", "--user", "alice",
                                         "--password", "pw", "--executor", "--applicationID",
                                         "--outputDir", out, kApp};
  const std::vector<std::string> env = {
      "HOME=" + home, "QUELLON_HOME=" + home, "QUELLON_COLOR=false", "TMPDIR=" + tmp,
      "SSL_CERT_FILE=" + mc::testing::SharedTestCA().ca_file(), "PATH=/usr/bin:/bin"};

  Run best_cmd{1e9, 0}, best_base{1e9, 0};
  long worst_peak = 0;
  for (int i = 0; i < rounds; ++i) {
    Run b = inChild([&] { return baseline(files, out); });
    removeAll(out);
    Run c = program(args, env);
    int64_t saved = 0;
    for (const auto& e : fs::directory_iterator(out)) saved += fs::file_size(e.path());
    if (saved != executor_bytes || !fs::is_empty(tmp)) {
      std::fprintf(stderr, "the command saved %lld bytes, want %lld\n",
                   static_cast<long long>(saved), static_cast<long long>(executor_bytes));
      return 1;
    }
    removeAll(out);
    std::printf("round %d: spark-logs %.3f s (peak %ld KiB), baseline %.3f s (peak %ld KiB)\n",
                i + 1, c.seconds, c.peak_kib, b.seconds, b.peak_kib);
    if (c.seconds < best_cmd.seconds) best_cmd = c;
    if (b.seconds < best_base.seconds) best_base = b;
    worst_peak = std::max(worst_peak, c.peak_kib);
  }
  std::printf("spark-logs --executor %.3f s, baseline %.3f s, ratio %.2f; peak memory "
              "%ld KiB (baseline %ld KiB)\n",
              best_cmd.seconds, best_base.seconds, best_cmd.seconds / best_base.seconds,
              worst_peak, best_base.peak_kib);
  fs::remove_all(work);
  return 0;
}
