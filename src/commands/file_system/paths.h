#ifndef MC_COMMANDS_FILE_SYSTEM_PATHS_H_
#define MC_COMMANDS_FILE_SYSTEM_PATHS_H_

#include <cstdint>
#include <string>
#include <string_view>

// Path and listing rules of the file-system command, kept apart from the
// command so they can be checked on their own.
namespace mc::commands::fs {

// A slash-separated path in its shortest equivalent form: repeated "/"
// become one, "." elements go, ".." removes the element before it (at the
// root it is dropped), no trailing "/"; the empty path becomes ".".
std::string CleanPath(std::string_view path);
// The two paths joined with "/" and cleaned; an empty part is left out.
std::string JoinPath(std::string_view a, std::string_view b);
// The last element of a slash-separated path ("." for the empty path, "/"
// for the root); trailing slashes are ignored.
std::string BasePath(std::string_view path);
// Whether the path's last element, as typed, is ".": "", ".", or ending
// in "<separator>.". separators lists the characters that separate.
bool LastElementIsDot(std::string_view path, std::string_view separators);

// An HDFS path argument: absolute paths stay as typed; others are joined
// to home and cleaned (still relative when home is empty).
std::string ResolvePath(std::string_view home, std::string_view path);

// "drwxr-xr-x" from the entry type and the permission's octal digits; a
// permission that is not octal counts as 0, bits above the low nine are not
// shown.
std::string ModeText(std::string_view type, std::string_view permission);

// Milliseconds since the epoch in the local time zone, in the classic Unix
// date form "Mon Jan  2 15:04:05 MST 2006".
std::string UnixDate(int64_t millis);

}  // namespace mc::commands::fs

#endif  // MC_COMMANDS_FILE_SYSTEM_PATHS_H_
