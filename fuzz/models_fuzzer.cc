// Decodes any bytes, grown at marker bytes (plant.h) and read as a
// service's JSON answer is read, into every wire record of the five
// services. Besides the sanitizers' findings: a refused
// answer says why, and the lenient key matching holds: the same answer
// with every member name in upper case decodes with the same outcome
// (unless two names of one object then become one).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "models/ambari.h"
#include "models/kernel_gateway.h"
#include "models/livy.h"
#include "models/webhdfs.h"
#include "models/yarn.h"
#include "frame/rest/json.h"
#include "plant.h"

namespace {

using nlohmann::json;

// The value with every member name in upper case; false when two names of
// one object would become the same.
bool upperKeys(const json& v, json* out) {
  if (v.is_array()) {
    *out = json::array();
    for (const auto& item : v) {
      json u;
      if (!upperKeys(item, &u)) return false;
      out->push_back(std::move(u));
    }
    return true;
  }
  if (!v.is_object()) {
    *out = v;
    return true;
  }
  *out = json::object();
  for (const auto& [key, item] : v.items()) {
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (out->contains(upper)) return false;
    json u;
    if (!upperKeys(item, &u)) return false;
    (*out)[upper] = std::move(u);
  }
  return true;
}

// The error text without the kind of the refused value: when a map (an
// environment, a list of properties) holds several values of the wrong
// kind, the first refused is the first in name order, and upper case
// changes that order.
std::string withoutKind(const std::string& text) {
  const std::string from = "cannot unmarshal ";
  size_t begin = text.find(from);
  if (begin == std::string::npos) return text;
  begin += from.size();
  size_t end = text.find(" into ", begin);
  if (end == std::string::npos) return text;
  return text.substr(0, begin) + text.substr(end);
}

template <class T>
void decode(const json& v, const json* upper, const char* name) {
  T record{};
  mc::Error e = DecodeJSON(v, &record);
  if (e && e.Text().empty()) {
    fprintf(stderr, "%s refused without a reason\n", name);
    abort();
  }
  if (!upper) return;
  T again{};
  mc::Error e2 = DecodeJSON(*upper, &again);
  if (static_cast<bool>(e) != static_cast<bool>(e2) ||
      (e && withoutKind(e.Text()) != withoutKind(e2.Text()))) {
    fprintf(stderr,
            "%s decodes differently with upper-case names\n"
            "as sent: %s\nupper case: %s\n",
            name, e.Text().c_str(), e2.Text().c_str());
    abort();
  }
}

void decodeAll(const json& v, const json* u) {
  using namespace mc::models;
#define MC_DECODE(T) decode<T>(v, u, #T)
  // Livy
  MC_DECODE(Batch);
  MC_DECODE(Batches);
  MC_DECODE(SparkSubmitLogResponse);
  MC_DECODE(MessageRecord);
  MC_DECODE(MsgRecord);
  // WebHDFS
  MC_DECODE(HDFSFileStatus);
  MC_DECODE(HDFSGetFileStatus);
  MC_DECODE(HDFSFileStatuses);
  MC_DECODE(HDFSListStatus);
  MC_DECODE(HDFSBoolResponse);
  MC_DECODE(HDFSGetHomeDir);
  MC_DECODE(HDFSRemoteExceptionBody);
  MC_DECODE(HDFSRemoteException);
  // YARN
  MC_DECODE(RMAppState);
  MC_DECODE(RMAppAttempt);
  MC_DECODE(RMAppAttemptList);
  MC_DECODE(RMAppAttempts);
  MC_DECODE(RMRemoteException);
  MC_DECODE(RMRemoteError);
  // Ambari
  MC_DECODE(AmbariCluster);
  MC_DECODE(AmbariItem);
  MC_DECODE(AmbariClustersResponse);
  MC_DECODE(AmbariConfigProperty);
  MC_DECODE(AmbariConfig);
  MC_DECODE(AmbariServiceConfigItems);
  MC_DECODE(AmbariServiceConfigVersions);
  MC_DECODE(AmbariServiceStackServicesDetails);
  MC_DECODE(AmbariServiceStackServices);
  MC_DECODE(AmbariServiceStackVersion);
  MC_DECODE(AmbariServiceStackItem);
  MC_DECODE(AmbariServiceStackVersionsResponse);
  MC_DECODE(AmbariError);
  // Kernel Gateway
  MC_DECODE(HelpLink);
  MC_DECODE(KernelDetails);
  MC_DECODE(KernelSpec);
  MC_DECODE(KernelSpecsResponse);
  MC_DECODE(KernelInfo);
  MC_DECODE(KernelInfoResponse);
  MC_DECODE(JKGError);
  MC_DECODE(JKGMessageHeader);
  MC_DECODE(JKGLanguageInfo);
  MC_DECODE(JKGMessageContent);
  MC_DECODE(JKGMessage);
#undef MC_DECODE
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = mc::frame::ParseJSONText(mc::fuzz::Plant(
      std::string_view(reinterpret_cast<const char*>(data), size)));
  if (!parsed) {
    if (parsed.error().Text().empty()) {
      fprintf(stderr, "an answer refused without a reason\n");
      abort();
    }
    return 0;
  }
  const json& v = *parsed;
  json upper;
  bool comparable = upperKeys(v, &upper);
  decodeAll(v, comparable ? &upper : nullptr);
  return 0;
}
