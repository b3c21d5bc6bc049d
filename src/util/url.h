#ifndef MC_UTIL_URL_H_
#define MC_UTIL_URL_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mc::util {

// Query or form parameters: name to values in the order they were added.
// Names are kept in ascending byte order, the order EncodeQuery writes.
using Values = std::map<std::string, std::vector<std::string>>;

// A URL by the generic syntax: scheme://userinfo@host:port/path?query#frag.
//
// Path, RawQuery and Fragment hold the escaped form exactly as written, so a
// URL renders back to the bytes it was parsed from: escapes that a caller
// chose (an encoded "/" or "?" inside a path segment) are never decoded and
// re-encoded differently. Rendering only escapes bytes that may never stand
// raw in a URL (blanks, quotes, non-ASCII, ...).
struct URL {
  std::string Scheme;               // lower case
  std::string Opaque;               // the rest of "scheme:rest" without "//"
  std::optional<std::string> User;  // user information, escaped, without "@"
  std::string Host;                 // host or host:port
  std::string Path;                 // escaped form
  std::string RawQuery;             // without the "?"
  bool ForceQuery = false;          // a "?" with nothing after it
  std::string Fragment;             // escaped form, without the "#"

  // The text form.
  std::string String() const;
  // The text form with any password in the user information replaced by
  // "xxxxx", for messages.
  std::string Redacted() const;
  // The host without port and without the brackets of an IPv6 literal.
  std::string Hostname() const;
  // The port after the host, or empty.
  std::string Port() const;
  // Path and query as sent in an HTTP request line ("/" when empty).
  std::string RequestURI() const;
  // The query as parameters; malformed pairs are dropped.
  Values Query() const;
  // Resolves a reference (absolute or relative, as in a Location header)
  // against this URL.
  URL ResolveReference(const URL& ref) const;
};

// Parses by the generic URL syntax. Fails with "parse \"<text>\": <reason>".
Result<URL> Parse(std::string_view text);

// Percent-encodes one path segment so that it stays data: every byte but
// letters, digits, "-", ".", "_" and "~" is encoded, and a segment that is
// exactly "." or ".." has its dots encoded too, so that it cannot step to
// another resource. Values made only of letters, digits, ".", "_" and "-"
// (other than "." and "..") come back unchanged.
std::string EscapePathSegment(std::string_view segment);
// Encodes a path segment by segment, keeping its "/" separators.
std::string EscapePath(std::string_view path);
// Decodes %XX escapes; fails on a malformed escape.
Result<std::string> PathUnescape(std::string_view s);

// Form/query component encoding: unreserved bytes stay, a blank becomes "+",
// everything else %XX.
std::string QueryEscape(std::string_view s);
// The inverse: "+" becomes a blank; fails on a malformed escape.
Result<std::string> QueryUnescape(std::string_view s);
// Parses "a=1&b=2". Malformed pairs are skipped; the error (if any) is the
// first one met and the values are filled either way.
Values ParseQuery(std::string_view query, Error* first_error = nullptr);
// "name=value" pairs joined by "&": names in ascending byte order, the
// values of one name in list order.
std::string EncodeQuery(const Values& values);

}  // namespace mc::util

#endif  // MC_UTIL_URL_H_
