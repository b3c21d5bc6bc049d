#ifndef MC_TESTING_PLUGIN_HOME_H_
#define MC_TESTING_PLUGIN_HOME_H_

#include <map>
#include <string>
#include <vector>

#include "testing/process.h"

namespace mc::testing {

// A fresh QUELLON_HOME for runs of the built program, with access to the
// plug-in's store file. Removed with everything in it.
class PluginHome {
 public:
  const std::string& path() const { return dir_.path(); }
  // <home>/.quellon/plugins/marlow-compute/config.json
  std::string StorePath() const;
  // The store file's text, or "" when there is none.
  std::string StoreText() const;
  // Writes the store file (making its folders).
  void SetStore(const std::string& json) const;

  // Runs the program in this home without colours.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& input = "",
                    const std::map<std::string, std::string>& env = {}) const;
  // The same with no room to grow any file: every write to a file fails
  // ("file too large") while reading still works; the standard streams
  // are pipes and not affected. Only where kWritesCanBeLimited holds.
  ProcessResult RunWithoutWrites(const std::vector<std::string>& args,
                                 const std::string& input = "") const;

 private:
  ScopedTempDir dir_;
};

// Windows sets no limit on the size of a process's files, which is how
// RunWithoutWrites makes every write fail.
#if defined(_WIN32)
inline constexpr bool kWritesCanBeLimited = false;
#else
inline constexpr bool kWritesCanBeLimited = true;
#endif

// A captured copy of standard error: everything written to descriptor 2
// while the object lives goes into a file.
class CapturedStderr {
 public:
  explicit CapturedStderr(std::string file);
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // Ends the capture and returns what was written.
  std::string Text();

 private:
  void restore();
  std::string file_;
  int saved_;
};

}  // namespace mc::testing

#endif  // MC_TESTING_PLUGIN_HOME_H_
