// Extraction of a large aggregated-log file against a baseline that inflates
// the same compressed data blocks with zlib straight into files. Every run
// is a child of a small launcher, so that its peak memory is its own.
//
//   tfile_bench [MiB of logs, default 384] [rounds, default 3]
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "testing/tfile_writer.h"
#include "tfile/tfile.h"

namespace {

namespace fs = std::filesystem;
using mc::testing::AggregatedLogWriter;
using mc::testing::LogFile;
using mc::testing::TFileWriter;

void removeAll(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
}

// Launcher job: the file, the bytes of logs it holds, the temporary folder.
int extractJob(const std::vector<std::string>& args) {
  setenv("TMPDIR", args[2].c_str(), 1);
  auto source = mc::frame::FileReadSeeker::Open(args[0]);
  if (!source) return 2;
  mc::testing::RecordingUI ui(false);
  mc::frame::MapEnvironment env;
  auto contents = mc::tfile::ParseTFileForLogs(ui, **source, env);
  if (!contents) {
    std::fprintf(stderr, "%s\n", contents.error().Text().c_str());
    return 3;
  }
  int64_t total = 0;
  for (const auto& b : (*contents)->Blocks) {
    for (const auto& l : b.Logs) total += fs::file_size(l.LogContentPath);
  }
  return total == std::stoll(args[1]) ? 0 : 4;
}

// Launcher job: the output folder, then the stored files.
int baselineJob(const std::vector<std::string>& args) {
  return bench::ZlibBaseline(bench::DecodeFiles(args, 1), args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Launcher launcher({{"extract", &extractJob}, {"baseline", &baselineJob}});
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 384;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/tfile_benchXXXXXX";
  const std::string work = mkdtemp(tmpl);
  const std::string tmp = work + "/tmp", out = work + "/out";
  fs::create_directory(tmp);
  fs::create_directory(out);

  // A driver with a large stderr and executors with stderr and stdout, in
  // the proportions of a busy Spark application.
  const std::string path = work + "/worker1.example.com_45454";
  const int64_t total = mib * 1024 * 1024;
  auto writer = TFileWriter::Create(path, TFileWriter::Options{});
  if (!writer) return 1;
  AggregatedLogWriter records(**writer);
  records.WriteVersion();
  records.WriteAcl({{"VIEW_APP", "alice"}, {"MODIFY_APP", "alice"}});
  records.WriteOwner("alice");
  const int containers = 12;
  int64_t written = 0;
  for (int c = 1; c <= containers; ++c) {
    int64_t share = c == 1 ? total / 4 : (total - total / 4) / (containers - 1);
    if (c == containers) share = total - written - 4096 * containers;
    std::vector<LogFile> logs = {
        LogFile::Text("prelaunch.out", "Setting up env variables\n"),
        LogFile::Generated("stderr", share * 9 / 10, c),
        LogFile::Generated("stdout", share - share * 9 / 10, 1000 + c)};
    for (const auto& l : logs) written += l.length();
    char id[64];
    std::snprintf(id, sizeof id, "container_1700000000000_0007_01_%06d", c);
    records.WriteContainer(id, logs);
  }
  if ((*writer)->Close()) return 1;
  bench::StoredFile stored{path, {}};
  for (const auto& b : (*writer)->blocks()) stored.blocks.emplace_back(b.offset, b.size);
  std::printf("file: %.1f MiB stored, %zu data blocks, %.1f MiB of logs\n",
              fs::file_size(path) / 1048576.0, stored.blocks.size(), written / 1048576.0);
  std::vector<std::string> base = {"baseline", out};
  for (std::string& a : bench::EncodeFiles({stored})) base.push_back(std::move(a));
  const std::vector<std::string> extract = {"extract", path, std::to_string(written), tmp};

  bench::Measured best_extract{1e9, 1e9, 0}, best_base{1e9, 1e9, 0};
  for (int i = 0; i < rounds; ++i) {
    bench::Measured b = launcher.Run(base);
    removeAll(out);
    bench::Measured e = launcher.Run(extract);
    removeAll(tmp);
    std::printf("round %d: extraction %.3f s (peak %ld KiB), baseline %.3f s (peak %ld KiB)\n",
                i + 1, e.seconds, e.peak_kib, b.seconds, b.peak_kib);
    if (e.seconds < best_extract.seconds) best_extract = e;
    if (b.seconds < best_base.seconds) best_base = b;
  }
  std::printf("extraction %.3f s, baseline %.3f s, ratio %.2f; peak memory "
              "%ld KiB (baseline %ld KiB)\n",
              best_extract.seconds, best_base.seconds,
              best_extract.seconds / best_base.seconds, best_extract.peak_kib,
              best_base.peak_kib);
  fs::remove_all(work);
  return 0;
}
