/*
 * Splits URL text into the fields of URL, renders them back, resolves references, and encodes and
 * decodes paths and queries. Parse cuts from the outside in: fragment, scheme, query, then
 * authority, leaving the path. It keeps escapes undecoded, so String has to escape just the bytes
 * that may not stand raw. Decoding happens on request, through PathUnescape, QueryUnescape and
 * ParseQuery, which share one decoder.
 */
#include "util/url.h"

#include <algorithm>
#include <cctype>

#include "util/format.h"

namespace mc::util {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 15];
}

// Bytes that never stand raw in a rendered URL. Everything else, "%"
// included, is kept as written (escapes were checked when parsing).
bool mustEscapeRaw(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return true;
  return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Since "%" passes through, existing escapes are not encoded twice: "a b%20" becomes "a%20b%20".
std::string escapeRaw(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (mustEscapeRaw(c)) {
      appendEscaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Error parseError(std::string_view text, std::string_view reason) {
  return Error::Failed(Format("parse %s: %s", Quote(text), reason));
}

// The first malformed %XX escape in s, or the empty text.
std::string badEscape(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Two characters must follow the "%". substr clips the quoted part when the text ends early,
    // so "x%4" reports "%4".
    if (i + 2 >= s.size() || unhex(s[i + 1]) < 0 || unhex(s[i + 2]) < 0) {
      std::string_view bad = s.substr(i, 3);
      return Format("invalid URL escape %s", Quote(bad));
    }
    i += 2;
  }
  return "";
}

// The check up front covers the whole text, so the loop can read two digits after each "%" without
// testing bounds or a -1 from unhex. "%41" gives 4 * 16 + 1 = 65, the letter "A".
Result<std::string> unescape(std::string_view s, bool plus_is_blank) {
  if (std::string reason = badEscape(s); !reason.empty()) {
    return Error::Failed(reason);
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) * 16 + unhex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plus_is_blank) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// "scheme:" at the start, if any. Returns false with a reason on error.
bool splitScheme(std::string_view raw, std::string* scheme,
                 std::string_view* rest, std::string* reason) {
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      // A scheme must begin with a letter. Breaking here yields no scheme and no error; Parse then
      // rejects "1a:b" by its own colon test.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        *reason = "missing protocol scheme";
        return false;
      }
      *scheme = std::string(raw.substr(0, i));
      std::transform(scheme->begin(), scheme->end(), scheme->begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      *rest = raw.substr(i + 1);
      return true;
    }
    break;
  }
  *rest = raw;
  return true;
}

// Splits host into name and port and checks both. The port keeps its leading ":", so "[::1]:8443"
// gives "::1" and ":8443". An empty host passes, and so does "h:" with no digits.
bool validHost(std::string_view host, std::string* reason) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) {
      *reason = "missing ']' in host";
      return false;
    }
    port = host.substr(close + 1);
    name = host.substr(1, close - 1);
    if (!port.empty() && port[0] != ':') {
      *reason = Format("invalid port %s after host", Quote(port));
      return false;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    name = host.substr(0, colon);
  }
  if (!port.empty()) {
    for (size_t i = 1; i < port.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) {
        *reason = Format("invalid port %s after host", Quote(port));
        return false;
      }
    }
  }
  for (unsigned char c : name) {
    if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%') continue;
    *reason = Format("invalid character %s in host name",
                     Quote(std::string(1, static_cast<char>(c))));
    return false;
  }
  if (std::string bad = badEscape(name); !bad.empty()) {
    *reason = bad;
    return false;
  }
  return true;
}

bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    // "@" can occur here because Parse splits at the last one: "a@b@h" has the user information
    // "a@b".
    if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%' || c == '@') {
      continue;
    }
    return false;
  }
  return true;
}

// Removes "." and ".." segments of a resolved reference path.
std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  // An empty ref keeps base whole. A relative one replaces what follows the last slash of base, so
  // "/v1/a/b" with "../c" gives "/v1/a/../c", which the loop below reduces to "/v1/c".
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    full = std::string(slash == std::string_view::npos
                           ? std::string_view()
                           : base.substr(0, slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  std::vector<std::string_view> out;
  std::string_view remaining = full;
  std::string_view elem;
  bool more = true;
  while (more) {
    size_t slash = remaining.find('/');
    more = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = more ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") continue;
    if (elem == "..") {
      // ".." with nothing left to remove is dropped, so a path cannot climb above the root.
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(elem);
  }
  std::string r = "/";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) r += '/';
    r += out[i];
  }
  // elem still holds the last segment. A final dot segment names a directory, so "/a/b/.." becomes
  // "/a/" and not "/a".
  if (elem == "." || elem == "..") r += '/';
  // An absolute path starts with an empty segment, which makes r begin with "//"; one slash goes.
  if (r.size() > 1 && r[1] == '/') r.erase(0, 1);
  return r;
}

}  // namespace

Result<URL> Parse(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      return parseError(text, "net/url: invalid control character in URL");
    }
  }
  URL u;
  std::string_view raw = text;
  // The fragment goes first because a "?" or ":" after the "#" belongs to it: "/p#a?b" has no
  // query.
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    u.Fragment = std::string(raw.substr(hash + 1));
    if (std::string bad = badEscape(u.Fragment); !bad.empty()) {
      return parseError(text, bad);
    }
    raw = raw.substr(0, hash);
  }
  if (raw.empty()) return u;

  std::string reason;
  std::string_view rest;
  if (!splitScheme(raw, &u.Scheme, &rest, &reason)) {
    return parseError(text, reason);
  }
  if (!rest.empty() && rest.back() == '?' &&
      std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // Without a leading slash, text after a scheme is opaque: "https:example.com" has no host. With
  // no scheme it is a relative path, whose first segment may not hold a colon.
  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      u.Opaque = std::string(rest);
      return u;
    }
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos &&
        (slash == std::string_view::npos || colon < slash)) {
      return parseError(text,
                        "first path segment in URL cannot contain colon");
    }
  }

  if ((!u.Scheme.empty() || !rest.starts_with("///")) &&
      rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view()
                                           : authority.substr(slash);
    authority = authority.substr(0, slash);
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo)) {
        return parseError(text, "net/url: invalid userinfo");
      }
      if (std::string bad = badEscape(userinfo); !bad.empty()) {
        return parseError(text, bad);
      }
      u.User = std::string(userinfo);
      host = authority.substr(at + 1);
    }
    if (!validHost(host, &reason)) return parseError(text, reason);
    u.Host = std::string(host);
  }
  // RawQuery is not checked for escapes here; ParseQuery does that pair by pair.
  if (std::string bad = badEscape(rest); !bad.empty()) {
    return parseError(text, bad);
  }
  u.Path = std::string(rest);
  return u;
}

std::string URL::String() const {
  std::string buf;
  if (!Scheme.empty()) buf += Scheme + ":";
  if (!Opaque.empty()) {
    buf += escapeRaw(Opaque);
  } else {
    if (!Scheme.empty() || !Host.empty() || User) {
      if (!Host.empty() || !Path.empty() || User) buf += "//";
      if (User) buf += escapeRaw(*User) + "@";
      buf += Host;
    }
    std::string path = escapeRaw(Path);
    if (!path.empty() && path[0] != '/' && !Host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with a colon would read as a scheme.
      size_t colon = path.find(':');
      if (colon != std::string::npos && colon < path.find('/')) buf += "./";
    }
    buf += path;
  }
  if (ForceQuery || !RawQuery.empty()) buf += "?" + escapeRaw(RawQuery);
  if (!Fragment.empty()) buf += "#" + escapeRaw(Fragment);
  return buf;
}

std::string URL::Redacted() const {
  if (!User) return String();
  size_t colon = User->find(':');
  if (colon == std::string::npos) return String();
  // The mask goes into a copy, so this URL keeps its password. All text after the first colon,
  // further colons included, gives way to a fixed mask, so its length does not show.
  URL copy = *this;
  copy.User = User->substr(0, colon) + ":xxxxx";
  return copy.String();
}

std::string URL::Hostname() const {
  std::string_view h = Host;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos
                                       ? std::string_view::npos
                                       : close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(h.substr(0, colon));
}

std::string URL::Port() const {
  std::string_view h = Host;
  size_t from = 0;
  if (!h.empty() && h[0] == '[') {
    // Searching from the bracket skips the colons inside an IPv6 literal.
    from = h.find(']');
    if (from == std::string_view::npos) return "";
  }
  size_t colon = h.find(':', from);
  if (colon == std::string_view::npos) return "";
  return std::string(h.substr(colon + 1));
}

std::string URL::RequestURI() const {
  std::string uri = Opaque.empty() ? escapeRaw(Path) : escapeRaw(Opaque);
  if (uri.empty()) uri = "/";
  if (ForceQuery || !RawQuery.empty()) uri += "?" + escapeRaw(RawQuery);
  return uri;
}

Values URL::Query() const { return ParseQuery(RawQuery); }

URL URL::ResolveReference(const URL& ref) const {
  URL url = ref;
  if (ref.Scheme.empty()) url.Scheme = Scheme;
  // A reference with its own scheme, host or user takes at most the scheme from this URL. The call
  // with an empty second argument just removes dot segments from the reference's path.
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.User) {
    url.Path = resolvePath(ref.Path, "");
    return url;
  }
  // Parse sets Opaque only together with a scheme, so a reference that gets here was not built by
  // Parse alone.
  if (!ref.Opaque.empty()) {
    url.User.reset();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  // "" and "#x" keep this URL's query, and "" keeps its fragment too. "?t=1" replaces the query
  // yet keeps the path.
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    url.RawQuery = RawQuery;
    if (ref.Fragment.empty()) url.Fragment = Fragment;
  }
  url.Host = Host;
  url.User = User;
  url.Opaque = Opaque;
  url.Path = resolvePath(Path, ref.Path);
  return url;
}

std::string EscapePathSegment(std::string_view segment) {
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (;;) {
    size_t slash = path.find('/');
    out += EscapePathSegment(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    out += '/';
    path = path.substr(slash + 1);
  }
  return out;
}

Result<std::string> PathUnescape(std::string_view s) {
  return unescape(s, false);
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal "+" falls to appendEscaped as %2B, so it stays distinct from a blank when
      // decoded.
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  return unescape(s, true);
}

Values ParseQuery(std::string_view query, Error* first_error) {
  Values values;
  auto fail = [&](std::string text) {
    // An error already in *first_error is kept, so the caller must pass one that is unset to learn
    // of this query's failure.
    if (first_error && !*first_error) *first_error = Error::Failed(text);
  };
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view()
                                          : query.substr(amp + 1);
    if (pair.empty()) continue;
    // The test is on the undecoded pair, so an escaped %3B is accepted as data.
    if (pair.find(';') != std::string_view::npos) {
      fail("invalid semicolon separator in query");
      continue;
    }
    // The first "=" divides the pair: "a=b=c" gives "a" the value "b=c", and "a" alone gets an
    // empty value.
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    if (!key) {
      fail(key.error().Text());
      continue;
    }
    auto value = QueryUnescape(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) {
      fail(value.error().Text());
      continue;
    }
    // Reached after both halves have decoded, so a dropped pair leaves no empty entry behind.
    values[*key].push_back(std::move(*value));
  }
  return values;
}

std::string EncodeQuery(const Values& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    std::string key = QueryEscape(name);
    for (const auto& v : list) {
      // Each pair writes at least "=", so a non-empty out means one came before. A name with an
      // empty list writes nothing.
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

}  // namespace mc::util
