/*
 * Holds plain records that mirror the nesting of Ambari's JSON answers, with a DescribeJSON
 * template for each that ties its keys to its members. A decoder passed in as D is told the
 * record's name, then each key with the address to fill, and Finish gives the resulting Error. The
 * records own their strings and lists, so they do not depend on the JSON text once filled. The
 * DecodeJSON overloads in ambari.cc describe the same records for parsed trees, and both key lists
 * have to stay in step.
 */
#ifndef MC_MODELS_AMBARI_H_
#define MC_MODELS_AMBARI_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "frame/rest/json.h"

// The records of the Ambari REST answers the plug-in reads: the cluster
// list, the current service configuration versions (only core-site's
// "fs.defaultFS" is kept) and the services of the active stacks.
namespace mc::models {

// The tree decoder of every record described below.
using frame::DecodeJSON;

struct AmbariCluster {
  std::string ClusterName;  // "cluster_name"
  std::string Version;      // "version": stack name and version, "HDP-2.6"
};

// One element of the cluster list. An element {"Clusters": {"cluster_name": "c1", "version":
// "HDP-2.6"}} gives Clusters.ClusterName "c1" and Clusters.Version "HDP-2.6".
struct AmbariItem {
  std::string Href;
  AmbariCluster Clusters;  // "Clusters"
};

// GET /api/v1/clusters
struct AmbariClustersResponse {
  std::string Href;
  std::vector<AmbariItem> Items;
};

// The same record serves configurations of every type, though the property belongs to core-site,
// so check AmbariConfig's Type before relying on DefaultFS. It is an empty string until a decoder
// fills it.
struct AmbariConfigProperty {
  std::string DefaultFS;  // "fs.defaultFS"
};

// One configuration of a service configuration version ("core-site",
// "hdfs-site", ...).
struct AmbariConfig {
  std::string Type;
  AmbariConfigProperty Properties;
};

// One service configuration version, which groups several configurations; finding core-site means
// searching Configurations by Type within each of the Items.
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

// Wrapper for the one object under "StackServices"; it exists because the JSON puts the service's
// details one level below the list element.
struct AmbariServiceStackServices {
  AmbariServiceStackServicesDetails StackServices;  // "StackServices"
};

struct AmbariServiceStackVersion {
  std::vector<AmbariServiceStackServices> Services;
};

// One stack, with its versions, each of which lists its services; reaching a service's name from
// the response takes three nested loops.
struct AmbariServiceStackItem {
  std::vector<AmbariServiceStackVersion> Versions;
};

// GET /api/v1/stacks?versions/Versions/active=true&fields=...
struct AmbariServiceStackVersionsResponse {
  std::vector<AmbariServiceStackItem> Items;
};

// The body Ambari sends with an error status.
struct AmbariError {
  // Stays 0 until a decoder writes it, so 0 can also mean that no status was read.
  int64_t Status = 0;
  frame::FreeText Message;
};

// Lenient decoders (see frame/rest/json.h), found by argument-dependent
// lookup.

template <class D>
Error DescribeJSON(D& d, AmbariCluster* out) {
  // D needs an Object call whose result takes chained Field calls and a closing Finish. The bodies
  // stay in the header because D is chosen where the template is used.
  return d.Object("AmbariCluster")
      .Field("cluster_name", &out->ClusterName)
      .Field("version", &out->Version)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariItem* out) {
  // Clusters is itself a record, so decoding this field relies on the description of AmbariCluster
  // above.
  return d.Object("AmbariItem")
      .Field("href", &out->Href)
      .Field("Clusters", &out->Clusters)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariClustersResponse* out) {
  return d.Object("AmbariClustersResponse")
      .Field("href", &out->Href)
      .Field("items", &out->Items)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariConfigProperty* out) {
  // The whole dotted string is the key, matched inside the "properties" object that AmbariConfig
  // describes.
  return d.Object("AmbariConfigProperty")
      .Field("fs.defaultFS", &out->DefaultFS)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariConfig* out) {
  return d.Object("AmbariConfig")
      .Field("type", &out->Type)
      .Field("properties", &out->Properties)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceConfigItems* out) {
  return d.Object("AmbariServiceConfigItems")
      .Field("configurations", &out->Configurations)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceConfigVersions* out) {
  return d.Object("AmbariServiceConfigVersions")
      .Field("items", &out->Items)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceStackServicesDetails* out) {
  return d.Object("AmbariServiceStackServicesDetails")
      .Field("display_name", &out->DisplayName)
      .Field("service_version", &out->ServiceVersion)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceStackServices* out) {
  return d.Object("AmbariServiceStackServices")
      .Field("StackServices", &out->StackServices)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceStackVersion* out) {
  return d.Object("AmbariServiceStackVersion")
      .Field("services", &out->Services)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceStackItem* out) {
  return d.Object("AmbariServiceStackItem")
      .Field("versions", &out->Versions)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariServiceStackVersionsResponse* out) {
  return d.Object("AmbariServiceStackVersionsResponse")
      .Field("items", &out->Items)
      .Finish();
}

template <class D>
Error DescribeJSON(D& d, AmbariError* out) {
  // The numeric status and the message sit at the top level of the body, with no "items" list
  // around them as in the successful answers.
  return d.Object("AmbariError")
      .Field("status", &out->Status)
      .Field("message", &out->Message)
      .Finish();
}

}  // namespace mc::models

#endif  // MC_MODELS_AMBARI_H_
