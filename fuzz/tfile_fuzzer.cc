// Feeds arbitrary bytes to the whole aggregated-log parse, with tracing on so
// that every trace text is built too. Besides the sanitizers' findings, a
// parse that leaves a file behind that no result names is a crash.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "frame/platform/environment.h"
#include "testing/tfile_writer.h"
#include "tfile/tfile.h"

namespace {

std::string& tempDir() {
  static std::string dir;
  return dir;
}

// The names in the private temporary folder.
std::string leftovers() {
  std::string names;
  DIR* d = opendir(tempDir().c_str());
  if (d == nullptr) return "cannot list " + tempDir();
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      names += std::string(e->d_name) + " ";
    }
  }
  closedir(d);
  return names;
}

void removeLeftovers() {
  DIR* d = opendir(tempDir().c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string path = tempDir() + "/" + e->d_name;
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      unlink(path.c_str());
    }
  }
  closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/tfile_fuzzXXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  tempDir() = tmpl;
  setenv("TMPDIR", tmpl, 1);
  atexit([] {
    removeLeftovers();
    rmdir(tempDir().c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mc;
  tfile::MemoryReadSeeker source(
      std::string_view(reinterpret_cast<const char*>(data), size));
  testing::RecordingUI ui(false);
  frame::MapEnvironment env(
      std::map<std::string, std::string>{{"QUELLON_TRACE", "true"}});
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
    } else if (contents.error().Text().empty()) {
      fprintf(stderr, "failure without a text\n");
      abort();
    }
  }
  std::string left = leftovers();
  if (!left.empty()) {
    fprintf(stderr, "temporary files left behind: %s\n", left.c_str());
    abort();
  }
  return 0;
}
