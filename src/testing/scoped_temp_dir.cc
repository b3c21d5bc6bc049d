/*
 * Makes a uniquely named folder under the system's temporary directory and removes it on
 * destruction, ignoring removal errors rather than throwing.
 */
#include "testing/process.h"

#include <filesystem>
#include <system_error>

namespace mc::testing {

ScopedTempDir::ScopedTempDir() {
  path_ = MakeUniqueFolder(
      std::filesystem::temp_directory_path().string() + "/mc-test-");
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace mc::testing
