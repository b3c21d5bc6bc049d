/*
 * Works out path and listing text by string handling alone, without looking at a file system.
 * CleanPath does the real work for paths: JoinPath hands it the joined text, and ResolvePath
 * reaches it through JoinPath for paths that do not start with "/". BasePath and LastElementIsDot
 * read the text as given, without cleaning it. ModeText and UnixDate stand apart, and UnixDate
 * depends on the process's local time zone.
 */
#include "commands/file_system/paths.h"

#include <ctime>
#include <vector>

#include "frame/platform/local_time.h"
#include "util/format.h"

namespace mc::commands::fs {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t dotdots = 0;  // leading ".." of a relative path, kept as they are
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view elem = path.substr(i, end - i);
    i = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // Only elements after the leading ".." can be popped. "a/../../b" pushes "a", pops it, keeps
      // the second ".." with dotdots at 1, and ends as "../b".
      if (kept.size() > dotdots) {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);
        ++dotdots;
      }
      continue;
    }
    kept.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += '/';
    out += kept[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  // Two empty parts give "", not the "." that CleanPath makes of an empty path.
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return CleanPath(joined);
}

std::string BasePath(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

bool LastElementIsDot(std::string_view path, std::string_view separators) {
  if (path.empty() || path == ".") return true;
  return path.size() >= 2 && path.back() == '.' &&
         separators.find(path[path.size() - 2]) != std::string_view::npos;
}

std::string ResolvePath(std::string_view home, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return JoinPath(home, path);
}

std::string ModeText(std::string_view type, std::string_view permission) {
  unsigned bits = 0;
  bool octal = !permission.empty() && permission.size() <= 11;
  for (char c : permission) {
    if (c < '0' || c > '7') {
      octal = false;
      break;
    }
    // "755" becomes binary 111101101. With many digits the high bits fall out of the unsigned,
    // which leaves the low nine right.
    bits = bits * 8 + unsigned(c - '0');
  }
  // A bad character ends the loop with earlier digits already in bits, so "64x" has to be reset
  // here to count as 0.
  if (!octal) bits = 0;
  std::string out = type == "DIRECTORY" ? "d" : "-";
  static constexpr char kLetters[] = "rwx";
  for (int shift = 8; shift >= 0; --shift) {
    out += (bits >> shift) & 1 ? kLetters[(8 - shift) % 3] : '-';
  }
  return out;
}

std::string UnixDate(int64_t millis) {
  // Whole seconds toward the past, also before 1970.
  int64_t secs = millis / 1000;
  // Division truncates toward zero: -1500 gives -1 with remainder -500, and the step down makes it
  // -2.
  if (millis % 1000 < 0) --secs;
  frame::LocalTime local = frame::ToLocalTime(static_cast<std::time_t>(secs));
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                          "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  char zone[64] = "";
  if (std::strftime(zone, sizeof zone, "%Z", &local.tm) == 0 || zone[0] == '\0') {
    // No abbreviation known: the offset, as "+0530".
    long off = local.utc_offset;
    char sign = off < 0 ? '-' : '+';
    // With the sign taken off first, both divisions give plain digits: -12600 becomes "-0330".
    if (off < 0) off = -off;
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld", sign, off / 3600,
                  off % 3600 / 60);
  }
  const std::tm& t = local.tm;
  return util::Format("%s %s %2d %02d:%02d:%02d %s %d", kDays[t.tm_wday % 7],
                      kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min,
                      t.tm_sec, zone, t.tm_year + 1900);
}

}  // namespace mc::commands::fs
