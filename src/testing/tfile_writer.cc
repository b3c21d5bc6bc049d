/*
 * Implements the temporary folder scope and the trace recorder. The scope points TMPDIR at its own
 * folder and puts the old value back before deleting the tree; since the environment belongs to
 * the whole process, scopes must end in reverse order of their creation.
 */
#include "testing/tfile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mc::testing {

// ---- Test support.

TempDirScope::TempDirScope() {
  // Inside the working folder (the build folder under CTest), so that the
  // tests write nothing outside the project.
  root_ = MakeUniqueFolder(std::filesystem::current_path().string() + "/tfile_test");
  tmp_ = root_ + "/tmp";
  std::filesystem::create_directory(tmp_);
  // Copied before SetEnv, which may invalidate the pointer from getenv. An unset variable stays
  // nullopt, so that the destructor unsets it instead of leaving it empty.
  if (const char* old = getenv("TMPDIR")) old_tmpdir_ = old;
  SetEnv("TMPDIR", tmp_);
}

TempDirScope::~TempDirScope() {
  if (old_tmpdir_) {
    SetEnv("TMPDIR", *old_tmpdir_);
  } else {
    UnsetEnv("TMPDIR");
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::vector<std::string> TempDirScope::Files() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(tmp_)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void TracePrinter::Write(const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(message);
}

std::vector<std::string> TracePrinter::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string TracePrinter::text() const {
  std::string out;
  // lines() takes mu_ and returns a copy; holding the lock here as well would deadlock.
  for (const std::string& m : lines()) {
    out += m;
    if (m.empty() || m.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace mc::testing
