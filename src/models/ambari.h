#ifndef MC_MODELS_AMBARI_H_
#define MC_MODELS_AMBARI_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

// The records of the Ambari REST answers the plug-in reads: the cluster
// list, the current service configuration versions (only core-site's
// "fs.defaultFS" is kept) and the services of the active stacks.
namespace mc::models {

struct AmbariCluster {
  std::string ClusterName;  // "cluster_name"
  std::string Version;      // "version": stack name and version, "HDP-2.6"
};

struct AmbariItem {
  std::string Href;
  AmbariCluster Clusters;  // "Clusters"
};

// GET /api/v1/clusters
struct AmbariClustersResponse {
  std::string Href;
  std::vector<AmbariItem> Items;
};

struct AmbariConfigProperty {
  std::string DefaultFS;  // "fs.defaultFS"
};

// One configuration of a service configuration version ("core-site",
// "hdfs-site", ...).
struct AmbariConfig {
  std::string Type;
  AmbariConfigProperty Properties;
};

struct AmbariServiceConfigItems {
  std::vector<AmbariConfig> Configurations;
};

// GET /api/v1/clusters/<name>/configurations/service_config_versions
struct AmbariServiceConfigVersions {
  std::vector<AmbariServiceConfigItems> Items;
};

struct AmbariServiceStackServicesDetails {
  std::string DisplayName;     // "display_name"
  std::string ServiceVersion;  // "service_version"
};

struct AmbariServiceStackServices {
  AmbariServiceStackServicesDetails StackServices;  // "StackServices"
};

struct AmbariServiceStackVersion {
  std::vector<AmbariServiceStackServices> Services;
};

struct AmbariServiceStackItem {
  std::vector<AmbariServiceStackVersion> Versions;
};

// GET /api/v1/stacks?versions/Versions/active=true&fields=...
struct AmbariServiceStackVersionsResponse {
  std::vector<AmbariServiceStackItem> Items;
};

// The body Ambari sends with an error status.
struct AmbariError {
  int64_t Status = 0;
  std::string Message;
};

// Lenient decoders (see frame/rest/json.h), found by argument-dependent
// lookup.
Error DecodeJSON(const nlohmann::json& v, AmbariCluster* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariItem* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariClustersResponse* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariConfigProperty* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariConfig* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariServiceConfigItems* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariServiceConfigVersions* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v,
                 AmbariServiceStackServicesDetails* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackServices* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackVersion* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackItem* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v,
                 AmbariServiceStackVersionsResponse* out,
                 std::string_view field = {});
Error DecodeJSON(const nlohmann::json& v, AmbariError* out,
                 std::string_view field = {});

}  // namespace mc::models

#endif  // MC_MODELS_AMBARI_H_
