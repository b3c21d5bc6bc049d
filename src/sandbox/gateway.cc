/*
 * Turns a request path into a service name and a remainder, checks the credentials, and hands the
 * request to the object that plays the service. Handle serves plain requests; a WebSocket
 * connection goes through AcceptUpgrade and, once accepted, Talk. All three start with refuse,
 * which either yields the error answer or fills in service and rest. Nothing here changes after
 * construction, so the connection threads need no lock in this class.
 */
#include "sandbox/gateway.h"

#include "frame/http/header.h"
#include "sandbox/wire.h"
#include "util/format.h"
#include "util/strings.h"

namespace mc::sandbox {
namespace {

// The services of the topology, longest first so that webhdfs/data/v1 is
// not taken for webhdfs.
constexpr const char* kServices[] = {"webhdfs/data/v1", "webhdfs/v1", "livy/v1",
                                     "resourcemanager/v1", "jkgws/api", "jkg/api"};

// The request path is echoed into an HTML page, so characters that could open a tag, an entity or
// a quoted value are replaced.
std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

HttpResponse jettyNotFound(const std::string& uri) {
  return HttpResponse::With(
      404,
      util::Format("<html>\n<head>\n<meta http-equiv=\"Content-Type\" "
                   "content=\"text/html;charset=utf-8\"/>\n<title>Error 404 Not Found</title>\n"
                   "</head>\n<body><h2>HTTP ERROR 404 Not Found</h2>\n<table>\n"
                   "<tr><th>URI:</th><td>%s</td></tr>\n<tr><th>STATUS:</th><td>404</td></tr>\n"
                   "<tr><th>MESSAGE:</th><td>Not Found</td></tr>\n"
                   "<tr><th>SERVLET:</th><td>-</td></tr>\n</table>\n\n</body>\n</html>\n",
                   htmlEscape(uri)),
      "text/html;charset=utf-8");
}

}  // namespace

Gateway::Gateway(std::string user, std::string password, Hdfs& hdfs, Jobs& jobs,
                 Kernels& kernels)
    : authorization_(frame::BasicAuthValue(user, password)),
      hdfs_(hdfs),
      jobs_(jobs),
      kernels_(kernels) {}

// Both strings must come in empty: a service still empty after the loop means that no name
// matched.
std::optional<HttpResponse> Gateway::refuse(const HttpRequest& request, std::string* service,
                                            std::string* rest) const {
  constexpr std::string_view kTopology = "/gateway/default/";
  if (request.path.compare(0, kTopology.size(), kTopology) != 0) {
    return jettyNotFound(request.path);
  }
  std::string_view after = std::string_view(request.path).substr(kTopology.size());
  // A name has to end at a slash or at the end of the path: livy/v1/batches gives livy/v1 and
  // /batches, while livy/v10 matches nothing.
  for (const char* s : kServices) {
    std::string_view name(s);
    if (after.substr(0, name.size()) == name &&
        (after.size() == name.size() || after[name.size()] == '/')) {
      *service = s;
      *rest = std::string(after.substr(name.size()));
      break;
    }
  }
  if (service->empty()) return HttpResponse::Empty(404);
  // The scheme's name is case-insensitive; the credentials are not.
  std::string given = request.Header("Authorization");
  // Six characters hold the scheme and its space. BASIC abc is compared as Basic abc; a shorter
  // header is compared as it came.
  if (given.size() >= 6) {
    std::string scheme = given.substr(0, 6);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "basic ") given = "Basic " + given.substr(6);
  }
  if (!SecretEquals(given, authorization_)) {
    HttpResponse r = HttpResponse::Empty(401);
    r.Header("WWW-Authenticate", "BASIC realm=\"application\"");
    return r;
  }
  return std::nullopt;
}

HttpResponse Gateway::Handle(const HttpRequest& request) {
  std::string service, rest;
  if (auto refusal = refuse(request, &service, &rest)) return *refusal;
  if (service == "webhdfs/v1") return hdfs_.NameNode(request, rest);
  if (service == "webhdfs/data/v1") return hdfs_.DataNode(request, rest);
  if (service == "livy/v1") return jobs_.Livy(request, rest);
  if (service == "resourcemanager/v1") return jobs_.Yarn(request, rest);
  if (service == "jkg/api") return kernels_.Rest(request, rest);
  // The channels answer only WebSocket upgrades.
  return HttpResponse::With(400, "Can \"Upgrade\" only to \"WebSocket\".", "text/plain");
}

std::optional<HttpResponse> Gateway::AcceptUpgrade(const HttpRequest& request) {
  std::string service, rest;
  if (auto refusal = refuse(request, &service, &rest)) return refusal;
  // The other services take no upgrades, so their paths count as not found here.
  if (service != "jkgws/api") return HttpResponse::Empty(404);
  return kernels_.AcceptChannel(rest);
}

void Gateway::Talk(const HttpRequest& request, MessageChannel& channel) {
  std::string service, rest;
  // refuse runs a second time because AcceptUpgrade does not keep the rest it found.
  if (refuse(request, &service, &rest)) return;
  kernels_.Talk(rest, channel);
}

}  // namespace mc::sandbox
