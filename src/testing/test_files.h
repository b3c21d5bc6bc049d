#ifndef MC_TESTING_TEST_FILES_H_
#define MC_TESTING_TEST_FILES_H_

// File helpers for the tests of the configuration files (POSIX: modes,
// size limits, signals).

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/panic.h"
#include "testing/process.h"

namespace mc::testing {

// The shared temporary folder; permissions that a test took away are given
// back first, so that everything in it goes.
class TempDir : public ScopedTempDir {
 public:
  TempDir() = default;
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                        ec);
      }
    }
  }

  std::string Join(const std::string& name) const {
    return path() + "/" + name;
  }
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The names in a directory, to see that no temporary file stayed behind.
inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Makes writes past limit bytes fail with "file too large" (root too) while
// the object lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit saved_ {};
  sighandler_t old_handler_;
};

// The text of the mc::Panic that f raises, or "no panic".
template <class F>
std::string PanicText(F f) {
  try {
    f();
  } catch (const mc::PanicError& e) {
    return e.what();
  }
  return "no panic";
}

// Root ignores file modes, so a refused access cannot be staged.
inline bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace mc::testing

#endif  // MC_TESTING_TEST_FILES_H_
