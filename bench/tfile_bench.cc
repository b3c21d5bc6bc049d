// Extraction of a large aggregated-log file against a baseline that inflates
// the same compressed data blocks with zlib straight into files. Each run
// happens in a child process, so that its peak memory is its own.
//
//   tfile_bench [MiB of logs, default 384] [rounds, default 3]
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
#include <functional>
#include <string>
#include <vector>

#include "testing/tfile_writer.h"
#include "tfile/tfile.h"

namespace {

namespace fs = std::filesystem;
using mc::testing::AggregatedLogWriter;
using mc::testing::LogFile;
using mc::testing::TFileWriter;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs body in a child process; its exit status 0 means success.
Run inChild(const std::function<int()>& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(body());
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

void removeAll(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
}

int extract(const std::string& path, int64_t want_bytes) {
  auto source = mc::tfile::FileReadSeeker::Open(path);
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
  return total == want_bytes ? 0 : 4;
}

// The same compressed blocks, inflated with zlib into one file each.
int baseline(const std::string& path, const std::vector<TFileWriter::Block>& blocks,
             const std::string& out_dir) {
  int in = open(path.c_str(), O_RDONLY);
  std::vector<unsigned char> src(256 * 1024), dst(256 * 1024);
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string out_path = out_dir + "/block" + std::to_string(i);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    z_stream z{};
    inflateInit(&z);
    int64_t offset = blocks[i].offset, left = blocks[i].size;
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 384;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/tfile_benchXXXXXX";
  const std::string work = mkdtemp(tmpl);
  const std::string tmp = work + "/tmp", out = work + "/out";
  fs::create_directory(tmp);
  fs::create_directory(out);
  setenv("TMPDIR", tmp.c_str(), 1);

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
  const auto blocks = (*writer)->blocks();
  std::printf("file: %.1f MiB stored, %zu data blocks, %.1f MiB of logs\n",
              fs::file_size(path) / 1048576.0, blocks.size(), written / 1048576.0);

  Run best_extract{1e9, 0}, best_base{1e9, 0};
  for (int i = 0; i < rounds; ++i) {
    Run b = inChild([&] { return baseline(path, blocks, out); });
    removeAll(out);
    Run e = inChild([&] { return extract(path, written); });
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
