/*
 * Decodes Ambari's REST answers from parsed JSON trees into the records of ambari.h. Each overload
 * ties JSON keys to members through an ObjectDecoder and returns the Error that Finish yields, so
 * Finish ends each chain. Nesting follows the records: a response names a list member, and the
 * list's element type has its own overload here. The DescribeJSON templates in ambari.h list the
 * same keys, so a key added or renamed on one side needs the same change on the other.
 */
#include "models/ambari.h"

#include "frame/rest/json.h"

namespace mc::models {

using frame::ObjectDecoder;

Error DecodeJSON(const nlohmann::json& v, AmbariCluster* out,
                 std::string_view field) {
  // "AmbariCluster" is the name of the C++ record, not a JSON key; the keys are the strings given
  // to Field.
  return ObjectDecoder(v, "AmbariCluster", field)
      .Field("cluster_name", &out->ClusterName)
      .Field("version", &out->Version)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariItem* out,
                 std::string_view field) {
  // JSON keys are case-sensitive: "Clusters" keeps its capital beside the lower-case "href", and
  // despite the plural it fills a single record, not a list.
  return ObjectDecoder(v, "AmbariItem", field)
      .Field("href", &out->Href)
      .Field("Clusters", &out->Clusters)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariClustersResponse* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariClustersResponse", field)
      .Field("href", &out->Href)
      .Field("items", &out->Items)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariConfigProperty* out,
                 std::string_view field) {
  // The dot is part of the property's name: "fs.defaultFS" is one key directly inside
  // "properties", not a path through an "fs" object.
  return ObjectDecoder(v, "AmbariConfigProperty", field)
      .Field("fs.defaultFS", &out->DefaultFS)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariConfig* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariConfig", field)
      .Field("type", &out->Type)
      .Field("properties", &out->Properties)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariServiceConfigItems* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceConfigItems", field)
      .Field("configurations", &out->Configurations)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariServiceConfigVersions* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceConfigVersions", field)
      .Field("items", &out->Items)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v,
                 AmbariServiceStackServicesDetails* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceStackServicesDetails", field)
      .Field("display_name", &out->DisplayName)
      .Field("service_version", &out->ServiceVersion)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackServices* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceStackServices", field)
      .Field("StackServices", &out->StackServices)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackVersion* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceStackVersion", field)
      .Field("services", &out->Services)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariServiceStackItem* out,
                 std::string_view field) {
  return ObjectDecoder(v, "AmbariServiceStackItem", field)
      .Field("versions", &out->Versions)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v,
                 AmbariServiceStackVersionsResponse* out,
                 std::string_view field) {
  // The text at items[0].versions[0].services[0].StackServices.display_name ends up in
  // Items[0].Versions[0].Services[0].StackServices.DisplayName, one overload for each level.
  return ObjectDecoder(v, "AmbariServiceStackVersionsResponse", field)
      .Field("items", &out->Items)
      .Finish();
}

Error DecodeJSON(const nlohmann::json& v, AmbariError* out,
                 std::string_view field) {
  // Message is a frame::FreeText, not a std::string, so this field decodes by that type's rules.
  return ObjectDecoder(v, "AmbariError", field)
      .Field("status", &out->Status)
      .Field("message", &out->Message)
      .Finish();
}

}  // namespace mc::models
