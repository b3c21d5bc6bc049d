// Decodes any bytes (grown at marker bytes in the planted twin, plant.h),
// read as a service's JSON answer is read, into every wire record of the
// five services. Besides the sanitizers' findings: a refused
// answer says why; the lenient key matching holds: the same answer
// with every member name in upper case decodes with the same outcome
// (unless two names of one object then become one); and the answer
// streamed into a record leaves the record and the error that decoding
// its parsed tree leaves.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "models/ambari.h"
#include "models/kernel_gateway.h"
#include "models/livy.h"
#include "models/webhdfs.h"
#include "models/yarn.h"
#include "frame/rest/json.h"
#include "frame/rest/json_compare.h"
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
void compareDecoders(std::string_view answer, const char* name) {
  mc::frame::DecodeOutcome tree = mc::frame::DecodeAsTree<T>(answer);
  mc::frame::DecodeOutcome stream = mc::frame::DecodeAsStream<T>(answer);
  if (!(tree == stream)) {
    fprintf(stderr,
            "%s streamed differs from %s decoded from its tree\n"
            "tree: %s\n%s\nstream: %s\n%s\n",
            name, name, tree.error.Text().c_str(), tree.record.c_str(),
            stream.error.Text().c_str(), stream.record.c_str());
    abort();
  }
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

// Names a model type to a generic visitor.
template <class T>
struct Model {
  using Type = T;
};

// Calls visit(Model<T>{}, "T") for every answer model, in one order for
// both checks; JKGMessage, a channel message, has no description to stream
// by, so the streaming comparison leaves it out.
template <bool kWithChannelMessage, class Visit>
void forEachModel(const Visit& visit) {
  using namespace mc::models;
#define MC_MODEL(T) visit(Model<T>{}, #T)
  // Livy
  MC_MODEL(Batch);
  MC_MODEL(Batches);
  MC_MODEL(SparkSubmitLogResponse);
  MC_MODEL(MessageRecord);
  MC_MODEL(MsgRecord);
  // WebHDFS
  MC_MODEL(HDFSFileStatus);
  MC_MODEL(HDFSGetFileStatus);
  MC_MODEL(HDFSFileStatuses);
  MC_MODEL(HDFSListStatus);
  MC_MODEL(HDFSBoolResponse);
  MC_MODEL(HDFSGetHomeDir);
  MC_MODEL(HDFSRemoteExceptionBody);
  MC_MODEL(HDFSRemoteException);
  // YARN
  MC_MODEL(RMAppState);
  MC_MODEL(RMAppAttempt);
  MC_MODEL(RMAppAttemptList);
  MC_MODEL(RMAppAttempts);
  MC_MODEL(RMRemoteException);
  MC_MODEL(RMRemoteError);
  // Ambari
  MC_MODEL(AmbariCluster);
  MC_MODEL(AmbariItem);
  MC_MODEL(AmbariClustersResponse);
  MC_MODEL(AmbariConfigProperty);
  MC_MODEL(AmbariConfig);
  MC_MODEL(AmbariServiceConfigItems);
  MC_MODEL(AmbariServiceConfigVersions);
  MC_MODEL(AmbariServiceStackServicesDetails);
  MC_MODEL(AmbariServiceStackServices);
  MC_MODEL(AmbariServiceStackVersion);
  MC_MODEL(AmbariServiceStackItem);
  MC_MODEL(AmbariServiceStackVersionsResponse);
  MC_MODEL(AmbariError);
  // Kernel Gateway
  MC_MODEL(HelpLink);
  MC_MODEL(KernelDetails);
  MC_MODEL(KernelSpec);
  MC_MODEL(KernelSpecsResponse);
  MC_MODEL(KernelInfo);
  MC_MODEL(KernelInfoResponse);
  MC_MODEL(JKGError);
  MC_MODEL(JKGMessageHeader);
  MC_MODEL(JKGLanguageInfo);
  MC_MODEL(JKGMessageContent);
  if constexpr (kWithChannelMessage) MC_MODEL(JKGMessage);
#undef MC_MODEL
}

void decodeAll(const json& v, const json* u) {
  forEachModel<true>([&](auto model, const char* name) {
    decode<typename decltype(model)::Type>(v, u, name);
  });
}

// Both decoders read the whole answer once per model, and the two reads
// of one model cost three times all the rest the target does. A campaign
// compares one model, on one input in kCompareOneIn, both chosen by the
// input's bytes: it still meets every model with every kind of answer, at
// two thirds of the speed it has without comparing. A replay of the corpus
// compares every model on each answer but one of megabytes (a planted
// string, say), which would take it past an input's time.
#ifdef MC_FUZZ_REPLAY
constexpr bool kEveryModel = true;
#else
constexpr bool kEveryModel = false;
#endif
constexpr size_t kCompareOneIn = 8;

void compareAll(std::string_view answer) {
  constexpr size_t kLarge = 256 * 1024;
  size_t models = 0;
  forEachModel<false>([&](auto, const char*) { ++models; });
  const size_t pick =
      std::hash<std::string_view>{}(answer) % (models * kCompareOneIn);
  size_t i = 0;
  forEachModel<false>([&](auto model, const char* name) {
    if ((kEveryModel && answer.size() <= kLarge) || i == pick) {
      compareDecoders<typename decltype(model)::Type>(answer, name);
    }
    ++i;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer = mc::fuzz::Grow(
      std::string_view(reinterpret_cast<const char*>(data), size));
  compareAll(answer);
  auto parsed = mc::frame::ParseJSONText(answer);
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
