/*
 * Plays the part of an Ambari server that knows a single cluster and answers from fixed data.
 * Handle checks the credentials, then the method, then the path, and the first check that settles
 * the request returns. Successful answers are laid out by jackson and failures by error, and the
 * links in the answers start with base_.
 */
#include "sandbox/ambari.h"

#include <nlohmann/json.hpp>

#include "frame/http/header.h"
#include "sandbox/wire.h"
#include "util/format.h"

namespace mc::sandbox {
namespace {

using ordered_json = nlohmann::ordered_json;

// Ambari writes its answers with Jackson's pretty printer (" : ") and its
// errors with Gson's (": "); both as text/plain.
std::string jackson(const ordered_json& j) {
  std::string out = j.dump(2);
  std::string fixed;
  bool in_string = false;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '"' && (i == 0 || out[i - 1] != '\\')) in_string = !in_string;
    fixed += c;
    // With in_string already false, this quote closes a string, and a colon directly after it
    // means that the string was a key: "version": 1 becomes "version" : 1. Colons inside values,
    // as in a URL, stay as they are.
    if (!in_string && c == '"' && i + 1 < out.size() && out[i + 1] == ':') {
      fixed += ' ';
    }
  }
  return fixed;
}

HttpResponse error(int status, const std::string& message) {
  ordered_json j{{"status", status}, {"message", message}};
  return HttpResponse::With(status, j.dump(2), "text/plain");
}

// One row of the stack listing; name also ends the service's link.
struct StackService {
  const char* name;
  const char* display;
  const char* version;
};

constexpr StackService kServices[] = {
    {"HDFS", "HDFS", "3.1.1"},          {"YARN", "YARN", "3.1.1"},
    {"MAPREDUCE2", "MapReduce2", "3.1.1"}, {"SPARK2", "Spark2", "2.3.2"},
    {"HIVE", "Hive", "3.1.0"},          {"TEZ", "Tez", "0.9.1"},
    {"ZOOKEEPER", "ZooKeeper", "3.4.6"}, {"KNOX", "Knox", "1.0.0"},
    {"AMBARI_METRICS", "Ambari Metrics", "0.1.0"},
};

}  // namespace

// The expected header value is built once, and Handle compares the whole Authorization header with
// it.
Ambari::Ambari(std::string user, std::string password)
    : authorization_(frame::BasicAuthValue(user, password)) {}

HttpResponse Ambari::Handle(const HttpRequest& request) {
  // Comes before all else, so wrong credentials get 403 whatever the method or path.
  if (!SecretEquals(request.Header("Authorization"), authorization_)) {
    return error(403, "Full authentication is required to access this resource");
  }
  const std::string cluster_href = base_ + "/api/v1/clusters/" + kSandboxClusterName;
  if (request.method != "GET") {
    return error(405, "Method Not Allowed");
  }
  // Has to precede the prefix test further down, where the form with a trailing slash would give
  // an empty cluster name and end in 404.
  if (request.path == "/api/v1/clusters" || request.path == "/api/v1/clusters/") {
    ordered_json j;
    j["href"] = base_ + "/api/v1/clusters";
    j["items"] = ordered_json::array(
        {ordered_json{{"href", cluster_href},
                      {"Clusters", {{"cluster_name", kSandboxClusterName}, {"version", "HDP-3.1"}}}}});
    return HttpResponse::With(200, jackson(j), "text/plain");
  }
  const std::string config_path = std::string("/api/v1/clusters/") + kSandboxClusterName +
                                  "/configurations/service_config_versions";
  // The query does not influence the choice: the HDFS configuration is returned whatever service
  // was asked for, and the query only reappears in "href".
  if (request.path == config_path) {
    ordered_json core;
    core["Config"] = {{"cluster_name", kSandboxClusterName}, {"stack_id", "HDP-3.1"}};
    core["type"] = "core-site";
    core["tag"] = "version1";
    core["version"] = 1;
    // Property values are strings, even those that hold numbers or booleans.
    core["properties"] = {{"fs.defaultFS", kSandboxDefaultFS},
                          {"fs.trash.interval", "360"},
                          {"hadoop.security.authentication", "simple"}};
    // An explicit object is written as {}; a default-constructed value would be written as null.
    core["properties_attributes"] = ordered_json::object();
    ordered_json hdfs_site;
    // Copies the block from core, which is why core is built first although it comes second in the
    // list.
    hdfs_site["Config"] = core["Config"];
    hdfs_site["type"] = "hdfs-site";
    hdfs_site["tag"] = "version1";
    hdfs_site["version"] = 1;
    hdfs_site["properties"] = {{"dfs.replication", "1"},
                               {"dfs.webhdfs.enabled", "true"}};
    hdfs_site["properties_attributes"] = ordered_json::object();
    ordered_json item;
    item["href"] = base_ + config_path + "?service_name=HDFS&service_config_version=1";
    item["cluster_name"] = kSandboxClusterName;
    item["configurations"] = ordered_json::array({hdfs_site, core});
    item["is_current"] = true;
    item["service_config_version"] = 1;
    item["service_name"] = "HDFS";
    item["stack_id"] = "HDP-3.1";
    ordered_json j;
    j["href"] = base_ + config_path + "?" + request.query;
    j["items"] = ordered_json::array({item});
    return HttpResponse::With(200, jackson(j), "text/plain");
  }
  // rfind with position 0 matches only at the start, so this is a prefix test.
  if (request.path.rfind("/api/v1/clusters/", 0) == 0) {
    // 17 is the length of "/api/v1/clusters/". For "/api/v1/clusters/foo/hosts" the rest is
    // "foo/hosts", and the next line cuts it to "foo"; without a slash the whole rest is the name.
    std::string name = request.path.substr(17);
    name = name.substr(0, name.find('/'));
    // A path under the right cluster that was not answered above falls through to the last 404.
    if (name != kSandboxClusterName) {
      return error(404, "The requested resource doesn't exist: Cluster not found, clusterName=" +
                            name);
    }
  }
  if (request.path == "/api/v1/stacks" || request.path == "/api/v1/stacks/") {
    ordered_json services = ordered_json::array();
    // The services are listed in the order of kServices.
    for (const StackService& s : kServices) {
      ordered_json svc;
      svc["href"] = base_ + "/api/v1/stacks/HDP/versions/3.1/services/" + s.name;
      svc["StackServices"] = {{"display_name", s.display},
                              {"service_name", s.name},
                              {"service_version", s.version},
                              {"stack_name", "HDP"},
                              {"stack_version", "3.1"}};
      services.push_back(svc);
    }
    ordered_json version;
    version["href"] = base_ + "/api/v1/stacks/HDP/versions/3.1";
    version["Versions"] = {{"stack_name", "HDP"}, {"stack_version", "3.1"}};
    version["services"] = services;
    ordered_json item;
    item["href"] = base_ + "/api/v1/stacks/HDP";
    item["Stacks"] = {{"stack_name", "HDP"}};
    item["versions"] = ordered_json::array({version});
    ordered_json j;
    j["href"] = base_ + "/api/v1/stacks?" + request.query;
    j["items"] = ordered_json::array({item});
    return HttpResponse::With(200, jackson(j), "text/plain");
  }
  return error(404, "The requested resource doesn't exist: " + request.path);
}

}  // namespace mc::sandbox
