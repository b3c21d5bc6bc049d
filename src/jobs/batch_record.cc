/*
 * Turns a Livy batch into an ordered JSON object for a command's output. The appInfo values pass
 * through a recursive copy that marks shortened strings, while log lines are copied as the strings
 * they hold.
 */
#include "jobs/batch_record.h"

#include "frame/rest/json.h"

namespace mc::jobs {
namespace {

// A value of appInfo as the record carries it: strings the reader cut get
// the same note as a cut free text.
nlohmann::ordered_json shownValue(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    // KeptText reports through dropped how much was cut; at 0 the string goes out unchanged.
    int64_t dropped = 0;
    std::string_view kept = frame::KeptText(s, &dropped);
    if (dropped == 0) return s;
    return frame::ShownText(kept, dropped);
  }
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value.items()) out[key] = shownValue(item);
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(shownValue(item));
    return out;
  }
  // Numbers, booleans and null reach this line; dumping and parsing again carries them over to the
  // ordered JSON type.
  return nlohmann::ordered_json::parse(value.dump());
}

}  // namespace

nlohmann::ordered_json BatchRecord(const models::Batch& batch) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  for (const auto& [name, value] : batch.AppInfo) info[name] = shownValue(value);
  nlohmann::ordered_json log = nlohmann::ordered_json::array();
  for (const frame::FreeText& line : batch.Log) {
    log.push_back(static_cast<const std::string&>(line));
  }
  // nlohmann reads a list of pairs that start with strings as an object, and the ordered type
  // keeps this key order.
  return {{"id", batch.Id},
          {"state", batch.State},
          {"appId", batch.AppId.empty() ? nlohmann::ordered_json(nullptr)
                                        : nlohmann::ordered_json(batch.AppId)},
          {"appInfo", std::move(info)},
          {"log", std::move(log)}};
}

}  // namespace mc::jobs
