// The whole spark-logs --executor command, run as the shipped program
// against a fake HTTPS gateway that serves large aggregated-log files,
// against a baseline that only inflates the same compressed data blocks
// with zlib into files. Rounds alternate the two; every run is a child of
// a small launcher, so that its peak memory is its own.
//
//   logs_bench [MiB of logs, default 384] [files, default 3] [rounds, default 3] [cat]
//
// A second case prints the driver's stderr with spark-logs-cat --tail 100
// from one node file of that many MiB in which the driver is a small part,
// against spark-logs --driver on the same file in the same run, and tells
// the bytes fetched. "cat" as fourth argument runs that case alone.
//
// LOGS_BENCH_WRAP, when set, is a command put before the program in every
// run, its program named by full path (a profiler, for instance
// "/usr/bin/perf record -g -o /tmp/p.data --").
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "logwriter/tfile_writer.h"
#include "testing/fake_server.h"
#include "testing/process.h"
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

void removeAll(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Launcher job: the output folder, then the stored files.
int baselineJob(const std::vector<std::string>& args) {
  return bench::ZlibBaseline(bench::DecodeFiles(args, 1), args[0]);
}

double load() {
  double l[1] = {0};
  getloadavg(l, 1);
  return l[0];
}

}  // namespace

// One job of n_files node files holding mib MiB of logs; returns the
// ratio of the best wall times (0 on failure).
double job(bench::Launcher& launcher, int64_t mib, int n_files, int rounds) {
  // Removed on every way out, a failed round included.
  mc::testing::ScopedTempDir work_dir;
  const std::string work = work_dir.path();
  const std::string tmp = work + "/tmp", out = work + "/out", home = work + "/home";
  for (const auto& d : {tmp, out, home}) fs::create_directory(d);

  // One file per node; the driver on the first, executors with a large
  // stderr and a smaller stdout everywhere.
  const int64_t per_file = mib * 1024 * 1024 / n_files;
  std::vector<bench::StoredFile> files;
  // Name and bytes of every file.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> served;
  int64_t written = 0, executor_bytes = 0;
  int container = 1;
  for (int f = 0; f < n_files; ++f) {
    const std::string name = "worker" + std::to_string(f + 1) + ".example.com_45454";
    const std::string path = work + "/" + name;
    auto writer = TFileWriter::Create(path, TFileWriter::Options{});
    if (!writer) return 0;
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
    if ((*writer)->Close()) return 0;
    bench::StoredFile stored{path, {}};
    for (const auto& b : (*writer)->blocks()) stored.blocks.emplace_back(b.offset, b.size);
    files.push_back(std::move(stored));
    served.emplace_back(name, std::make_shared<const std::string>(readFile(path)));
  }
  int64_t stored = 0;
  for (const auto& s : served) stored += s.second->size();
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
    list.push_back({{"pathSuffix", name}, {"type", "FILE"}, {"length", bytes->size()}});
  }
  server.On("GET", folder,
            Answer::JSON(200, json{{"FileStatuses", {{"FileStatus", list}}}}.dump()));
  for (const auto& entry : served) {
    std::shared_ptr<const std::string> bytes = entry.second;
    server.On("GET", folder + "/" + entry.first, [bytes](const ReceivedRequest& r) {
      if (r.raw_query.find("op=OPEN") != std::string::npos) {
        Answer a = Answer::JSON(200, "");
        a.content_type = "application/octet-stream";
        // WebHDFS's range: from "offset", at most "length" bytes.
        size_t offset = 0, length = std::string::npos;
        std::istringstream params(r.raw_query);
        for (std::string p; std::getline(params, p, '&');) {
          if (p.rfind("offset=", 0) == 0) offset = std::stoull(p.substr(7));
          if (p.rfind("length=", 0) == 0) length = std::stoull(p.substr(7));
        }
        offset = std::min(offset, bytes->size());
        if (offset == 0 && length >= bytes->size()) {
          // Served without a copy, so that the gateway's own work stays
          // out of the figures as far as it can.
          a.shared_body = bytes;
        } else {
          a.shared_body = std::make_shared<const std::string>(bytes->substr(offset, length));
        }
        return a;
      }
      return Answer::JSON(200, json{{"FileStatus", {{"type", "FILE"}, {"length", bytes->size()}}}}.dump());
    });
  }
  fs::create_directories(home + "/.quellon/plugins/marlow-compute");
  std::ofstream(home + "/.quellon/plugins/marlow-compute/config.json")
      << json{{"endpoint", "https://127.0.0.1"}, {"knoxPort", server.port()}}.dump();

  std::vector<std::string> command;
  if (const char* wrap = getenv("LOGS_BENCH_WRAP")) {
    std::istringstream words(wrap);
    for (std::string w; words >> w;) command.push_back(w);
  }
  for (std::string a : {std::string(MC_BINARY_PATH), std::string("spark-logs"),
                        std::string("--user"), std::string("alice"), std::string("--password"),
                        std::string("pw"), std::string("--executor"),
                        std::string("--applicationID"), std::string("--outputDir"), out,
                        std::string(kApp)}) {
    command.push_back(a);
  }
  const std::vector<std::string> run = bench::Launcher::Exec(
      command, {"HOME=" + home, "QUELLON_HOME=" + home, "QUELLON_COLOR=false", "TMPDIR=" + tmp,
             "SSL_CERT_FILE=" + mc::testing::SharedTestCA().ca_file(), "PATH=/usr/bin:/bin"});
  std::vector<std::string> base = {"baseline", out};
  for (std::string& a : bench::EncodeFiles(files)) base.push_back(std::move(a));

  // Wall time is what the user waits for, and includes the gateway's TLS
  // work on the other core; processor time is the command's own and less
  // sensitive to a loaded machine.
  const double load_before = load();
  bench::Measured best_cmd{1e9, 1e9, 0}, best_base{1e9, 1e9, 0};
  long worst_peak = 0;
  std::vector<double> ratios, cpu_ratios;
  for (int i = 0; i < rounds; ++i) {
    bench::Measured b = launcher.Run(base);
    removeAll(out);
    bench::Measured c = launcher.Run(run);
    int64_t saved = 0;
    for (const auto& e : fs::directory_iterator(out)) saved += fs::file_size(e.path());
    if (saved != executor_bytes || !fs::is_empty(tmp)) {
      std::fprintf(stderr, "the command saved %lld bytes, want %lld\n",
                   static_cast<long long>(saved), static_cast<long long>(executor_bytes));
      return 0;
    }
    removeAll(out);
    std::printf("round %d: spark-logs %.3f s (cpu %.3f s, peak %ld KiB), baseline %.3f s "
                "(cpu %.3f s, peak %ld KiB), ratio %.2f (cpu %.2f), load %.1f\n",
                i + 1, c.seconds, c.cpu_seconds, c.peak_kib, b.seconds, b.cpu_seconds,
                b.peak_kib, c.seconds / b.seconds, c.cpu_seconds / b.cpu_seconds, load());
    ratios.push_back(c.seconds / b.seconds);
    cpu_ratios.push_back(c.cpu_seconds / b.cpu_seconds);
    best_cmd.seconds = std::min(best_cmd.seconds, c.seconds);
    best_cmd.cpu_seconds = std::min(best_cmd.cpu_seconds, c.cpu_seconds);
    best_base.seconds = std::min(best_base.seconds, b.seconds);
    best_base.cpu_seconds = std::min(best_base.cpu_seconds, b.cpu_seconds);
    best_base.peak_kib = std::max(best_base.peak_kib, b.peak_kib);
    worst_peak = std::max(worst_peak, c.peak_kib);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(cpu_ratios.begin(), cpu_ratios.end());
  std::printf("%d node file%s: spark-logs --executor best %.3f s (cpu %.3f s), baseline best "
              "%.3f s (cpu %.3f s): ratio of the bests %.2f (cpu %.2f), median ratio %.2f "
              "(cpu %.2f); peak memory %ld KiB (baseline %ld KiB); load %.1f to %.1f\n",
              n_files, n_files == 1 ? "" : "s", best_cmd.seconds, best_cmd.cpu_seconds,
              best_base.seconds, best_base.cpu_seconds, best_cmd.seconds / best_base.seconds,
              best_cmd.cpu_seconds / best_base.cpu_seconds, ratios[ratios.size() / 2],
              cpu_ratios[cpu_ratios.size() / 2], worst_peak, best_base.peak_kib, load_before,
              load());
  return best_cmd.seconds / best_base.seconds;
}

// spark-logs-cat --tail 100 of the driver's stderr against spark-logs
// --driver, on one node file of mib MiB of logs whose driver is a small
// part, in the middle of the executors; returns the ratio of the best wall
// times (0 on failure).
double catJob(bench::Launcher& launcher, int64_t mib, int rounds) {
  mc::testing::ScopedTempDir work_dir;
  const std::string work = work_dir.path();
  const std::string tmp = work + "/tmp", out = work + "/out", home = work + "/home";
  for (const auto& d : {tmp, out, home}) fs::create_directory(d);
  const std::string name = "worker1.example.com_45454";
  const std::string path = work + "/" + name;
  auto writer = TFileWriter::Create(path, TFileWriter::Options{});
  if (!writer) return 0;
  AggregatedLogWriter records(**writer);
  records.WriteVersion();
  records.WriteAcl({{"VIEW_APP", "alice"}, {"MODIFY_APP", "alice"}});
  records.WriteOwner("alice");
  const int executors = 8;
  const int64_t share = mib * 1024 * 1024 / executors;
  int64_t driver_stderr = 0;
  for (int c = 0; c <= executors; ++c) {
    char id[64];
    if (c == executors / 2) {
      const LogFile err = LogFile::Generated("stderr", 2 * 1024 * 1024, 7);
      driver_stderr = err.length();
      records.WriteContainer(kDriver, {LogFile::Text("stdout", "driver\n"), err});
      continue;
    }
    std::snprintf(id, sizeof id, "container_1700000000000_0007_01_%06d", c + 2);
    records.WriteContainer(id, {LogFile::Generated("stderr", share * 9 / 10, c),
                                LogFile::Generated("stdout", share / 10, 100 + c)});
  }
  if ((*writer)->Close()) return 0;
  auto bytes = std::make_shared<const std::string>(readFile(path));
  fs::remove(path);
  std::printf("one node file: %.1f MiB stored, driver's stderr %.1f MiB\n",
              bytes->size() / 1048576.0, driver_stderr / 1048576.0);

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
  server.On("GET", folder,
            Answer::JSON(200, json{{"FileStatuses",
                                    {{"FileStatus",
                                      {{{"pathSuffix", name},
                                        {"type", "FILE"},
                                        {"length", bytes->size()}}}}}}}
                                  .dump()));
  auto fetched = std::make_shared<std::atomic<int64_t>>(0);
  server.On("GET", folder + "/" + name, [bytes, fetched](const ReceivedRequest& r) {
    if (r.raw_query.find("op=OPEN") == std::string::npos) {
      return Answer::JSON(200, json{{"FileStatus", {{"type", "FILE"}, {"length", bytes->size()}}}}.dump());
    }
    Answer a = Answer::JSON(200, "");
    a.content_type = "application/octet-stream";
    size_t offset = 0, length = std::string::npos;
    std::istringstream params(r.raw_query);
    for (std::string p; std::getline(params, p, '&');) {
      if (p.rfind("offset=", 0) == 0) offset = std::stoull(p.substr(7));
      if (p.rfind("length=", 0) == 0) length = std::stoull(p.substr(7));
    }
    offset = std::min(offset, bytes->size());
    a.shared_body = std::make_shared<const std::string>(bytes->substr(offset, length));
    // What is answered, whether or not the reader takes all of it.
    *fetched += static_cast<int64_t>(a.shared_body->size());
    return a;
  });
  fs::create_directories(home + "/.quellon/plugins/marlow-compute");
  std::ofstream(home + "/.quellon/plugins/marlow-compute/config.json")
      << json{{"endpoint", "https://127.0.0.1"}, {"knoxPort", server.port()}}.dump();
  const std::vector<std::string> env = {
      "HOME=" + home, "QUELLON_HOME=" + home, "QUELLON_COLOR=false", "TMPDIR=" + tmp,
      "SSL_CERT_FILE=" + mc::testing::SharedTestCA().ca_file(), "PATH=/usr/bin:/bin"};
  const std::vector<std::string> common = {MC_BINARY_PATH, "", "--user", "alice",
                                           "--password", "pw", "--applicationID"};
  std::vector<std::string> cat = common, logs = common;
  cat[1] = "spark-logs-cat";
  for (const char* a : {"--tail", "100", kApp}) cat.push_back(a);
  logs[1] = "spark-logs";
  for (const std::string& a : {std::string("--driver"), std::string("--outputDir"), out,
                               std::string(kApp)}) {
    logs.push_back(a);
  }
  bench::Measured best_cat{1e9, 1e9, 0}, best_logs{1e9, 1e9, 0};
  int64_t cat_fetched = 0, logs_fetched = 0;
  for (int i = 0; i < rounds; ++i) {
    *fetched = 0;
    bench::Measured l = launcher.Run(bench::Launcher::Exec(logs, env));
    logs_fetched = *fetched;
    removeAll(out);
    *fetched = 0;
    bench::Measured c = launcher.Run(bench::Launcher::Exec(cat, env));
    cat_fetched = *fetched;
    if (!fs::is_empty(tmp)) return 0;
    std::printf("round %d: spark-logs-cat %.3f s (peak %ld KiB, %.2f MiB fetched), "
                "spark-logs --driver %.3f s (peak %ld KiB, %.1f MiB fetched), ratio %.3f\n",
                i + 1, c.seconds, c.peak_kib, cat_fetched / 1048576.0, l.seconds, l.peak_kib,
                logs_fetched / 1048576.0, c.seconds / l.seconds);
    best_cat.seconds = std::min(best_cat.seconds, c.seconds);
    best_cat.peak_kib = std::max(best_cat.peak_kib, c.peak_kib);
    best_logs.seconds = std::min(best_logs.seconds, l.seconds);
    best_logs.peak_kib = std::max(best_logs.peak_kib, l.peak_kib);
  }
  std::printf("driver's stderr --tail 100 of a %.0f MiB node file: spark-logs-cat best %.3f s, "
              "peak %ld KiB, %.2f MiB fetched; spark-logs --driver best %.3f s, peak %ld KiB, "
              "%.1f MiB fetched: %.1f times faster (aim 5, peak under 32 MiB)\n",
              bytes->size() / 1048576.0, best_cat.seconds, best_cat.peak_kib,
              cat_fetched / 1048576.0, best_logs.seconds, best_logs.peak_kib,
              logs_fetched / 1048576.0, best_logs.seconds / best_cat.seconds);
  return best_cat.seconds / best_logs.seconds;
}

int main(int argc, char** argv) {
  bench::Launcher launcher({{"baseline", &baselineJob}});
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 384;
  const int n_files = argc > 2 ? std::atoi(argv[2]) : 6;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (argc > 4 && std::string(argv[4]) == "cat") {
    return catJob(launcher, mib, rounds) == 0 ? 1 : 0;
  }
  // The aims: one node file at most 1.25 times the zlib floor; a job over
  // four or more node files no slower than the floor, the overlap and the
  // second core paying for the download and the parsing.
  const double one = job(launcher, mib, 1, rounds);
  const double many = job(launcher, mib, std::max(n_files, 4), rounds);
  const double cat = catJob(launcher, mib, rounds);
  if (one == 0 || many == 0 || cat == 0) return 1;
  std::printf("ratios to the zlib floor: one node file %.2f (aim 1.25), %d node files %.2f "
              "(aim 1.00); machine load %.1f\n",
              one, std::max(n_files, 4), many, load());
  return 0;
}
