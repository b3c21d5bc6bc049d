#ifndef MC_FRAME_PLUGIN_FILE_HELPERS_H_
#define MC_FRAME_PLUGIN_FILE_HELPERS_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace mc::frame {

// File operations of the configuration files. Failures read like
// "open /path/config.json: permission denied"; a refused access is an
// Error of kind kPermission, a missing file one of kind kNotFound.

// True when something exists at path.
bool FileExists(const std::string& path);

// Creates dir and its missing parents with the given permission (before the
// umask). An existing directory is fine.
Error MakeDirs(const std::string& dir, unsigned mode);

// The whole content of the file at path.
Result<std::string> ReadFile(const std::string& path);

// Replaces the file at path with data so that a crash or a failure at any
// point leaves either the old or the new content, never a mix: the data goes
// to a fresh temporary file in the same directory (created exclusively with
// the given permission), is flushed to disk, and the temporary file is then
// renamed over path. The temporary file is removed on every failure.
Error WriteFileAtomically(const std::string& path, std::string_view data,
                          unsigned mode);

}  // namespace mc::frame

#endif  // MC_FRAME_PLUGIN_FILE_HELPERS_H_
