// Decoding of a large LISTSTATUS answer into its records: the tree path
// (the whole answer parsed into a JSON value, then decoded) against the
// streaming path (each entry decoded into its record as it is read). Every
// run is a child of a small launcher, so that its peak memory is its own;
// the memory a run adds is its peak less that of a run that does nothing,
// given against the size of the answer's text and against the memory of
// the same records made directly. Times are given against reading the
// answer without decoding it.
//
// Then one huge value: a YARN application report whose diagnostics run to
// hundreds of MiB, made up as it is read so that the answer itself takes
// no memory, streamed into its record; its memory is given as above, and
// its time against reading the same answer without decoding it.
//
//   json_bench [MiB of answer, default 64] [rounds, default 3]
//              [MiB of diagnostics, default 200]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/platform/file.h"
#include "frame/rest/json.h"
#include "frame/rest/json_stream.h"
#include "models/webhdfs.h"
#include "models/yarn.h"

namespace {

namespace fs = std::filesystem;
using mc::models::HDFSFileStatus;
using mc::models::HDFSListStatus;

// Entry i of the listing, as a name node would list a data folder.
HDFSFileStatus entry(int64_t i) {
  HDFSFileStatus s;
  s.AccessTime = 1700000000000 + i;
  s.BlockSize = 134217728;
  s.ChildrenNum = 0;
  s.FileID = 16386 + i;
  s.Group = "hadoop";
  s.Length = 1000 + i * 7;
  s.ModificationTime = 1700000000500 + i;
  s.Owner = "alice";
  char name[64];
  std::snprintf(name, sizeof name, "part-%08lld-c000.snappy.parquet",
                static_cast<long long>(i));
  s.PathSuffix = name;
  s.Permission = "644";
  s.Replication = 3;
  s.StoragePolicy = 0;
  s.Type = "FILE";
  return s;
}

std::string entryText(const HDFSFileStatus& s) {
  char buf[512];
  std::snprintf(
      buf, sizeof buf,
      "{\"accessTime\":%lld,\"blockSize\":%lld,\"childrenNum\":%lld,"
      "\"fileId\":%lld,\"group\":\"%s\",\"length\":%lld,"
      "\"modificationTime\":%lld,\"owner\":\"%s\",\"pathSuffix\":\"%s\","
      "\"permission\":\"%s\",\"replication\":%lld,\"storagePolicy\":%lld,"
      "\"type\":\"%s\"}",
      static_cast<long long>(s.AccessTime), static_cast<long long>(s.BlockSize),
      static_cast<long long>(s.ChildrenNum), static_cast<long long>(s.FileID),
      s.Group.c_str(), static_cast<long long>(s.Length),
      static_cast<long long>(s.ModificationTime), s.Owner.c_str(),
      s.PathSuffix.c_str(), s.Permission.c_str(),
      static_cast<long long>(s.Replication),
      static_cast<long long>(s.StoragePolicy), s.Type.c_str());
  return buf;
}

// Whether the records are the entries the answer lists.
bool expected(const HDFSListStatus& list, int64_t count) {
  const auto& got = list.FileStatuses.FileStatus;
  if (static_cast<int64_t>(got.size()) != count) return false;
  for (int64_t i : {int64_t{0}, count / 2, count - 1}) {
    if (got[i].PathSuffix != entry(i).PathSuffix || got[i].FileID != entry(i).FileID) {
      return false;
    }
  }
  return true;
}

// Launcher jobs: the answer's path and its count of entries.
int idleJob(const std::vector<std::string>&) { return 0; }

int readJob(const std::vector<std::string>& args) {
  auto in = mc::frame::FileReadSeeker::Open(args[0]);
  if (!in) return 2;
  char buf[16384];
  for (;;) {
    auto n = (*in)->Read(buf, sizeof buf);
    if (!n) return 3;
    if (*n == 0) return 0;
  }
}

int recordsJob(const std::vector<std::string>& args) {
  const int64_t count = std::stoll(args[1]);
  HDFSListStatus list;
  for (int64_t i = 0; i < count; ++i) list.FileStatuses.FileStatus.push_back(entry(i));
  return expected(list, count) ? 0 : 4;
}

int treeJob(const std::vector<std::string>& args) {
  auto in = mc::frame::FileReadSeeker::Open(args[0]);
  if (!in) return 2;
  HDFSListStatus list;
  {
    auto value = mc::frame::ReadJSONValue(**in);
    if (!value) return 3;
    if (DecodeJSON(*value, &list)) return 3;
  }
  return expected(list, std::stoll(args[1])) ? 0 : 4;
}

int streamJob(const std::vector<std::string>& args) {
  auto in = mc::frame::FileReadSeeker::Open(args[0]);
  if (!in) return 2;
  HDFSListStatus list;
  if (mc::frame::ReadJSONInto(**in, &list)) return 3;
  return expected(list, std::stoll(args[1])) ? 0 : 4;
}

// An application report whose diagnostics are `bytes` long, made up as it
// is read: a failed job's stack trace, repeated, with its line breaks and
// tabs escaped as a ResourceManager writes them.
class HugeReport : public mc::frame::Reader {
 public:
  explicit HugeReport(int64_t bytes) : left_(bytes) {
    pending_ =
        R"({"app":{"id":"application_1700000000000_0042","user":"alice",)"
        R"("state":"FINISHED","finalStatus":"FAILED","diagnostics":")";
  }
  mc::Result<size_t> Read(char* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      if (at_ == pending_.size()) {
        if (!refill()) break;
      }
      const size_t k = std::min(n - done, pending_.size() - at_);
      pending_.copy(buf + done, k, at_);
      at_ += k;
      done += k;
    }
    return done;
  }

 private:
  bool refill() {
    static const std::string kLine =
        R"(Job aborted due to stage failure: Task 3 in stage 7.0 failed 4 )"
        R"(times\n\tat org.apache.spark.scheduler.DAGScheduler.)"
        R"(failJobAndIndependentStages(DAGScheduler.scala:1889)\n)";
    if (left_ > 0) {
      at_ = 0;
      pending_.clear();
      while (left_ > 0 && pending_.size() < 16384) {
        const std::string_view piece(kLine.data(),
                                     static_cast<size_t>(std::min<int64_t>(
                                         left_, static_cast<int64_t>(kLine.size()))));
        pending_ += piece;
        left_ -= static_cast<int64_t>(piece.size());
      }
      // A line cut by the size must not end in half an escape.
      while (!pending_.empty() && pending_.back() == '\\') pending_.pop_back();
      return true;
    }
    if (ended_) return false;
    ended_ = true;
    at_ = 0;
    pending_ = R"(","logAggregationStatus":"SUCCEEDED"}})";
    return true;
  }

  int64_t left_;
  std::string pending_;
  size_t at_ = 0;
  bool ended_ = false;
};

int hugeReadJob(const std::vector<std::string>& args) {
  HugeReport in(std::stoll(args[0]) * 1048576);
  char buf[16384];
  for (;;) {
    auto n = in.Read(buf, sizeof buf);
    if (!n) return 3;
    if (*n == 0) return 0;
  }
}

int hugeStreamJob(const std::vector<std::string>& args) {
  HugeReport in(std::stoll(args[0]) * 1048576);
  mc::models::RMAppInfo info;
  if (mc::frame::ReadJSONInto(in, &info)) return 3;
  const mc::models::RMApp& app = info.App;
  if (app.ID != "application_1700000000000_0042" ||
      app.LogAggregationStatus != "SUCCEEDED" ||
      !app.Diagnostics.starts_with("Job aborted due to stage failure")) {
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Launcher launcher({{"idle", &idleJob},
                            {"read", &readJob},
                            {"records", &recordsJob},
                            {"tree", &treeJob},
                            {"stream", &streamJob},
                            {"huge-read", &hugeReadJob},
                            {"huge-stream", &hugeStreamJob}});
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int64_t huge_mib = argc > 3 ? std::atoll(argv[3]) : 200;
  char tmpl[] = "/tmp/json_benchXXXXXX";
  const std::string work = mkdtemp(tmpl);
  const std::string path = work + "/liststatus.json";

  int64_t count = 0, bytes = 0;
  {
    std::ofstream out(path, std::ios::binary);
    const std::string head = "{\"FileStatuses\":{\"FileStatus\":[\n";
    out << head;
    bytes += static_cast<int64_t>(head.size());
    while (bytes < mib * 1048576) {
      std::string e = (count > 0 ? ",\n" : "") + entryText(entry(count));
      out << e;
      bytes += static_cast<int64_t>(e.size());
      ++count;
    }
    out << "\n]}}\n";
    bytes += 5;
  }
  std::printf("answer: %.1f MiB, %lld entries\n", bytes / 1048576.0,
              static_cast<long long>(count));

  const std::string n = std::to_string(count);
  struct Method {
    const char* name;
    bench::Measured best{1e9, 1e9, 0};
  } methods[] = {{"idle"}, {"read"}, {"records"}, {"tree"}, {"stream"}};
  for (int r = 0; r < rounds; ++r) {
    for (Method& m : methods) {
      bench::Measured got = launcher.Run({m.name, path, n});
      if (got.seconds < m.best.seconds) m.best.seconds = got.seconds;
      if (m.best.peak_kib == 0 || got.peak_kib < m.best.peak_kib) {
        m.best.peak_kib = got.peak_kib;
      }
    }
  }
  const bench::Measured& idle = methods[0].best;
  const bench::Measured& read = methods[1].best;
  const double records_kib = static_cast<double>(methods[2].best.peak_kib - idle.peak_kib);
  const double text_kib = bytes / 1024.0;
  std::printf("records made directly: %.1f MiB\n", records_kib / 1024);
  for (int i = 3; i < 5; ++i) {
    const bench::Measured& m = methods[i].best;
    const double added = static_cast<double>(m.peak_kib - idle.peak_kib);
    std::printf("%-6s %.3f s (%.2f x reading), memory %.1f MiB: %.2f x the "
                "text, %.2f x the records\n",
                methods[i].name, m.seconds, m.seconds / read.seconds,
                added / 1024, added / text_kib, added / records_kib);
  }
  const double ratio = static_cast<double>(methods[4].best.peak_kib - idle.peak_kib) /
                       static_cast<double>(methods[3].best.peak_kib - idle.peak_kib);
  std::printf("stream / tree: memory %.2f, time %.2f\n", ratio,
              methods[4].best.seconds / methods[3].best.seconds);
  fs::remove_all(work);

  const std::string huge = std::to_string(huge_mib);
  bench::Measured huge_idle{1e9, 1e9, 0}, huge_read{1e9, 1e9, 0},
      huge_stream{1e9, 1e9, 0};
  auto keepBest = [](bench::Measured* best, const bench::Measured& got) {
    if (got.seconds < best->seconds) best->seconds = got.seconds;
    if (best->peak_kib == 0 || got.peak_kib < best->peak_kib) {
      best->peak_kib = got.peak_kib;
    }
  };
  for (int r = 0; r < rounds; ++r) {
    keepBest(&huge_idle, launcher.Run({"idle"}));
    keepBest(&huge_read, launcher.Run({"huge-read", huge}));
    keepBest(&huge_stream, launcher.Run({"huge-stream", huge}));
  }
  const double huge_added =
      static_cast<double>(huge_stream.peak_kib - huge_idle.peak_kib) / 1024;
  std::printf("report with %lld MiB of diagnostics: stream %.3f s (%.2f x "
              "reading), memory %.1f MiB (%.3f x the text)\n",
              static_cast<long long>(huge_mib), huge_stream.seconds,
              huge_stream.seconds / huge_read.seconds, huge_added,
              huge_added / static_cast<double>(huge_mib));
  return 0;
}
