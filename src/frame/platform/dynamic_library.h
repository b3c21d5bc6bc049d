#ifndef MC_FRAME_PLATFORM_DYNAMIC_LIBRARY_H_
#define MC_FRAME_PLATFORM_DYNAMIC_LIBRARY_H_

#include <string>

#include "base/result.h"

namespace mc::frame {

// The file names of the shared libraries loaded on first use rather than
// linked: the versioned names of the ABIs the program was compiled against.
extern const char* const kCurlLibrary;
extern const char* const kZlibLibrary;

// Loads a shared library by file name (searched the system's usual way)
// and keeps it loaded for the rest of the process. Fails with the
// system's reason, which names the library.
Result<void*> OpenDynamicLibrary(const std::string& name);

// The address of an exported function, or null.
void* FindSymbol(void* library, const char* name);

// Sets fn to the library's function called name (null when it has none) and
// records in *missing the first name not found, for a whole table of
// functions looked up in a row.
template <class F>
void FindFunction(void* library, const char* name, F& fn, std::string* missing) {
  void* address = FindSymbol(library, name);
  if (!address && missing->empty()) *missing = name;
  fn = reinterpret_cast<F>(address);
}

// The folder holding the running program's file, symbolic links resolved:
// where the program's private modules are looked for.
Result<std::string> ProgramFolder();

}  // namespace mc::frame

#endif  // MC_FRAME_PLATFORM_DYNAMIC_LIBRARY_H_
