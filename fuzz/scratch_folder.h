// A private folder for the files a fuzz target writes, in memory where the
// system offers a memory file system: the targets that write files run
// millions of times, and a disk would make every write (and every sync of
// an atomic replacement) the cost of a run.
#ifndef MC_FUZZ_SCRATCH_FOLDER_H_
#define MC_FUZZ_SCRATCH_FOLDER_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace mc::fuzz {

// Creates "<base>/<prefix>XXXXXX" and returns its path; aborts when it
// cannot.
inline std::string MakeScratchFolder(const std::string& prefix) {
  struct stat st;
  const std::string base =
      stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string path = base + "/" + prefix + "XXXXXX";
  if (mkdtemp(path.data()) == nullptr) abort();
  return path;
}

}  // namespace mc::fuzz

#endif  // MC_FUZZ_SCRATCH_FOLDER_H_
