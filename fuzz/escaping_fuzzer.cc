// Feeds any path and query value (split at the first NUL byte) through the
// escaping that request URLs are built with, and through the HDFS client's
// own request building (a rename from the path to the value, answered by a
// fake gateway that records the request). Every URL must name the same
// host, the same path (decoded) with no segment added or stepped over,
// exactly the query parameters put in with their values, and no fragment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/webhdfs/webhdfs.h"
#include "frame/http/http_client.h"
#include "frame/http/transport.h"
#include "frame/rest/client.h"
#include "util/url.h"

namespace {

constexpr char kBase[] = "https://gw.example.com:8443/gateway/default/webhdfs/v1";
constexpr char kHost[] = "gw.example.com:8443";
constexpr char kBasePath[] = "/gateway/default/webhdfs/v1";

[[noreturn]] void fail(const std::string& what, std::string_view path,
                       std::string_view value, const std::string& detail) {
  fprintf(stderr, "%s\npath: [%.*s]\nvalue: [%.*s]\n%s\n", what.c_str(),
          static_cast<int>(path.size()), path.data(),
          static_cast<int>(value.size()), value.data(), detail.c_str());
  abort();
}

size_t count(std::string_view s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

bool isDotSegment(std::string_view s) { return s == "." || s == ".."; }

// Records the request and answers as the gateway does to a rename.
class Gateway : public mc::frame::Transport {
 public:
  mc::Result<mc::frame::HttpResponse> RoundTrip(
      const mc::frame::HttpRequest& request) override {
    sent.push_back(request.url);
    mc::frame::HttpResponse r;
    r.status_code = 200;
    r.status = "200 OK";
    r.body = std::make_unique<mc::frame::StringReader>("{\"boolean\":true}");
    r.url = request.url;
    return r;
  }
  std::vector<mc::util::URL> sent;
};

// The client and its gateway, built once: only the gateway's record of the
// requests sent changes, and each input starts it afresh.
struct Setup {
  std::shared_ptr<Gateway> gateway = std::make_shared<Gateway>();
  mc::frame::Client client{std::make_shared<mc::frame::HttpClient>(gateway)};
  mc::clients::HDFS hdfs =
      mc::clients::HDFSApi({"https://gw.example.com:8443"}, client);
};

void checkClient(std::string_view path, std::string_view value) {
  static Setup setup;
  const std::shared_ptr<Gateway>& gateway = setup.gateway;
  gateway->sent.clear();
  auto renamed = setup.hdfs.Rename(std::string(path), std::string(value));
  if (!renamed) {
    fail("a rename refused", path, value, renamed.error().Text());
  }
  if (gateway->sent.size() != 1) fail("not one request", path, value, "");
  const mc::util::URL& url = gateway->sent[0];
  if (url.Host != kHost || url.User || url.Scheme != "https" ||
      !url.Fragment.empty()) {
    fail("a request to another place", path, value, url.String());
  }
  auto decoded = mc::util::PathUnescape(url.Path);
  if (!decoded || *decoded != std::string(kBasePath) + std::string(path)) {
    fail("a request for another path", path, value, url.String());
  }
  if (count(url.Path, '/') != count(kBasePath, '/') + count(path, '/')) {
    fail("a request with other path segments", path, value, url.String());
  }
  // A raw dot segment would be resolved away before the request is sent.
  for (size_t start = 0;;) {
    size_t end = url.Path.find('/', start);
    if (isDotSegment(std::string_view(url.Path).substr(start, end - start))) {
      fail("a request with a dot segment", path, value, url.String());
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  mc::util::Values query = url.Query();
  if (query.size() != 2 ||
      query["op"] != std::vector<std::string>{"RENAME"} ||
      query["destination"] != std::vector<std::string>{std::string(value)}) {
    fail("a request with other query parameters", path, value, url.String());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mc::util;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view path = in.substr(0, nul);
  std::string_view value =
      nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  // One segment stays one segment and stays data.
  std::string segment = EscapePathSegment(path);
  if (segment.find_first_of("/?#") != std::string::npos ||
      isDotSegment(segment)) {
    fail("a segment that escapes its place", path, value, segment);
  }
  auto segment_back = PathUnescape(segment);
  if (!segment_back || *segment_back != path) {
    fail("a segment that does not decode back", path, value, segment);
  }

  // A path keeps its separators, and only those.
  std::string escaped = EscapePath(path);
  if (escaped.find_first_of("?#") != std::string::npos ||
      count(escaped, '/') != count(path, '/')) {
    fail("a path whose segments changed", path, value, escaped);
  }
  size_t start = 0;
  for (;;) {
    size_t end = escaped.find('/', start);
    std::string_view seg = std::string_view(escaped).substr(start, end - start);
    if (isDotSegment(seg)) fail("a dot segment left raw", path, value, escaped);
    if (end == std::string::npos) break;
    start = end + 1;
  }

  std::string text = kBase;
  if (path.empty() || path[0] != '/') text += '/';
  text += escaped;
  text += "?op=LISTSTATUS&user.name=" + QueryEscape(value);
  auto url = Parse(text);
  if (!url) fail("a built URL that does not parse", path, value, text);
  if (url->Host != kHost || url->User || url->Scheme != "https") {
    fail("a built URL with another host", path, value, text);
  }
  if (!url->Fragment.empty()) fail("a built URL with a fragment", path, value, text);
  auto decoded = PathUnescape(url->Path);
  std::string want = std::string(kBasePath) +
                     (path.empty() || path[0] != '/' ? "/" : "") +
                     std::string(path);
  if (!decoded || *decoded != want) {
    fail("a built URL with another path", path, value, text);
  }
  Values query = url->Query();
  if (query.size() != 2 || query["op"] != std::vector<std::string>{"LISTSTATUS"} ||
      query["user.name"] != std::vector<std::string>{std::string(value)}) {
    fail("a built URL with other query parameters", path, value, text);
  }
  if (url->String() != text) {
    fail("a built URL that renders differently", path, value, url->String());
  }

  checkClient(path, value);

  // Parameters of any name and value come back as they went in.
  Values sent{{std::string(path), {std::string(value)}},
              {std::string(value), {std::string(path), ""}}};
  std::string encoded = EncodeQuery(sent);
  mc::Error first;
  Values back = ParseQuery(encoded, &first);
  if (first || back != sent) {
    fail("a query that does not decode back", path, value, encoded);
  }
  return 0;
}
