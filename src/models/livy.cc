/*
 * Builds the JSON body of a Spark submission for Livy, leaving out the options that are unset, and
 * turns a JSON value of any kind into plain text.
 */
#include "models/livy.h"

#include "frame/rest/json.h"

namespace mc::models {

namespace {

template <class List>
void putList(nlohmann::ordered_json& out, const char* key, const List& v) {
  if (!v.empty()) out[key] = v;
}
void putText(nlohmann::ordered_json& out, const char* key,
             const std::string& v) {
  if (!v.empty()) out[key] = v;
}
// Zero stands for unset, so an explicit zero can't be sent; a negative count would be written.
void putCount(nlohmann::ordered_json& out, const char* key, int64_t v) {
  if (v != 0) out[key] = v;
}

}  // namespace

nlohmann::ordered_json ToJSON(const SparkSubmitRequest& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Written even when empty, unlike the members below.
  out["file"] = r.File;
  putText(out, "proxyUser", r.ProxyUser);
  putText(out, "className", r.ClassName);
  putList(out, "args", r.Args);
  putList(out, "jars", r.Jars);
  putList(out, "pyFiles", r.PyFiles);
  putList(out, "files", r.Files);
  putText(out, "driverMemory", r.DriverMemory);
  putCount(out, "driverCores", r.DriverCores);
  putText(out, "executorMemory", r.ExecutorMemory);
  putCount(out, "executorCores", r.ExecutorCores);
  putCount(out, "numExecutors", r.NumExecutors);
  putList(out, "archives", r.Archives);
  putText(out, "queue", r.Queue);
  putText(out, "name", r.Name);
  if (!r.Conf.empty()) {
    // std::map iterates in name order, which is the order Livy is sent.
    nlohmann::ordered_json conf = nlohmann::ordered_json::object();
    for (const auto& [name, value] : r.Conf) conf[name] = value;
    out["conf"] = std::move(conf);
  }
  return out;
}

// A string comes back without the quotes that dump would add, and null gives empty text instead of
// "null". Other kinds become compact JSON, so [1, 2] gives [1,2].
std::string DetailText(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

}  // namespace mc::models
