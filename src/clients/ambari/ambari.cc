/*
 * Fetches records from Ambari's REST interface and turns each failure into its final text. The
 * public calls share one template, get, which sends the request, has the answer decoded into a
 * record or an Ambari failure, and then picks the outcome in a fixed order: status, server
 * message, other error, record. Finding the HDFS address takes two requests in sequence, because
 * the cluster name from the first forms the path of the second.
 */
#include "clients/ambari/ambari.h"

#include "frame/terminal/color.h"
#include "util/format.h"
#include "util/strings.h"
#include "util/visible.h"

namespace mc::clients {
namespace {

constexpr char kClustersPath[] = "/api/v1/clusters";
constexpr char kStackVersionsPath[] =
    "/api/v1/stacks?versions/Versions/active=true&fields=versions/services/"
    "StackServices/display_name,versions/services/StackServices/"
    "service_version";

// The current HDFS configuration of a cluster; the query is Ambari's
// predicate syntax and goes out unescaped.
std::string serviceConfigPath(const std::string& cluster_name) {
  return "/api/v1/clusters/" + cluster_name +
         "/configurations/service_config_versions?is_current=true&service_"
         "name.in(HDFS)";
}

}  // namespace

void applyHeaders(frame::Request& request) {
  request.Set("Accept", "*/*");
  request.Set("X-Requested-By", "ambari");
}

Ambari::Ambari(AmbariConfig config, const frame::Client& client)
    : config_(std::move(config)), client_(client) {}

Ambari NewAmbari(AmbariConfig config, const frame::Client& client) {
  return Ambari(std::move(config), client);
}

// Defined here and not in the header, which works because the template is private and its callers
// are all in this file.
template <class T>
Result<T> Ambari::get(const std::string& path_and_query) const {
  frame::Request request = frame::GetRequest(config_.Host + path_and_query);
  applyHeaders(request);

  T record{};
  models::AmbariError failure;
  // An Ambari failure record counts only if it has a message. A 500 with {"status": 500,
  // "message": ""} therefore ends as an error of Do, not as a server message with nothing between
  // the quotes.
  frame::DoResult r = client_.Do(
      request, frame::JSONInto(&record),
      frame::ErrorInto(&failure, [](const models::AmbariError& e) {
        return !e.Message.empty();
      }));
  // A status decides before any message that came with it.
  if (r.StatusCode() == 403) {
    return Error::Failed(
        "Server call failed. Credentials provided are not correct.");
  }
  if (r.StatusCode() == 404) {
    return Error::Failed(
        "Server call failed. Please check to see if port number is correct.");
  }
  // VisibleText runs on the server's text before the colour is added, so it never sees the colour
  // codes.
  if (!failure.Message.empty()) {
    return Error::Failed(
        util::Format("Server call failed: '%s'",
                     frame::FailureColor(util::VisibleText(failure.Message))));
  }
  // An error status whose body carries no message is an error of Do, so it
  // can never pass for an empty success.
  if (r.error) {
    return Error::Failed(
        util::Format("Error retrieving version %s", r.error.Text()));
  }
  return record;
}

Result<models::AmbariClustersResponse> Ambari::GetClusterInfo() const {
  return get<models::AmbariClustersResponse>(kClustersPath);
}

Result<models::AmbariServiceStackVersionsResponse>
Ambari::GetServiceVersions() const {
  return get<models::AmbariServiceStackVersionsResponse>(kStackVersionsPath);
}

Result<util::URL> Ambari::GetDefaultHDFSFileSystemURL() const {
  auto clusters = GetClusterInfo();
  if (!clusters) return clusters.error();
  // Must come before front(), which is undefined on an empty list.
  if (clusters->Items.empty()) {
    return Error::Failed(
        "No cluster items were found, so cluster name cannot be determined. "
        "Unable to proceed.");
  }
  const std::string& name = clusters->Items.front().Clusters.ClusterName;
  if (name.empty()) {
    return Error::Failed(
        "Cluster name was determined to be empty, which indicates an error. "
        "Unable to proceed.");
  }

  auto configs = get<models::AmbariServiceConfigVersions>(
      serviceConfigPath(name));
  if (!configs) return configs.error();
  std::string candidate;
  for (const auto& item : configs->Items) {
    for (const auto& config : item.Configurations) {
      if (util::EqualFold(config.Type, "core-site")) {
        // Assigned even when the value is empty, so a later core-site without fs.defaultFS wipes
        // out an earlier address and the call fails below.
        candidate = config.Properties.DefaultFS;
      }
    }
  }
  if (candidate.empty()) {
    return Error::Failed("Unable to obtain HDFS file system URL");
  }
  auto url = util::Parse(candidate);
  if (!url) {
    return Error::Failed("Error parsing HDFS file system URL " +
                         url.error().Text());
  }
  return url;
}

}  // namespace mc::clients
