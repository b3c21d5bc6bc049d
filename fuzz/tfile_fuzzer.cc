// Feeds arbitrary bytes to the whole aggregated-log parse, with tracing on so
// that every trace text is built too, then saves the logs the way spark-logs
// does: one container (chosen by the input's length) as the driver, every
// other one as an executor, each log renamed to a name made from its
// container ID and log name inside an output folder. Besides the sanitizers'
// findings, these are crashes:
// - a parse that leaves a file behind that no result names;
// - a saved log whose name is not a single name directly in the output
//   folder, or any file or folder appearing anywhere else (the output
//   folder lies inside a private folder that is listed after every run).
// A second walk hands the logs of every other container to a sink, as
// spark-logs-cat reads them, passing over what the file's index rules out:
// it must write no file, and hand over no more bytes than each log's
// stored length.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "commands/spark_logs/log_output.h"
#include "frame/platform/environment.h"
#include "frame/platform/temp_file.h"
#include "scratch_folder.h"
#include "testing/tfile_writer.h"
#include "tfile/tfile.h"
#include "tfile/tfile_reader.h"

namespace {

// <root>/tmp: the temporary folder of the parse; <root>/out/logs: the output
// folder. Nothing else may ever appear below <root>.
struct Folders {
  std::string root, tmp, out_parent, out;
};

Folders& folders() {
  static Folders f;
  return f;
}

// The names in a folder, sorted.
std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    fprintf(stderr, "cannot list %s\n", dir.c_str());
    abort();
  }
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      names.insert(e->d_name);
    }
  }
  closedir(d);
  return names;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += "[" + n + "] ";
  return out;
}

void removeFilesIn(const std::string& dir) {
  for (const auto& name : namesIn(dir)) unlink((dir + "/" + name).c_str());
}

void expectOnly(const std::string& dir, const std::set<std::string>& names) {
  std::set<std::string> found = namesIn(dir);
  if (found != names) {
    fprintf(stderr, "%s holds %s\n", dir.c_str(), joined(found).c_str());
    abort();
  }
}

// Saves the logs as the command does; returns the names it gave them.
std::set<std::string> save(const mc::tfile::TFileContents& contents,
                           size_t choice) {
  std::vector<const std::string*> containers;
  for (const auto& block : contents.Blocks) {
    for (const auto& key : block.Containers) containers.push_back(&key);
  }
  std::set<std::string> saved;
  if (containers.empty()) return saved;
  const std::string& driver = *containers[choice % containers.size()];
  const bool by_app_id = (choice / containers.size()) % 2 == 0;
  const std::string arg = by_app_id ? "application_1700000000000_0001" : "7";
  const std::filesystem::path out(folders().out);
  for (const auto& block : contents.Blocks) {
    for (const auto& log : block.Logs) {
      std::string path = mc::commands::ContainerLogPath(
          folders().out, by_app_id, arg, log.Key, log.Key == driver,
          log.LogFileName);
      std::filesystem::path p(path);
      const std::string name = p.filename().string();
      if (p.parent_path() != out || name.empty() || name == "." ||
          name == ".." || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos) {
        fprintf(stderr, "log saved outside %s: [%s]\n", folders().out.c_str(),
                path.c_str());
        abort();
      }
      // A name too long for the file system is a refusal, not a fault.
      if (!mc::frame::MoveFileReplacing(log.LogContentPath, path, {})) {
        saved.insert(name);
      }
    }
  }
  return saved;
}

// Wants every other container it is asked about, and checks what it gets.
class CheckingSink : public mc::tfile::LogSink {
 public:
  bool WantsContainer(const std::string&) override { return (asked_++ % 2) == 0; }
  bool Begin(const std::string&, const std::string& name, int64_t length) override {
    left_ = length < 0 ? 0 : length;
    return !name.empty() && name[0] != 'x';
  }
  mc::Error Write(std::string_view bytes) override {
    if (static_cast<int64_t>(bytes.size()) > left_) {
      fprintf(stderr, "a sink got more than the log's length\n");
      abort();
    }
    left_ -= static_cast<int64_t>(bytes.size());
    return mc::Error();
  }
  mc::Error End() override { return mc::Error(); }

 private:
  size_t asked_ = 0;
  int64_t left_ = 0;
};

void walkWithSink(std::string_view bytes) {
  mc::tfile::MemoryReadSeeker source(bytes);
  mc::testing::RecordingUI ui(false);
  mc::tfile::TFileReader structure(source, false);
  if (structure.ReadStructure()) return;
  CheckingSink sink;
  mc::tfile::ExtractOptions extract;
  extract.sink = &sink;
  mc::tfile::LogExtractor extractor(ui, source, structure, false, extract);
  auto contents = extractor.processDataBlocks();
  if (!contents && contents.error().Text().empty()) {
    fprintf(stderr, "failure without a text\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Folders& f = folders();
  f.root = mc::fuzz::MakeScratchFolder("tfile_fuzz");
  f.tmp = f.root + "/tmp";
  f.out_parent = f.root + "/out";
  f.out = f.out_parent + "/logs";
  if (mkdir(f.tmp.c_str(), 0700) != 0 || mkdir(f.out_parent.c_str(), 0700) != 0 ||
      mkdir(f.out.c_str(), 0700) != 0) {
    abort();
  }
  setenv("TMPDIR", f.tmp.c_str(), 1);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folders().root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mc;
  const Folders& f = folders();
  tfile::MemoryReadSeeker source(
      std::string_view(reinterpret_cast<const char*>(data), size));
  testing::RecordingUI ui(false);
  frame::MapEnvironment env(
      std::map<std::string, std::string>{{"QUELLON_TRACE", "true"}});
  std::set<std::string> saved;
  {
    auto contents = tfile::ParseTFileForLogs(ui, source, env);
    if (contents) {
      // Every named file exists until the result goes.
      for (const auto& block : (*contents)->Blocks) {
        for (const auto& log : block.Logs) {
          if (access(log.LogContentPath.c_str(), F_OK) != 0) {
            fprintf(stderr, "missing log file %s\n", log.LogContentPath.c_str());
            abort();
          }
        }
      }
      saved = save(**contents, size);
    } else if (contents.error().Text().empty()) {
      fprintf(stderr, "failure without a text\n");
      abort();
    }
  }
  walkWithSink(std::string_view(reinterpret_cast<const char*>(data), size));
  expectOnly(f.tmp, {});
  expectOnly(f.root, {"tmp", "out"});
  expectOnly(f.out_parent, {"logs"});
  std::set<std::string> in_out = namesIn(f.out);
  removeFilesIn(f.out);
  if (in_out != saved) {
    fprintf(stderr, "the output folder holds %s\nbut the logs were saved as %s\n",
            joined(in_out).c_str(), joined(saved).c_str());
    abort();
  }
  return 0;
}
